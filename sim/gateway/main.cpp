// vq2serial: the placeholder of the serial gateway service VQ2Serial. While it runs it holds
// the controller's USB device open without sharing, as the controller services do on the
// board, so that nothing else reaches the controller until the service is unloaded.
//
//   vq2serial [--root DIR] [--device VQF1:] [--ready-file FILE]
//
// When the device cannot be opened (no driver yet, or held elsewhere) it says so and tries
// again every 500 ms; once it holds the device it sleeps until a stop signal. The ready file is written after the first attempt, held or not, so that
// the host's load does not wait for a controller that may never come. Ends with status 0 on
// SIGTERM or SIGINT, releasing the device.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include <windows.h>

#include "ReadyFile.h"
#include "SimOptions.h"
#include "SimProcess.h"

namespace {

HANDLE OpenDevice(const std::u16string& device) {
  return CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string device = "VQF1:";
  const char* readyFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      SetDeviceRootOption(argv[++i]);
    } else if (strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
      device = argv[++i];
    } else if (strcmp(argv[i], "--ready-file") == 0 && i + 1 < argc) {
      readyFile = argv[++i];
    } else {
      const bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
      fprintf(help ? stdout : stderr,
              "Usage: vq2serial [--root DIR] [--device VQF1:] [--ready-file FILE]\n"
              "Holds the controller's USB device open, not shared, until SIGTERM or SIGINT.\n"
              "Exit code 0: ended by SIGTERM or SIGINT (or --help), 2: a bad command line.\n");
      return help ? 0 : 2;
    }
  }
  if (device.size() > 16) {
    fprintf(stderr, "vq2serial: \"%s\" is not a device name\n", device.c_str());
    return 2;
  }
  std::u16string wide(device.begin(), device.end());

  sigset_t signals = BlockSignals({SIGTERM, SIGINT});

  HANDLE held = OpenDevice(wide);
  DWORD lastError = held == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (held != INVALID_HANDLE_VALUE) {
    printf("vq2serial: holding %s\n", device.c_str());
  } else {
    printf("vq2serial: cannot open %s (error %u); trying again\n", device.c_str(), static_cast<unsigned>(lastError));
  }
  fflush(stdout);
  if (readyFile != nullptr) WriteReadyFile(readyFile);
  for (;;) {
    // Held: nothing to do until a stop signal, so no time-out (an idle board stays asleep).
    timespec step{0, 500 * 1000 * 1000};
    int got = sigtimedwait(&signals, nullptr, held == INVALID_HANDLE_VALUE ? &step : nullptr);
    if (got == SIGTERM || got == SIGINT) break;
    if (held == INVALID_HANDLE_VALUE) {
      held = OpenDevice(wide);
      if (held != INVALID_HANDLE_VALUE) {
        printf("vq2serial: holding %s\n", device.c_str());
        fflush(stdout);
      }
    }
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  printf("vq2serial: released %s\n", device.c_str());
  return 0;
}
