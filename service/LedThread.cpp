/*
 * Blinks an LED device by sending its off and on requests in turn, the first one off, until the
 * owner sets stop or if the device cannot be opened.
 */
#include "CWatchdog.h"
#include "LedControl.h"

DWORD LedThread(LPVOID parameter) {
  auto* control = static_cast<LedControl*>(parameter);
  control->running = 1;
  control->device = CreateFileW(TEXT("LED1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (!control->stop) {
    bool on = false;
    while (control->device != INVALID_HANDLE_VALUE) {
      DWORD returned = 0;
      DeviceIoControl(control->device, on ? CWatchdog::kLedOn : CWatchdog::kLedOff, nullptr, 0,
                      nullptr, 0, &returned, nullptr);
      on = !on;
      Sleep(100);
      if (control->stop) break;
    }
  }
  if (control->device != INVALID_HANDLE_VALUE) CloseHandle(control->device);
  // The handle is reset before running drops to 0, so that running is the last field this thread
  // writes.
  control->device = INVALID_HANDLE_VALUE;
  control->running = 0;
  return 0;
}
