// Shared fixture of the log tests: a fresh device root per test, the clocks driven to
// 17/12/2019 10:52:07 with the tick count standing still, and helpers to read what the log
// left on disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <vq/testing.h>

#include "CLog.h"
#include "vqkit/Files.h"
#include "vqkit/DeviceRootTest.h"
#include "vqkit/Wait.h"

namespace logtest {

namespace fs = std::filesystem;

// One whole log text split into lines, each without its "\n".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Widens ASCII text byte by byte.
inline std::u16string Wide(const std::string& text) {
  std::u16string wide;
  for (unsigned char c : text) wide.push_back(c);
  return wide;
}

class LogTest : public vqkit::CDeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CDeviceRootTest::SetUp());
    if (drive_) {
      SYSTEMTIME start{};
      start.wYear = 2019;
      start.wMonth = 12;
      start.wDay = 17;
      start.wHour = 10;
      start.wMinute = 52;
      start.wSecond = 7;
      VQDriveLocalTime(&start);
      if (driveTicks_) VQDriveTickCount(1000000);
    }
  }

  void TearDown() override {
    VQReleaseClock();
    CDeviceRootTest::TearDown();
  }

  bool Exists(const std::string& relative) const { return fs::exists(Host(relative)); }
  std::string Read(const std::string& relative) const { return vqkit::ReadFile(Host(relative)); }
  void MakeDir(const std::string& relative) const { fs::create_directories(Host(relative)); }
  void MakeFile(const std::string& relative, const std::string& content) const {
    vqkit::WriteFile(Host(relative), content);
  }
  // Names of the files directly in a folder of the device root, sorted.
  std::vector<std::string> Files(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Host(relative))) {
      if (entry.is_regular_file() || entry.is_symlink()) names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Puts the built compression tool where the device log runs it: a hard link or a copy,
  // never a symbolic link (a device path does not follow one out of the device root). The tool
  // finds its libraries through its run path $ORIGIN/../lib, so they go into NDFlash/lib.
  void InstallZip() const {
    MakeDir("NDFlash/VQForecourt");
    MakeDir("NDFlash/lib");
    ASSERT_NO_FATAL_FAILURE(LinkOrCopy(fs::path(VQ_BIN_DIR) / "VQZip", Host("NDFlash/VQForecourt/VQZip.exe")));
    const fs::path lib = fs::path(VQ_BIN_DIR).parent_path() / "lib";
    for (const char* name : {"libVQPlatform.so"}) {
      ASSERT_NO_FATAL_FAILURE(LinkOrCopy(lib / name, Host(std::string("NDFlash/lib/") + name)));
    }
  }
  static void LinkOrCopy(const fs::path& from, const fs::path& to) {
    ASSERT_TRUE(vqkit::LinkOrCopy(from, to)) << from << " to " << to;
  }
  // Waits up to 10 s until a file is gone (an archiving thread deletes the rotated file last).
  // Real time: a Sleep on a driven tick count would only move the clock on.
  bool WaitGone(const std::string& relative) const { return vqkit::WaitGone(Host(relative), 10000); }

  bool drive_ = true;  // set false before SetUp for tests on the real clocks
  // Set false before SetUp to drive the local time only: waits on a driven tick count pass at
  // once, and a log waits (on the real clock, then) for its archiving thread and tool.
  bool driveTicks_ = true;
};

}  // namespace logtest
