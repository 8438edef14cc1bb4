// vqusbdriver [--root DIR]: serves "VQF1:".."VQF4:" until SIGTERM or SIGINT.
#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

#include "CUsbDriver.h"
#include "DriverOptions.h"

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: vqusbdriver [--root DIR]\n"
      "Serves \"VQF1:\"..\"VQF4:\" on the device root (--root, default: VQ_ROOT's) until SIGTERM or SIGINT.\n"
      "Exit code 0: stopped by a signal (or --help), 1: cannot serve its devices, 2: a bad\n"
      "command line.\n";
  vqdrv::DriverOptions options;
  if (!vqdrv::ParseOptions(argc, argv, kUsage, false, &options)) return 2;
  if (options.help) return 0;
  vqdrv::InstallStopSignals();
  vqdrv::CUsbDriver driver;
  if (!driver.Start()) {
    fprintf(stderr, "vqusbdriver: cannot serve VQF1:..VQF4: under %s (error %u)\n", VQDeviceRoot(),
            static_cast<unsigned>(GetLastError()));
    return 1;
  }
  // Each run sleeps until a call, the first late answer's time or a stop signal.
  while (!vqdrv::StopRequested()) driver.Run();
  return 0;
}
