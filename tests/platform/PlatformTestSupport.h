// Shared test fixtures of the platform tests: a fresh device root per test, wide literals.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>
#include <vq/testing.h>

#include "vqkit/Files.h"
#include "vqkit/DeviceRootTest.h"

namespace vqtest {

// Puts the built program binary at hostPath (under a device root): a hard link, or a copy
// with its permissions where the two are on different file systems. Never a symbolic link:
// a device path does not follow a link out of the device root.
inline bool InstallProgramFile(const std::string& binary, const std::string& hostPath) {
  return vqkit::LinkOrCopy(binary, hostPath);
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A temporary folder set as VQ_ROOT for the test's duration, removed afterwards.
class DeviceRootTest : public vqkit::CDeviceRootTest {
 protected:
  void MakeDir(const std::string& relative) const { ASSERT_EQ(mkdir(Host(relative).c_str(), 0777), 0) << relative; }
  void MakeFile(const std::string& relative, const std::string& content = "x") const {
    ASSERT_TRUE(vqkit::WriteFile(Host(relative), content)) << relative;
  }
  bool HostExists(const std::string& relative) const { return access(Host(relative).c_str(), F_OK) == 0; }
  // The bytes of a file under the root; missing when it cannot be opened (pass kMissing where
  // an empty file must not pass for an absent one).
  std::string ReadHost(const std::string& relative, const std::string& missing = "") const {
    return vqkit::ReadFile(Host(relative), missing);
  }
  static constexpr const char* kMissing = "<missing>";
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
