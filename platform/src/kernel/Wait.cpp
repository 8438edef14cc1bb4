// The one wait core: waiting for any of several handles, and closing handles.
//
// A wait looks at its objects in order and takes the first signalled one (an auto-reset
// event is reset, a mutex taken, by the look itself, under the shared state's lock). Finding
// nothing, it blocks on the change counter of the shared state that its events and mutexes
// live in, read before the look, so a change that comes between the look and the block is
// never missed. Threads bump every counter when they end. What no counter tells is looked at
// again in slices: processes (short slices growing to 50 ms, or a poll on their pidfds when a
// wait holds processes alone), objects of a second device root, and mutexes held by another
// thread or process, whose holder's liveness is looked at every 100 ms so the mutex of a
// killed process is found abandoned.
//
// Time-outs run on the platform clock (kernel/DrivenClock.h): while the tick count is driven,
// a timed wait that finds nothing signalled gives the other threads and processes a real slice
// of 2 ms, looks once more, and then moves the driven clocks to its deadline and times out.
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

#include "kernel/HandleTable.h"
#include "kernel/ProcessObject.h"
#include "kernel/SyncObject.h"
#include "kernel/ThreadObject.h"
#include "kernel/DrivenClock.h"
#include "sys/Syscalls.h"
#include "vq/errors.h"
#include "vq/sync.h"
#include "vq/threads.h"

namespace vq {

namespace {

constexpr int64_t kDrivenSliceMs = 2;
constexpr int64_t kMaxPollStepMs = 50;
constexpr int64_t kHolderRecheckMs = 100;

struct WaitEntry {
  HandleType type;
  std::shared_ptr<CKernelObject> object;
  CWaitable* waitable = nullptr;  // threads and processes
  CSyncObject* sync = nullptr;    // events and mutexes
};

bool Collect(DWORD count, const HANDLE* handles, std::vector<WaitEntry>& entries) {
  entries.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    WaitEntry& entry = entries[i];
    entry.object = LookupAnyHandle(handles[i], &entry.type);
    if (entry.object == nullptr) return false;
    switch (entry.type) {
      case HandleType::kThread:
      case HandleType::kProcess:
      case HandleType::kPrimaryThread:
        entry.waitable = static_cast<CWaitable*>(entry.object.get());
        break;
      case HandleType::kEvent:
      case HandleType::kMutex:
        entry.sync = static_cast<CSyncObject*>(entry.object.get());
        break;
      default:
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
  }
  return true;
}

}  // namespace

DWORD WaitAny(DWORD count, const HANDLE* handles, DWORD milliseconds) {
  std::vector<WaitEntry> entries;
  if (!Collect(count, handles, entries)) return WAIT_FAILED;

  CSegment* segment = nullptr;
  bool sliced = false;        // something that no change counter tells
  bool processesOnly = true;  // all processes with a pidfd: poll() can block on them
  bool anyMutex = false;
  for (const WaitEntry& entry : entries) {
    if (entry.sync != nullptr) {
      processesOnly = false;
      if (entry.type == HandleType::kMutex) anyMutex = true;
      if (segment == nullptr) segment = entry.sync->Ref().segment;
      else if (segment != entry.sync->Ref().segment) sliced = true;
    } else if (entry.type == HandleType::kThread) {
      processesOnly = false;
    } else {
      sliced = true;
      if (static_cast<CProcessObject*>(entry.waitable)->PidFd() < 0) processesOnly = false;
    }
  }
  if (segment == nullptr) segment = LocalSegment();

  const bool timed = milliseconds != INFINITE;
  int64_t drivenNow = 0;
  const bool driven = timed && milliseconds > 0 && DrivenTickNow(drivenNow);
  const int64_t drivenDeadline = drivenNow + milliseconds;
  const int64_t realDeadline = RealMonotonicMs() + milliseconds;
  bool realSliceDone = false;
  int64_t pollStep = 1;
  int64_t lastHolderCheck = RealMonotonicMs() - kHolderRecheckMs;

  for (;;) {
    const uint32_t seen = segment->Changes();
    bool checkHolder = false;
    if (anyMutex && RealMonotonicMs() - lastHolderCheck >= kHolderRecheckMs) {
      checkHolder = true;
      lastHolderCheck = RealMonotonicMs();
    }
    for (DWORD i = 0; i < count; ++i) {
      WaitEntry& entry = entries[i];
      if (entry.waitable != nullptr) {
        if (entry.waitable->Signalled()) return WAIT_OBJECT_0 + i;
        continue;
      }
      switch (TryAcquireSharedObject(entry.sync->Ref(), checkHolder)) {
        case AcquireResult::kAcquired:
          return WAIT_OBJECT_0 + i;
        case AcquireResult::kAbandoned:
          return WAIT_ABANDONED_0 + i;
        case AcquireResult::kFailed:
          return WAIT_FAILED;
        case AcquireResult::kNotSignalled:
          break;
      }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;

    int64_t slice = -1;  // no limit
    if (driven) {
      int64_t now = 0;
      if (!DrivenTickNow(now) || now >= drivenDeadline || realSliceDone) {
        // Still nothing after the real slice: the time-out passes at once on the driven clock.
        // (A clock released meanwhile ends the wait too, rather than mixing two clocks.)
        AdvanceDrivenTo(drivenDeadline);
        return WAIT_TIMEOUT;
      }
      slice = kDrivenSliceMs;
      realSliceDone = true;
    } else if (timed) {
      slice = realDeadline - RealMonotonicMs();
      if (slice <= 0) return WAIT_TIMEOUT;
    }
    if (processesOnly) {
      pollfd fds[MAXIMUM_WAIT_OBJECTS];
      for (DWORD i = 0; i < count; ++i) {
        fds[i] = pollfd{static_cast<CProcessObject*>(entries[i].waitable)->PidFd(), POLLIN, 0};
      }
      int wait = slice < 0 ? -1 : static_cast<int>(std::min<int64_t>(slice, 1000000));
      vq::sys::Poll(fds, count, wait);  // EINTR and spurious wake-ups just go round again
      continue;
    }
    if (sliced) {
      slice = slice < 0 ? pollStep : std::min(slice, pollStep);
      pollStep = std::min(pollStep * 2, kMaxPollStepMs);
    }
    if (anyMutex) slice = slice < 0 ? kHolderRecheckMs : std::min(slice, kHolderRecheckMs);
    segment->WaitChange(seen, slice);
  }
}

}  // namespace vq

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return vq::WaitAny(count, handles, milliseconds);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE object) { return vq::RemoveHandle(object) ? TRUE : FALSE; }
