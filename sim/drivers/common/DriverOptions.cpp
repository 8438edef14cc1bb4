/*
 * Reads a driver's command line and turns SIGTERM and SIGINT into a flag. The handler sets the
 * flag and wakes the driver registered through WakeOnStop; StopRequested reports the flag, which
 * stays set once raised.
 */
#include "DriverOptions.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <vq/driver.h>

#include "DriverIni.h"
#include "SimOptions.h"

namespace vqdrv {

namespace {

volatile sig_atomic_t stopFlag = 0;
std::atomic<VQDRIVER*> wakeDriver{nullptr};

void OnStop(int) {
  // Set before the wake, so code woken by it already finds StopRequested true.
  stopFlag = 1;
  VQDriverWake(wakeDriver.load());
}

}  // namespace

bool ParseOptions(int argc, char** argv, const char* usage, bool allowNotify, DriverOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(usage, stdout);
      options->help = true;
      // Help also returns true, with later arguments unread: the caller has to check options->help
      // before going on.
      return true;
    } else if (arg == "--root" && i + 1 < argc && argv[i + 1][0] != 0) {
      SetDeviceRootOption(argv[++i]);
    } else if (allowNotify && arg == "--notify-pid" && i + 1 < argc) {
      long pid = 0;
      if (!ParseNumber(argv[++i], 1, 0x7FFFFFFF, &pid)) {
        fprintf(stderr, "bad process id: %s\n%s", argv[i], usage);
        return false;
      }
      options->notifyPid = pid;
    } else {
      fprintf(stderr, "unknown or incomplete option: %s\n%s", argv[i], usage);
      return false;
    }
  }
  return true;
}

void InstallStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  // The zeroed flags leave out SA_RESTART, so a blocking read interrupted by a stop fails with
  // EINTR instead of resuming.
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void WakeOnStop(VQDRIVER* driver) { wakeDriver.store(driver); }

bool StopRequested() { return stopFlag != 0; }

}  // namespace vqdrv
