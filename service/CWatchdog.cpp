/*
 * Sends control codes without data to the LED device and remembers the watchdog's mode in mode_;
 * only mode 2 reaches the watchdog itself, while other modes are just recorded and logged.
 */
#include "CWatchdog.h"

#include "CService.h"

CWatchdog::CWatchdog(CService* owner) : owner_(owner) {
  device_ = CreateFileW(TEXT("LED1:"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
  // The handle's value as the board prints it: 32 bits, so a failed open shows FFFFFFFF.
  owner_->MainLog().Print("Watchdog created %08X",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(device_)));
}

CWatchdog::~CWatchdog() { Close(); }

void CWatchdog::Control(DWORD code) {
  returned_ = 0;
  DeviceIoControl(device_, code, nullptr, 0, nullptr, 0, &returned_, nullptr);
}

void CWatchdog::Refresh() {
  if (device_ != INVALID_HANDLE_VALUE && mode_ == 2) Control(kWatchdogRefresh);
}

void CWatchdog::SetLed(bool on) {
  if (device_ != INVALID_HANDLE_VALUE) Control(on ? kLedOn : kLedOff);
}

void CWatchdog::TurnOn(int16_t mode) {
  if (device_ != INVALID_HANDLE_VALUE && mode == 2) {
    Control(kWatchdogOn);
    Refresh();
  }
  if (mode != mode_) {
    mode_ = mode;
    owner_->MainLog().Print("WD turned on!! %d", static_cast<int>(mode));
  }
}

void CWatchdog::TurnOff() {
  // mode_ is cleared only at the end, since Refresh sends nothing unless it is still 2.
  if (device_ != INVALID_HANDLE_VALUE && mode_ == 2) {
    Refresh();
    Control(kWatchdogOff);
  }
  if (mode_ != 0) {
    owner_->MainLog().Print("WD turned off %d.", static_cast<int>(mode_));
    mode_ = 0;
  }
}

void CWatchdog::Close() {
  if (device_ != INVALID_HANDLE_VALUE) {
    // These steps need the open handle, so they come before CloseHandle. The invalid value set
    // afterwards makes a second Close, such as the destructor's, skip all but the log line, for
    // which the owner must still exist.
    Refresh();
    TurnOff();
    SetLed(false);
    CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
  }
  owner_->MainLog().Print("Watchdog closed");
}
