// The export's extractor is waited for at most 300 s: one that never ends is stopped, the log
// says so, and no success line is written; the configuration backup it was to replace stays as
// it was, and the half of an export it left is removed. On the driven clock the 300 s pass at
// once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <windows.h>
#include <vq/testing.h>

#include "../platform/PlatformTestSupport.h"
#include "ServiceEntry.h"
#include "VQLogTestSupport.h"

namespace {

class VQLogExtractBoundTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    vqlogtest::WriteSettings(Host(""), "[Log]\r\nFile=yes\r\n");
    std::filesystem::create_directories(Host("Windows"));
    ASSERT_TRUE(vqtest::InstallProgramFile(std::string(VQ_TEST_BIN_DIR) + "/VQHangingExtract", Host("Windows/VQExtract.exe")));
    setenv("VQ_HANG_PIDFILE", Host("extract.pid").c_str(), 1);
    setenv("VQ_HANG_PARTIAL", Host("config.ini.new").c_str(), 1);
    ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    // The stop's wait for the service thread runs on the real clock: on the driven one it would
    // pass at once and leave the thread running past the end of the test.
    VQReleaseClock();
    VQL_Deinit(0);
    DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
    unsetenv("VQ_HANG_PIDFILE");
    unsetenv("VQ_HANG_PARTIAL");
    vqtest::DeviceRootTest::TearDown();
  }
  std::string MainLog() { return vqlogtest::ReadFile(Host("VQLog.L00")); }
};

TEST_F(VQLogExtractBoundTest, AnExtractorThatNeverEndsIsStoppedAfterItsBound) {
  const std::string previous = "[Application]\r\nName=VQ2Serial service configuration\r\n";
  ASSERT_TRUE(vqlogtest::WriteFile(Host("config.ini"), previous));
  VQDriveTickCount(1000);
  ASSERT_NE(VQL_Init(0), 0u);
  std::filesystem::create_directories(Host("Hard Disk"));
  ASSERT_TRUE(vqlogtest::WriteFile(Host("Hard Disk/VQSetup.scp"), "rem done\r\n"));

  ASSERT_TRUE(vqlogtest::WaitFor([&] {
    return MainLog().find("VQExtract did not end within 300 s and was stopped.") != std::string::npos;
  }, 30000)) << MainLog();
  std::string log = MainLog();
  EXPECT_EQ(log.find("config.ini extracted successfully"), std::string::npos) << log;
  EXPECT_LT(log.find("VQSetup.scp found."), log.find("VQExtract did not end")) << log;
  // The backup's line follows; the pass has gone past the export once it is there.
  const std::string kept = "config.ini extraction failed, VQExtract was stopped; the previous config.ini is kept.\n";
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find(kept) != std::string::npos; }, 30000)) << MainLog();
  log = MainLog();
  EXPECT_LT(log.find("VQExtract did not end"), log.find(kept)) << log;
  EXPECT_EQ(vqlogtest::ReadFile(Host("config.ini")), previous);
  EXPECT_FALSE(std::filesystem::exists(Host("config.ini.new")));

  // The extractor itself was ended, not left behind.
  int pid = atoi(vqlogtest::ReadFile(Host("extract.pid")).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(vqlogtest::WaitFor([&] { return kill(pid, 0) != 0; }, 10000)) << pid;
}

}  // namespace
