/*
 * Answers the LED and watchdog control codes and times the watchdog from the same object. Start
 * registers the callbacks and serves the device, and the caller then repeats Run. OnIoControl
 * switches the watchdog and moves its start tick, and Run compares that tick with the clock after
 * each wait.
 */
#include "CLedDriver.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>

#include <windows.h>

#include "DriverIni.h"
#include "DriverOptions.h"

namespace vqdrv {

namespace {
constexpr uint32_t kDefaultPeriod = 5000;
}

CLedDriver::~CLedDriver() {
  // Cleared first, so that a stop signal cannot wake a driver already destroyed.
  WakeOnStop(nullptr);
  VQDriverDestroy(driver_);
}

bool CLedDriver::Start() {
  VQDRIVER_CALLBACKS callbacks{this, nullptr, nullptr, OnWrite, nullptr, OnIoControl};
  driver_ = VQDriverCreate(&callbacks);
  WakeOnStop(driver_);
  // The watchdog's and the blinking thread's handles are open at once, neither shared.
  return driver_ != nullptr && VQDriverServe(driver_, u"LED1:", VQ_DRIVER_SHARED) >= 0;
}

void CLedDriver::Run() {
  // Nothing to time while the watchdog is off: sleep until a call.
  if (watchdogOn_) VQDriverPollUntilTick(driver_, refreshedAt_ + period_);
  else VQDriverPoll(driver_, INFINITE);
  // The wait also ends early for a request, which may have refreshed the watchdog, so the time is
  // checked again. Unsigned subtraction survives the tick count's wrap: refreshed at 4294967000
  // and now 704 gives 1000 ms.
  if (!watchdogOn_ || GetTickCount() - refreshedAt_ < period_) return;
  // Off before reporting, so one expiry is reported once.
  watchdogOn_ = false;
  trace_.Append("watchdog expired");
  fprintf(stderr, "vqleddriver: watchdog expired, the board restarts\n");
  // The guard matters: kill with pid 0 would signal the whole process group.
  if (notifyPid_ > 0) kill(static_cast<pid_t>(notifyPid_), SIGUSR1);
}

uint32_t CLedDriver::ReadPeriod() {
  CDriverIni ini;
  ini.Load("\\VQBoard\\led.ini");
  const std::string* text = ini.Find("LED", "WatchdogPeriod");
  long period = kDefaultPeriod;
  if (text != nullptr && !ParseNumber(*text, 1, 86400000, &period)) {
    fprintf(stderr, "vqleddriver: led.ini: WatchdogPeriod '%s' is not a number of milliseconds; using %u\n",
            text->c_str(), static_cast<unsigned>(kDefaultPeriod));
    period = kDefaultPeriod;
  }
  return static_cast<uint32_t>(period);
}

DWORD CLedDriver::OnWrite(void*, DWORD, DWORD, const BYTE*, DWORD) { return 0; }

DWORD CLedDriver::OnIoControl(void* context, DWORD, DWORD, DWORD code, const BYTE*, DWORD, BYTE*, DWORD, DWORD*) {
  auto* self = static_cast<CLedDriver*>(context);
  switch (code) {
    case VQ_IOCTL_LED_ON: self->trace_.Append("LED on"); return 0;
    case VQ_IOCTL_LED_OFF: self->trace_.Append("LED off"); return 0;
    case VQ_IOCTL_WATCHDOG_ON:
      // The file is read before the tick is taken, so loading it does not shorten the period.
      self->period_ = self->ReadPeriod();
      self->watchdogOn_ = true;
      self->refreshedAt_ = GetTickCount();
      self->trace_.Append("watchdog on");
      return 0;
    case VQ_IOCTL_WATCHDOG_OFF:
      self->watchdogOn_ = false;
      self->trace_.Append("watchdog off");
      return 0;
    case VQ_IOCTL_WATCHDOG_REFRESH:
      if (self->watchdogOn_) self->refreshedAt_ = GetTickCount();
      self->trace_.Append("watchdog refresh");
      return 0;
    default: return ERROR_NOT_SUPPORTED;
  }
}

}  // namespace vqdrv
