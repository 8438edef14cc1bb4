// The configuration backup "\config.ini" survives every export that does not end well: the
// export is written beside it and replaces it only when the extractor ended with 0 on a
// non-empty file. One main-log line says how the export went, and the pass goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <cerrno>

#include <windows.h>
#include <vq/testing.h>

#include "../platform/PlatformTestSupport.h"
#include "ServiceEntry.h"
#include "VQLogTestSupport.h"

namespace {

constexpr const char* kOld = "[Application]\r\nName=the previous export\r\n";
constexpr const char* kNew = "[Application]\r\nName=this export\r\n[Grade01]\r\nNumber=1\r\n";
constexpr const char* kSuccess = "config.ini extracted successfully";

struct BackupCase {
  const char* name;
  const char* previous;      // "\config.ini" before the pass; nullptr: none
  const char* leftOver;      // "\config.ini.new" left by an earlier pass; nullptr: none
  bool leftOverIsFolder;
  const char* written;       // what the extractor writes; nullptr: no file
  const char* exitCode;
  const char* line;          // the main-log line of the export
  const char* after;         // "\config.ini" after the pass; nullptr: none
  bool extractorRuns;
  bool renameRefused = false;  // the file system refuses the replacing rename
};

const BackupCase kCases[] = {
    {"Replaced", kOld, nullptr, false, kNew, "0", kSuccess, kNew, true},
    {"FirstExport", nullptr, nullptr, false, kNew, "0", kSuccess, kNew, true},
    // A full flash: the extractor's file stops at a buffer's edge and it ends with -1.
    {"FullFlash", kOld, nullptr, false, "[Application]\r\nNa", "255",
     "config.ini extraction failed, exit code 255; the previous config.ini is kept.", kOld, true},
    {"FirstExportFails", nullptr, nullptr, false, "[Appl", "255",
     "config.ini extraction failed, exit code 255; there is no previous config.ini.", nullptr, true},
    {"ZeroWithoutFile", kOld, nullptr, false, nullptr, "0",
     "config.ini extraction failed, exit code 0 but config.ini.new is missing; the previous config.ini is kept.", kOld,
     true},
    {"ZeroWithEmptyFile", kOld, nullptr, false, "", "0",
     "config.ini extraction failed, exit code 0 but config.ini.new is empty; the previous config.ini is kept.", kOld,
     true},
    // What a pass that ended during its export left is never taken for this export.
    {"LeftOverIsNotTheExport", kOld, "[Application]\r\nName=half of an old export", false, nullptr, "0",
     "config.ini extraction failed, exit code 0 but config.ini.new is missing; the previous config.ini is kept.", kOld,
     true},
    {"LeftOverThatCannotGo", kOld, nullptr, true, kNew, "0",
     "config.ini not exported, config.ini.new cannot be removed (error 5); the previous config.ini is kept.", kOld,
     false},
    {"ReplaceRefused", kOld, nullptr, false, kNew, "0",
     "config.ini extraction failed, config.ini.new cannot replace it (error 112); the previous config.ini is kept.",
     kOld, true, true},
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

class VQLogBackupTest : public vqtest::DeviceRootTest, public ::testing::WithParamInterface<BackupCase> {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    vqlogtest::WriteSettings(Host(""), "[Log]\r\nFile=yes\r\n");
    std::filesystem::create_directories(Host("Windows"));
    // A copy, not a link: a link that leads out of the device root is not followed.
    std::filesystem::copy_file(std::string(VQ_TEST_BIN_DIR) + "/VQScriptedExtract", Host("Windows/VQExtract.exe"));
    ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    VQL_Deinit(0);
    DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
    unsetenv("VQ_SCRIPTED_TEXT");
    unsetenv("VQ_SCRIPTED_EXIT");
    VQClearSyscallFaults();
    vqtest::DeviceRootTest::TearDown();
  }
  std::string MainLog() { return vqlogtest::ReadFile(Host("VQLog.L00")); }
};

TEST_P(VQLogBackupTest, TheBackupIsReplacedOnlyByACompleteExport) {
  const BackupCase& c = GetParam();
  if (c.previous != nullptr) {
    ASSERT_TRUE(vqlogtest::WriteFile(Host("config.ini"), c.previous));
  }
  if (c.leftOver != nullptr) {
    ASSERT_TRUE(vqlogtest::WriteFile(Host("config.ini.new"), c.leftOver));
  }
  if (c.leftOverIsFolder) std::filesystem::create_directories(Host("config.ini.new/inside"));
  if (c.written != nullptr) setenv("VQ_SCRIPTED_TEXT", c.written, 1);
  setenv("VQ_SCRIPTED_EXIT", c.exitCode, 1);
  if (c.renameRefused) {
    ASSERT_TRUE(VQFailSyscall("rename", 1, TRUE, ENOSPC));
  }

  ASSERT_NE(VQL_Init(0), 0u);
  std::filesystem::create_directories(Host("Hard Disk"));
  ASSERT_TRUE(vqlogtest::WriteFile(Host("Hard Disk/VQSetup.scp"), "rem nothing\r\n"));
  // No controller here: the pass ends at the USB link, after the export.
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("Failed to open USB port.") != std::string::npos; },
                                 30000)) << MainLog();
  std::string log = MainLog();
  size_t line = log.find(std::string(c.line) + "\n");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_LT(log.find("VQSetup.scp found."), line) << log;
  EXPECT_LT(line, log.find("Failed to open USB port.")) << log;
  if (c.line != std::string(kSuccess)) {
    EXPECT_EQ(log.find(kSuccess), std::string::npos) << log;
  }

  const char* missing = vqtest::DeviceRootTest::kMissing;
  EXPECT_EQ(ReadHost("config.ini", missing), c.after != nullptr ? c.after : missing);
  if (c.leftOverIsFolder) {
    EXPECT_TRUE(std::filesystem::is_directory(Host("config.ini.new")));
  } else {
    EXPECT_FALSE(std::filesystem::exists(Host("config.ini.new")));
  }
  EXPECT_EQ(ReadHost("extract.args", missing), c.extractorRuns ? "export \\config.ini.new" : missing);
}

INSTANTIATE_TEST_SUITE_P(Exports, VQLogBackupTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BackupCase>& info) { return std::string(info.param.name); });

}  // namespace
