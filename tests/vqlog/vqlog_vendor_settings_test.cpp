// The service library beside another maker's network settings library written in C++, whose
// own class CStr has a Length of its own (tests/vqlog/vendor). CTest runs this program with
// that library first in the library search path, in place of libVQSetTCPIP.so: the vendor's
// calls of its own CStr must reach its own code, not the service's class of the same name,
// and a script's set and save go through it as through the stand-in.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <windows.h>
#include <vq/testing.h>

#include "../platform/PlatformTestSupport.h"
#include "ServiceEntry.h"
#include "VQLogTestSupport.h"

namespace {

class VQLogVendorSettingsTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    // No extractor for the export before the script: nothing reaches a server.
    unsetenv("VQ_BIN");
    vqlogtest::WriteSettings(Host(""), "[Log]\r\nFile=yes\r\n");
    MakeDir("VQBoard");
    MakeFile("VQBoard/usb.ini", "[VQF1]\nPresent=1\nBoot=BOOT 1.02\nDriver=USB 2.10\nSerial=VQ0001234\nDels=3\n");
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
    attached_ = true;
  }
  void TearDown() override {
    if (attached_) {
      VQL_Deinit(0);
      DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
    }
    StopDriver();
    VQReleaseClock();
    vqtest::DeviceRootTest::TearDown();
  }

  void StartDriver() {
    std::u16string program = vqtest::W(std::string(VQ_BIN_DIR) + "/vqusbdriver");
    std::u16string commandLine;
    STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &driver_));
    driverRunning_ = true;
    ASSERT_TRUE(vqlogtest::WaitFor([&] { return HostExists(".vqplatform/dev/VQF4"); }, 5000))
        << "vqusbdriver did not start";
  }
  void StopDriver() {
    if (!driverRunning_) return;
    driverRunning_ = false;
    kill(static_cast<pid_t>(driver_.dwProcessId), SIGTERM);
    EXPECT_EQ(WaitForSingleObject(driver_.hProcess, 10000), WAIT_OBJECT_0) << "vqusbdriver did not end";
    CloseHandle(driver_.hThread);
    CloseHandle(driver_.hProcess);
  }

  std::string MainLog() { return vqlogtest::ReadFile(Host("VQLog.L00")); }
  std::string Report() { return vqlogtest::ReadFile(Host("Hard Disk/VQSetup.log")); }

  PROCESS_INFORMATION driver_ = {};
  bool driverRunning_ = false;
  bool attached_ = false;
};

TEST_F(VQLogVendorSettingsTest, ASaveGoesThroughALibraryWithAClassOfTheSameName) {
  ASSERT_NE(VQL_Init(0), 0u);
  std::filesystem::create_directories(Host("pen.staging"));
  ASSERT_TRUE(vqlogtest::WriteFile(Host("pen.staging/VQSetup.scp"),
                                   "get BoardName\r\n"
                                   "set BoardName ROAD7\r\n"
                                   "set IP 192.0.2.31\r\n"
                                   "set DNS 192.0.2.54\r\n"
                                   "save now\r\n"));
  ASSERT_EQ(rename(Host("pen.staging").c_str(), Host("Hard Disk").c_str()), 0);

  // The script is deleted once the pass is through with it.
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return !HostExists("Hard Disk/VQSetup.scp"); }, 60000)) << MainLog();
  std::string report = Report();
  // The values came from the vendor's library, not from the stand-in's network.ini.
  ASSERT_NE(report.find("Network name        [VENDORBOARD]"), std::string::npos)
      << "the vendor library was not loaded (CTest runs this test with it first in LD_LIBRARY_PATH)\n"
      << report << MainLog();
  EXPECT_NE(report.find("IP Address updated successfully."), std::string::npos) << report << MainLog();
  EXPECT_EQ(report.find("failed"), std::string::npos) << report;
  EXPECT_EQ(ReadHost("VQBoard/vendor-network.txt", "(missing)"),
            "IP=192.0.2.31\nSubnetMask=255.255.255.0\nDNS=192.0.2.54\nDHCP=0\nBoardName=ROAD7\n");
  EXPECT_FALSE(HostExists("VQBoard/network.ini"));
}

}  // namespace
