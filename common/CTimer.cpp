#include "CTimer.h"

#include <windows.h>

CTimer::CTimer() : startTick(GetTickCount()) {}

CTimer::~CTimer() = default;

int32_t CTimer::Elapsed() const {
  // Unsigned subtraction first: right across the counter's wrap.
  return static_cast<int32_t>(static_cast<uint32_t>(GetTickCount() - startTick));
}

uint32_t CTimer::Restart() {
  startTick = GetTickCount();
  return startTick;
}
