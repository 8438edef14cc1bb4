// CTimer: millisecond stopwatch on the platform's tick counter (GetTickCount). Runs from its
// construction; Restart begins a new interval. Elapsed subtracts in unsigned 32-bit arithmetic,
// so it stays right across the counter's wrap (every 2^32 ms) for intervals below 2^31 ms.
// Users that test a timeout compare GetTickCount() - startTick < timeout the same way.
//
// Not synchronised: one thread at a time (the log's timer under the log's lock).
#pragma once

#include <cstdint>

#include "CElement.h"

class CTimer : public CElement<CTimer, CTimer> {
 public:
  CTimer();
  ~CTimer() override;

  // Milliseconds since the start tick.
  int32_t Elapsed() const;
  // Starts a new interval; returns the new start tick.
  uint32_t Restart();

  uint32_t startTick;  // tick count (ms) at which the interval began; read directly by users

  // Kept for layout; read by no operation.
  int32_t reserved1 = 0;
  int16_t reserved2 = -1;
  int32_t reserved3 = -1;
  int16_t reserved4 = 0;
};
