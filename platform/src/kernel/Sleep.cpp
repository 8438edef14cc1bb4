// Sleep: always real time, also while the clocks are driven (threads use it to wait for
// one another).
#include <cerrno>
#include <ctime>
#include <sched.h>

#include "vq/threads.h"

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) {
      timespec forever{3600, 0};
      nanosleep(&forever, nullptr);
    }
  }
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
