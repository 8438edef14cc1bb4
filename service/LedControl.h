// LedControl: what the service thread shares with the LED thread that blinks the status LED
// while a setup script runs. The two flags are single bytes written by one thread and read by
// the other, hence atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

struct LedControl {
  HANDLE thread = INVALID_HANDLE_VALUE;  // the LED thread; -1 when none
  HANDLE device = nullptr;               // the LED thread's own handle of "LED1:"; -1 when closed
  std::atomic<uint8_t> running{0};       // 1 while the LED thread is inside its routine
  std::atomic<uint8_t> stop{0};          // 1 asks the LED thread to end
};

// The LED thread: off and on by turns every 100 ms until stop is set.
DWORD LedThread(LPVOID control);
