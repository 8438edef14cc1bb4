// Internal: the clock that time-outs and Sleep run on (kept by time/Clock.cpp).
//
// While the tick count is driven, waiting costs no real time: a Sleep moves the driven clocks
// on by its length, and a timed wait that finds nothing signalled after a short real slice
// moves them to its deadline. Otherwise the host's monotonic clock counts.
#pragma once

#include <cstdint>

namespace vq {

// True, with the driven tick count (unwrapped, in ms), while the tick count is driven.
bool DrivenTickNow(int64_t& nowMs);
// Moves the driven clocks (tick count and, when driven, local time) on to target; never back.
void AdvanceDrivenTo(int64_t targetMs);
// The host's monotonic clock in ms, for real waiting.
int64_t RealMonotonicMs();

}  // namespace vq
