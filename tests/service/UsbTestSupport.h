// Shared fixture of the USB link tests: a fresh device root, the USB driver stand-in
// (vqusbdriver) in its own process serving "VQF1:".."VQF4:" as \VQBoard\usb.ini describes
// them, a main log without prefix, the link, and the mutex helper program.
#pragma once

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../platform/PlatformTestSupport.h"
#include "CLog.h"
#include "CUsbLink.h"
#include "vqkit/Wait.h"

namespace vqtest {

// One controller section of usb.ini.
inline std::string Controller(int index, const std::string& serial = "VQ0001234",
                              const std::string& extra = "") {
  return "[VQF" + std::to_string(index) + "]\nPresent=1\nBoot=BOOT 1.02\nDriver=USB 2.10\nSerial=" +
         serial + "\nDels=3\n" + extra;
}

// Starts a program of the build's program folder (a test's helper program: of the test
// programs' folder) with arguments; the handles of a started one.
inline bool StartProgramIn(const std::string& folder, const std::string& name, const std::string& arguments,
                           PROCESS_INFORMATION& out) {
  std::u16string program = W(folder + "/" + name);
  std::u16string commandLine = W(arguments);
  STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
  out = {};
  return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &out) != 0;
}
inline bool StartProgram(const std::string& name, const std::string& arguments, PROCESS_INFORMATION& out) {
  return StartProgramIn(VQ_BIN_DIR, name, arguments, out);
}
inline bool StartTestProgram(const std::string& name, const std::string& arguments, PROCESS_INFORMATION& out) {
  return StartProgramIn(VQ_TEST_BIN_DIR, name, arguments, out);
}

// Waits for a started program's end (real time, at most timeoutMs) and closes its handles:
// its exit code, or -1 when it did not end in time (it is killed then).
inline int FinishProgram(PROCESS_INFORMATION& process, int timeoutMs = 10000) {
  DWORD code = STILL_ACTIVE;
  auto ended = [&] { return !GetExitCodeProcess(process.hProcess, &code) || code != STILL_ACTIVE; };
  if (!vqkit::WaitFor(ended, timeoutMs)) {
    TerminateProcess(process.hProcess, 99);
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

class UsbTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    MakeDir("VQBoard");
    log_ = std::make_unique<CLog>("\\VQLog", "", 0, 100000000, 5, false, true);
    link_ = std::make_unique<CUsbLink>(*log_);
  }
  void TearDown() override {
    link_.reset();
    StopDriver();
    VQReleaseClock();
    log_.reset();
    DeviceRootTest::TearDown();
  }

  void WriteUsb(const std::string& text) { MakeFile("VQBoard/usb.ini", text); }

  // Drives the tick count of every process on the device root (the driver's too): a timed
  // wait that finds nothing moves it to its deadline at once, so time-outs pass without
  // waiting for them.
  void DriveClock() { VQDriveTickCount(0x10000000u); }

  // Starts vqusbdriver and waits until it serves its devices.
  void StartDriver() {
    ASSERT_TRUE(StartProgram("vqusbdriver", "", driver_));
    driverRunning_ = true;
    vqkit::WaitForFile(Host(".vqplatform/dev/VQF4"), 5000);
    ASSERT_TRUE(HostExists(".vqplatform/dev/VQF4")) << "vqusbdriver did not start";
  }
  void StopDriver() {
    if (!driverRunning_) return;
    driverRunning_ = false;
    kill(static_cast<pid_t>(driver_.dwProcessId), SIGTERM);
    EXPECT_EQ(FinishProgram(driver_), 0) << "vqusbdriver did not end cleanly";
  }

  // Exit code of "VQMutexHolder try": 0 when nobody holds the mutex.
  int TryMutexFromAnotherProcess() {
    PROCESS_INFORMATION process;
    if (!StartTestProgram("VQMutexHolder", "try", process)) return -2;
    return FinishProgram(process);
  }

  std::string LogText() const { return ReadHost("VQLog.L00"); }

  // OpenController with the controller port number 1 and a port index starting at start.
  int Open(CStr& serial, int32_t start = 1) {
    port_ = start;
    return link_->OpenController(1, serial, boot_, driverVersion_, &port_);
  }

  std::unique_ptr<CLog> log_;
  std::unique_ptr<CUsbLink> link_;
  PROCESS_INFORMATION driver_ = {};
  bool driverRunning_ = false;
  int32_t port_ = 1;
  CStr boot_, driverVersion_;
};

}  // namespace vqtest
