// The LED driver stand-in: serves "LED1:" (any number of opens at once) with the five control
// codes of the status LED and the hardware watchdog. Once switched on, the watchdog must be
// refreshed within its period ("\VQBoard\led.ini" [LED] WatchdogPeriod, ms, default 5000,
// read at every switch-on) or the board restarts: the driver records "watchdog expired",
// switches the watchdog off and sends SIGUSR1 to the process to notify (the board stand-in).
// Every call is recorded in the trace (CLedTrace).
#pragma once

#include <cstdint>

#include <vq/driver.h>

#include "CLedTrace.h"

namespace vqdrv {

#define VQ_IOCTL_LED_ON 0x220000u
#define VQ_IOCTL_LED_OFF 0x220004u
#define VQ_IOCTL_WATCHDOG_ON 0x220018u
#define VQ_IOCTL_WATCHDOG_OFF 0x22001Cu
#define VQ_IOCTL_WATCHDOG_REFRESH 0x220020u

class CLedDriver {
 public:
  // notifyPid 0: nobody is told of an expiry.
  explicit CLedDriver(long notifyPid) : notifyPid_(notifyPid) {}
  ~CLedDriver();
  CLedDriver(const CLedDriver&) = delete;
  CLedDriver& operator=(const CLedDriver&) = delete;

  bool Start();
  // Serves requests until the next one, a stop signal or, while the watchdog is on, the end of
  // its period; then checks the watchdog.
  void Run();

 private:
  static DWORD OnIoControl(void* context, DWORD device, DWORD client, DWORD code, const BYTE* in, DWORD inSize,
                           BYTE* out, DWORD outSize, DWORD* returned);
  static DWORD OnWrite(void* context, DWORD device, DWORD client, const BYTE* data, DWORD size);
  uint32_t ReadPeriod();

  long notifyPid_;
  VQDRIVER* driver_ = nullptr;
  CLedTrace trace_;
  bool watchdogOn_ = false;
  uint32_t period_ = 5000;
  uint32_t refreshedAt_ = 0;  // platform tick count
};

}  // namespace vqdrv
