// The driven clocks, kept in the shared kernel state of the device root.
#include "kernel/DrivenClock.h"

#include <ctime>

#include "host/NamedSegment.h"
#include "sys/Syscalls.h"
#include "vq/locks.h"

namespace vq {

namespace {

constexpr int64_t kDriverRecheckMs = 100;

struct Local {
  Mutex lock;
  CSegment* driving VQ_GUARDED_BY(lock) = nullptr;  // the state this process drives
  // The last liveness look at another process's driver.
  CSegment* checkedSegment VQ_GUARDED_BY(lock) = nullptr;
  ProcessIdentity checkedDriver VQ_GUARDED_BY(lock){0, 0};
  int64_t checkedAt VQ_GUARDED_BY(lock) = 0;
  bool checkedAlive VQ_GUARDED_BY(lock) = false;
};

Local& TheLocal() {
  static Local* local = new Local;  // never destroyed: threads may read the clock at exit
  return *local;
}

bool Same(const ProcessIdentity& a, const ProcessIdentity& b) { return a.pid == b.pid && a.start == b.start; }

// The state to read: the one this process drives, else the root's (when its file exists).
CSegment* ReadSegment() {
  Local& local = TheLocal();
  {
    MutexLock guard(local.lock);
    if (local.driving != nullptr) return local.driving;
  }
  return ExistingSegmentForCurrentRoot();
}

// The state to drive: kept once chosen, until released.
CSegment* DriveSegment() {
  Local& local = TheLocal();
  MutexLock guard(local.lock);
  if (local.driving == nullptr) local.driving = SegmentForCurrentRoot();
  return local.driving;
}

// True when the state's driver lives (this process, or another one looked at within the last
// 100 ms). A dead driver's state is cleared.
bool DriverAliveLocked(CSegment* segment) VQ_REQUIRES(*segment) {
  SharedClock& clock = segment->Layout()->clock;
  if (clock.driver.pid == 0) return false;
  if (Same(clock.driver, SelfIdentity())) return true;
  Local& local = TheLocal();
  int64_t now = RealMonotonicMs();
  bool alive;
  {
    MutexLock guard(local.lock);
    if (local.checkedSegment == segment && Same(local.checkedDriver, clock.driver) &&
        now - local.checkedAt < kDriverRecheckMs) {
      return local.checkedAlive;
    }
  }
  alive = ProcessAlive(clock.driver);
  {
    MutexLock guard(local.lock);
    local.checkedSegment = segment;
    local.checkedDriver = clock.driver;
    local.checkedAt = now;
    local.checkedAlive = alive;
  }
  if (!alive) clock = SharedClock{};
  return alive;
}

// Makes this process the driver, dropping a dead driver's state.
void TakeOverLocked(CSegment* segment) VQ_REQUIRES(*segment) {
  SharedClock& clock = segment->Layout()->clock;
  if (!Same(clock.driver, SelfIdentity())) {
    bool alive = clock.driver.pid != 0 && ProcessAlive(clock.driver);
    if (!alive) clock = SharedClock{};
    clock.driver = SelfIdentity();
  }
}

}  // namespace

DrivenView ReadDriven() {
  DrivenView view;
  CSegment* segment = ReadSegment();
  if (segment == nullptr) return view;
  CSegmentLock guard(*segment);
  if (!DriverAliveLocked(segment)) return view;
  const SharedClock& clock = segment->Layout()->clock;
  view.tick = clock.tickDriven != 0;
  view.local = clock.localDriven != 0;
  view.tickMs = clock.tickMs;
  view.localMs = clock.localMs;
  return view;
}

void DriveTick(int64_t tickMs) {
  CSegment* segment = DriveSegment();
  CSegmentLock guard(*segment);
  TakeOverLocked(segment);
  segment->Layout()->clock.tickDriven = 1;
  segment->Layout()->clock.tickMs = tickMs;
}

void DriveLocal(int64_t localMs) {
  CSegment* segment = DriveSegment();
  CSegmentLock guard(*segment);
  TakeOverLocked(segment);
  segment->Layout()->clock.localDriven = 1;
  segment->Layout()->clock.localMs = localMs;
}

void AdvanceDriven(int64_t ms) {
  CSegment* segment = ReadSegment();
  if (segment == nullptr) return;
  CSegmentLock guard(*segment);
  if (!DriverAliveLocked(segment)) return;
  SharedClock& clock = segment->Layout()->clock;
  if (clock.tickDriven != 0) clock.tickMs += ms;
  if (clock.localDriven != 0) clock.localMs += ms;
}

bool SetDrivenLocal(int64_t localMs) {
  CSegment* segment = ReadSegment();
  if (segment == nullptr) return false;
  CSegmentLock guard(*segment);
  if (!DriverAliveLocked(segment) || segment->Layout()->clock.localDriven == 0) return false;
  segment->Layout()->clock.localMs = localMs;
  return true;
}

void ReleaseDriven() {
  Local& local = TheLocal();
  CSegment* segment;
  {
    MutexLock guard(local.lock);
    segment = local.driving;
    local.driving = nullptr;
  }
  if (segment == nullptr) segment = ExistingSegmentForCurrentRoot();
  if (segment == nullptr) return;
  CSegmentLock guard(*segment);
  segment->Layout()->clock = SharedClock{};
}

bool DrivenTickNow(int64_t& nowMs) {
  DrivenView view = ReadDriven();
  if (!view.tick) return false;
  nowMs = view.tickMs;
  return true;
}

void AdvanceDrivenTo(int64_t targetMs) {
  CSegment* segment = ReadSegment();
  if (segment == nullptr) return;
  CSegmentLock guard(*segment);
  if (!DriverAliveLocked(segment)) return;
  SharedClock& clock = segment->Layout()->clock;
  if (clock.tickDriven == 0 || targetMs <= clock.tickMs) return;
  int64_t delta = targetMs - clock.tickMs;
  clock.tickMs = targetMs;
  if (clock.localDriven != 0) clock.localMs += delta;
}

int64_t RealMonotonicMs() {
  // The driven clocks' own bookkeeping: a fault planned for "clock" stays with the device
  // clocks (time/Clock.cpp).
  timespec ts{};
  sys::CountAs bookkeeping(sys::Call::kState);
  sys::ClockGetTime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace vq
