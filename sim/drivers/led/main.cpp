// vqleddriver [--root DIR] [--notify-pid PID]: serves "LED1:" until SIGTERM or SIGINT.
#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

#include "CLedDriver.h"
#include "DriverOptions.h"

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: vqleddriver [--root DIR] [--notify-pid PID]\n"
      "Serves \"LED1:\" on the device root (--root, default: VQ_ROOT's) until SIGTERM or SIGINT.\n"
      "--notify-pid PID: the process that gets SIGUSR1 when the watchdog expires.\n"
      "Exit code 0: stopped by a signal (or --help), 1: cannot serve its devices, 2: a bad\n"
      "command line.\n";
  vqdrv::DriverOptions options;
  if (!vqdrv::ParseOptions(argc, argv, kUsage, true, &options)) return 2;
  if (options.help) return 0;
  vqdrv::InstallStopSignals();
  vqdrv::CLedDriver driver(options.notifyPid);
  if (!driver.Start()) {
    fprintf(stderr, "vqleddriver: cannot serve LED1: under %s (error %u)\n", VQDeviceRoot(),
            static_cast<unsigned>(GetLastError()));
    return 1;
  }
  // Each run sleeps until a call, the watchdog's deadline or a stop signal.
  while (!vqdrv::StopRequested()) driver.Run();
  return 0;
}
