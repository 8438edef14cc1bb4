// CLogService: the device service proper. Its Run is the main loop: every 2000 ms it looks
// for a pen drive at "\Hard Disk"; a new one carrying "VQSetup.scp" is processed once: the
// configuration is exported with VQExtract, the controller services are unloaded, the
// controller is identified over USB, the script runs with its report "VQSetup.log" beside it
// while the LED blinks, the script is deleted and the services are loaded again.
//
// Owns: the wake event, the USB link, the LED thread's control record, the report stream
// (open from a script's start to the start of the next pass). Runs on the service thread; the
// stop flag is set by a host thread and the running flag read by it, hence atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CService.h"
#include "CStr.h"
#include "CTimer.h"
#include "CNetworkSettings.h"
#include "CReporter.h"
#include "CUsbLink.h"
#include "LedControl.h"

class CLogService : public CService {
 public:
  static constexpr const char* kBanner =
      "VQLog service executable Version(1,0,0,0:B1) Built(Nov 27 2019 at 13:46:37)";
  static constexpr DWORD kPassWaitMs = 2000;
  static constexpr DWORD kExitPollMs = 500;
  static constexpr DWORD kLedStopWaitMs = 1000;
  // How long the export may take before it is ended (see Run).
  static constexpr DWORD kExtractBoundMs = 300000;

  CLogService();
  ~CLogService() override;

  void Run() override;
  int Slot3() override { return 0; }

  void StartLed();
  void StopLed();

  CReporter& Reporter() { return reporter_; }

  std::atomic<uint8_t> stopFlag{0};
  std::atomic<uint8_t> runningFlag{0};

 private:
  // One pass of the main loop; penDriveSeen carries over between passes.
  void Pass(bool& penDriveSeen, FILE*& script);
  // Runs "VQExtract export \config.ini.new" and waits for it (bounded); the new file replaces
  // "\config.ini" only when VQExtract ended with 0 on a non-empty file. One main-log line
  // says how it went.
  void ExportConfiguration();
  // Loads VQ2Serial and VQServer again.
  void RestartServices();
  // Waits for an LED thread that outlived StopLed's wait and closes its handle.
  void ForgetLingeringLed();

  uint8_t thirdFlag_ = 0;
  CStr text_;
  HANDLE wakeEvent_ = nullptr;
  uint16_t callPort_ = 5123;
  uint16_t eventsPort_ = 5124;
  int32_t callTimeout_ = 10000;
  CTimer timer_;
  CReporter reporter_;  // holds the report file
  CUsbLink usbLink_;
  CNetworkSettings network_;
  LedControl led_;
  HANDLE ledLingering_ = nullptr;
  int32_t words_[3] = {1, 0, 0};
};
