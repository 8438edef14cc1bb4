// Sleep on the platform clock. While the tick count is driven, Sleep(n) moves the driven
// clocks on by n (to n past the moment it began, never back) and returns after a real slice
// of 1 ms, so a loop that sleeps to pace itself lets other threads and processes act without
// spending the real time.
#include <cerrno>
#include <ctime>
#include <sched.h>

#include "kernel/DrivenClock.h"
#include "sys/Syscalls.h"
#include "vq/threads.h"

namespace {

void RealSleep(int64_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (vq::sys::Nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) RealSleep(3600 * 1000);
  }
  int64_t now = 0;
  if (vq::DrivenTickNow(now)) {
    vq::AdvanceDrivenTo(now + milliseconds);
    RealSleep(1);
    return;
  }
  RealSleep(milliseconds);
}
