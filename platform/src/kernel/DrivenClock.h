// Internal: the driven clocks (tests) and the clock that time-outs and Sleep run on.
//
// The driven state lives in the shared kernel state of the device root (host/NamedSegment.h),
// so the processes a test starts on the same root see the clocks it drives, and move them
// on by their own waits and sleeps. The state names the driving process; once that process
// has ended (a crashed test) the clocks are real again for everyone. A process that drives
// keeps driving the state it began with, even when VQ_ROOT changes meanwhile; where the root
// has no folder the driven state is this process's own.
//
// While the tick count is driven, waiting costs no real time: a Sleep moves the driven clocks
// on by its length, and a timed wait that finds nothing signalled after a short real slice
// moves them to its deadline. Otherwise the host's monotonic clock counts.
#pragma once

#include <cstdint>

namespace vq {

struct DrivenView {
  bool tick = false;
  bool local = false;
  int64_t tickMs = 0;   // unwrapped
  int64_t localMs = 0;  // ms since 1601
};

// What is driven now, as this process sees it.
DrivenView ReadDriven();
void DriveTick(int64_t tickMs);
void DriveLocal(int64_t localMs);
// Moves every driven clock on by ms.
void AdvanceDriven(int64_t ms);
// Sets the driven local time; false (nothing done) when the local time is not driven.
bool SetDrivenLocal(int64_t localMs);
// Real clocks again, here and for the processes that saw this one's driven clocks.
void ReleaseDriven();

// True, with the driven tick count (unwrapped, in ms), while the tick count is driven.
bool DrivenTickNow(int64_t& nowMs);
// Moves the driven clocks (tick count and, when driven, local time) on to target; never back.
void AdvanceDrivenTo(int64_t targetMs);
// The host's monotonic clock in ms, for real waiting (not subject to the fault seam, so a
// failing clock read never makes a wait endless).
int64_t RealMonotonicMs();

}  // namespace vq
