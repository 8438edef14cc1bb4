// CWatchdog: the board's hardware watchdog and status LED, driven through the LED driver's
// device "LED1:". Normal operation never switches the watchdog on; only the crash guard does
// (mode 2), and then stops servicing it so that the board restarts.
//
// Owns: its handle of "LED1:" (opened at construction, exclusive) and its timer. Messages go to
// the owner's main log. Used on the service thread only.
#pragma once

#include <cstdint>

#include <windows.h>

#include "CTimer.h"

class CService;

class CWatchdog {
 public:
  // LED driver control codes.
  static constexpr DWORD kLedOn = 0x220000;
  static constexpr DWORD kLedOff = 0x220004;
  static constexpr DWORD kWatchdogOn = 0x220018;
  static constexpr DWORD kWatchdogOff = 0x22001C;
  static constexpr DWORD kWatchdogRefresh = 0x220020;

  explicit CWatchdog(CService* owner);
  ~CWatchdog();
  CWatchdog(const CWatchdog&) = delete;
  CWatchdog& operator=(const CWatchdog&) = delete;

  void Refresh();
  void SetLed(bool on);
  void TurnOn(int16_t mode);
  void TurnOff();
  void Close();

  int16_t Mode() const { return mode_; }

 private:
  void Control(DWORD code);

  CService* owner_;
  HANDLE reserved1_ = INVALID_HANDLE_VALUE;
  HANDLE reserved2_ = INVALID_HANDLE_VALUE;
  int16_t mode_ = 0;
  CTimer timer_;
  DWORD returned_ = 0;
  HANDLE device_ = INVALID_HANDLE_VALUE;
};
