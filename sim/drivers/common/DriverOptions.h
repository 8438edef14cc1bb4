// Command line and life of a driver stand-in: "--root DIR" (the device root; sets VQ_ROOT for
// the platform layer), "--notify-pid PID" where the program takes one, and the stop flag that
// SIGTERM and SIGINT raise.
#pragma once

#include <atomic>

struct VQDRIVER;

namespace vqdrv {

struct DriverOptions {
  long notifyPid = 0;  // 0: none
  bool help = false;   // --help: the usage went to stdout; the program ends with 0
};

// Parses argv; allowNotify accepts --notify-pid. On a bad command line prints the usage to
// stderr and returns false. --help (or -h) prints the usage to stdout and sets help.
bool ParseOptions(int argc, char** argv, const char* usage, bool allowNotify, DriverOptions* options);

// Installs the SIGTERM / SIGINT handlers (without restart, so a wait ends) and ignores SIGPIPE.
void InstallStopSignals();
// The driver whose wait a stop signal ends (VQDriverWake), so that a driver sleeping without a
// time-out stops at once; null before the driver is destroyed.
void WakeOnStop(VQDRIVER* driver);
// True once SIGTERM or SIGINT arrived.
bool StopRequested();

}  // namespace vqdrv
