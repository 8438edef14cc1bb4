// Shared test fixtures of the platform tests: a fresh device root per test, wide literals.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include <windows.h>
#include <vq/testing.h>

namespace vqtest {

// Puts the built program binary at hostPath (under a device root): a hard link, or a copy
// with its permissions where the two are on different file systems. Never a symbolic link:
// a device path does not follow a link out of the device root.
inline bool InstallProgramFile(const std::string& binary, const std::string& hostPath) {
  if (link(binary.c_str(), hostPath.c_str()) == 0) return true;
  std::error_code error;
  return std::filesystem::copy_file(binary, hostPath, error) && !error;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A temporary folder set as VQ_ROOT for the test's duration, removed afterwards.
class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqplatform-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const char* old = getenv("VQ_ROOT");
    hadRoot_ = old != nullptr;
    if (hadRoot_) oldRoot_ = old;
    setenv("VQ_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRoot_) setenv("VQ_ROOT", oldRoot_.c_str(), 1);
    else unsetenv("VQ_ROOT");
    nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  // Host path of a name relative to the root ("Windows/x").
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  void MakeDir(const std::string& relative) const { ASSERT_EQ(mkdir(Host(relative).c_str(), 0777), 0) << relative; }
  void MakeFile(const std::string& relative, const std::string& content = "x") const {
    FILE* f = fopen(Host(relative).c_str(), "w");
    ASSERT_NE(f, nullptr) << relative;
    fputs(content.c_str(), f);
    fclose(f);
  }
  bool HostExists(const std::string& relative) const { return access(Host(relative).c_str(), F_OK) == 0; }
  // The bytes of a file under the root; missing when it cannot be opened (pass kMissing where
  // an empty file must not pass for an absent one).
  std::string ReadHost(const std::string& relative, const std::string& missing = "") const {
    std::ifstream in(Host(relative), std::ios::binary);
    if (!in) return missing;
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static constexpr const char* kMissing = "<missing>";

  std::string root_;
  bool hadRoot_ = false;
  std::string oldRoot_;
};

// Widens ASCII/Latin-1 text byte by byte.
inline std::u16string W(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out.push_back(c);
  return out;
}

inline std::string N(const WCHAR* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

}  // namespace vqtest
