// vqusbdriver [--root DIR]: serves "VQF1:".."VQF4:" until SIGTERM or SIGINT.
#include <cstdio>

#include <windows.h>

#include "CUsbDriver.h"
#include "DriverOptions.h"

int main(int argc, char** argv) {
  static const char kUsage[] = "usage: vqusbdriver [--root DIR]\n";
  vqdrv::DriverOptions options;
  if (!vqdrv::ParseOptions(argc, argv, kUsage, false, &options)) return 2;
  vqdrv::InstallStopSignals();
  vqdrv::CUsbDriver driver;
  if (!driver.Start()) {
    fprintf(stderr, "vqusbdriver: cannot serve VQF1:..VQF4: under %s (error %u)\n", VQDeviceRoot(),
            static_cast<unsigned>(GetLastError()));
    return 1;
  }
  // Short polls, so that late answers leave on time and a stop signal is seen at once.
  while (!vqdrv::StopRequested()) driver.Run(10);
  return 0;
}
