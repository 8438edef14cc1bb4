// Rotation in the device form: the rotated file is compressed by the compression tool into
// numbered archives, on a thread of its own.
#include <cstdio>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "LogZipSupport.h"

namespace {

namespace fs = std::filesystem;

class DeviceRotation : public logtest::LogTest {
 protected:
  // The log waits for its archiving thread, and the thread for the tool: on the real clock.
  DeviceRotation() { driveTicks_ = false; }
  // The one entry of an archive, which must be named after the rotated file.
  std::string ArchiveText(const std::string& relative, const std::string& entryName) {
    bool ok = false;
    std::vector<logtest::ZipEntry> entries = logtest::ReadZip(Host(relative), &ok);
    EXPECT_TRUE(ok) << relative;
    EXPECT_EQ(entries.size(), 1u) << relative;
    if (entries.size() != 1) return "<no single entry>";
    EXPECT_EQ(entries[0].name, entryName) << relative;
    return entries[0].content;
  }
  // The platform's own program start and exit code, for "unzip -tqq".
  int UnzipTest(const std::string& relative) {
    std::u16string command = logtest::Wide("-tqq \"" + Host(relative) + "\"");
    STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(u"/usr/bin/unzip", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      return -1;
    }
    WaitForSingleObject(process.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    return static_cast<int>(code);
  }
  static std::string Archive(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "XL%02d.zip", n);
    return name;
  }
};

// A limit of 0 rotates after every line, each rotation while the previous archiver may still
// run: every generation must arrive in its archive all the same.
TEST_F(DeviceRotation, EveryGenerationArchived) {
  InstallZip();
  struct Case {
    int16_t generations;
    int lines;
  } cases[] = {{1, 3}, {3, 5}, {3, 2}, {12, 12}};
  for (const Case& c : cases) {
    std::error_code ignored;
    for (const std::string& name : Files()) fs::remove(Host(name), ignored);
    {
      CLog log("\\X", "", 0, 0, c.generations, true, true);
      for (int i = 1; i <= c.lines; ++i) log.Print("line %d", i);
    }
    // Archive n holds line (lines - n + 1); nothing beyond the generation count or the lines.
    std::vector<std::string> expectedFiles = {"X.L00"};
    for (int n = 1; n <= c.generations && n <= c.lines; ++n) {
      EXPECT_EQ(ArchiveText(Archive(n), "X.L01"), "line " + std::to_string(c.lines - n + 1) + "\n")
          << Archive(n) << " of " << c.generations << " generations";
      expectedFiles.push_back(Archive(n));
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(Files(), expectedFiles) << c.generations << " generations, " << c.lines << " lines";
    EXPECT_EQ(Read("X.L00"), "17/12/2019 10:52:07 ****STOP <>\n");
  }
  if (fs::exists("/usr/bin/unzip")) {
    EXPECT_EQ(UnzipTest(Archive(1)), 0);
  }
}

// Before: X.L00 over the limit, XL01.zip, XL02.zip, XL03.zip. After: XL03.zip holds the former
// XL02.zip, XL02.zip the former XL01.zip, XL01.zip the former X.L00.
TEST_F(DeviceRotation, ArchivesMoveUp) {
  InstallZip();
  MakeFile("XL01.zip", "former one");
  MakeFile("XL02.zip", "former two");
  MakeFile("XL03.zip", "former three");
  MakeFile("X.L00", "over the limit\n");
  {
    CLog log("\\X", "B", 0, 10, 3, false, true);
    log.Print("last line");
  }
  EXPECT_EQ(Read("XL03.zip"), "former two");
  EXPECT_EQ(Read("XL02.zip"), "former one");
  EXPECT_EQ(ArchiveText("XL01.zip", "X.L01"), "over the limit\nlast line\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"X.L00", "XL01.zip", "XL02.zip", "XL03.zip"}));
}

// Without the tool the rotated file is deleted all the same: that generation is lost, and only
// that one.
TEST_F(DeviceRotation, MissingToolLosesOnlyThatGeneration) {
  {
    CLog log("\\X", "", 0, 0, 3, true, true);
    log.Print("a");
    EXPECT_TRUE(WaitGone("X.L01"));
    InstallZip();
    log.Print("b");
    log.Print("c");
  }
  EXPECT_EQ(ArchiveText("XL01.zip", "X.L01"), "c\n");
  EXPECT_EQ(ArchiveText("XL02.zip", "X.L01"), "b\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"X.L00", "XL01.zip", "XL02.zip"}));
}

// The device has no console: screen output only counts as an output that is on.
TEST_F(DeviceRotation, ScreenOutputPrintsNothing) {
  VQDriveTickCount(1000000);
  testing::internal::CaptureStdout();
  {
    CLog log("\\X", "B", 1, 1024000, 5, false, true);
    log.screenOutput = true;
    log.SetFileOutput(false);
    log.Print("first");
    log.SetFileOutput(true);
    VQAdvanceClock(10);
    log.Print("second");
    log.SetFileOutput(false);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The first line went nowhere but restarted the stopwatch.
  EXPECT_EQ(Read("X.L00"), "    10ms second\n");
}

}  // namespace
