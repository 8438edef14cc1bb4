// Internal: the kernel state that every process on one device root shares.
//
// One file, "<device root>/.vqplatform/kernel.shm", mapped by every process that uses the
// root: a bounded table of events and mutexes (named, or unnamed and then reachable only
// through the handles of the process that made them), and the driven clock. One robust
// process-shared mutex guards all of it, so a process killed while holding it costs nothing
// but the next locker's repair. Waiters block on a futex word, the change counter, that
// every change bumps; a futex keeps no waiter state in the mapping, so a killed waiter
// leaves nothing behind (a process-shared condition variable would).
//
// Where the root has no folder (or cannot be written), the state is an anonymous mapping of
// this process alone: the objects still work, only not across processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/types.h>

#include "vq/locks.h"

namespace vq {

constexpr uint32_t kSegmentMagic = 0x5651534Bu;  // "VQSK"
constexpr uint32_t kSegmentVersion = 1;
constexpr int kMaxSharedObjects = 256;   // per device root (the file)
constexpr int kMaxLocalObjects = 4096;   // the process's own unnamed events and mutexes
constexpr int kMaxOpeners = 16;
constexpr int kMaxObjectName = 260;  // MAX_PATH, terminator included

// A process as a pid plus its start time, so that a reused pid is not taken for the process.
struct ProcessIdentity {
  int32_t pid;
  uint64_t start;
};

// This process's identity (computed once).
const ProcessIdentity& SelfIdentity();
// False once the process has ended (or its pid now belongs to another process).
bool ProcessAlive(const ProcessIdentity& who);
// False once thread tid of process pid has ended.
bool ThreadAlive(int32_t pid, int32_t tid);

enum class SharedKind : uint32_t { kFree = 0, kEvent = 1, kMutex = 2 };

// One process's open handles of an object.
struct SharedOpener {
  ProcessIdentity who;
  uint32_t count;  // 0: entry unused
};

struct SharedObject {
  SharedKind kind;
  uint32_t serial;  // bumped every time the slot is reused, so a stale reference is seen
  uint32_t nameLength;  // 0: unnamed
  char16_t name[kMaxObjectName];
  // Event.
  uint32_t manualReset;
  uint32_t signalled;
  // Mutex: holder (pid 0: free), how often it took it, and whether the last holder ended
  // holding it (told once, to the next taker).
  ProcessIdentity holder;
  int32_t holderTid;
  uint32_t recursion;
  uint32_t abandoned;
  SharedOpener openers[kMaxOpeners];
};

struct SharedClock {
  ProcessIdentity driver;  // pid 0: nobody drives
  uint32_t tickDriven;
  uint32_t localDriven;
  int64_t tickMs;   // the driven tick count, unwrapped
  int64_t localMs;  // the driven local time, ms since 1601
};

// The mapping: this header, then capacity objects.
struct SegmentLayout {
  uint32_t magic;
  uint32_t version;
  uint32_t size;  // of the whole mapping
  uint32_t capacity;
  std::atomic<uint32_t> changes;  // the futex word
  pthread_mutex_t lock;
  SharedClock clock;
};

// Which file a segment maps (a root's folder may be removed and made again).
struct FileId {
  dev_t dev;
  ino_t ino;
};

class VQ_CAPABILITY("segment lock") CSegment {
 public:
  CSegment(SegmentLayout* layout, bool shared, std::string root, FileId id)
      : layout_(layout), shared_(shared), root_(std::move(root)), id_(id) {}

  SegmentLayout* Layout() const { return layout_; }
  int Capacity() const { return static_cast<int>(layout_->capacity); }
  // The object in a slot, looked at and changed with the lock held.
  SharedObject& Object(int slot) const VQ_REQUIRES(this) { return reinterpret_cast<SharedObject*>(layout_ + 1)[slot]; }
  // True when other processes can map the same state.
  bool Shared() const { return shared_; }
  const std::string& Root() const { return root_; }
  const FileId& Id() const { return id_; }

  // Takes the segment lock, repairing it when its holder died.
  void Lock() VQ_ACQUIRE();
  void Unlock() VQ_RELEASE();
  // The change counter; read it before looking at the state, then WaitChange with that value.
  uint32_t Changes() const { return layout_->changes.load(std::memory_order_acquire); }
  // Bumps the counter and wakes every waiter, in every process; with the lock held or not.
  void NotifyChange();
  // Blocks at most ms real milliseconds (negative: no limit) while the counter equals seen.
  void WaitChange(uint32_t seen, int64_t ms);

 private:
  SegmentLayout* layout_;
  bool shared_;
  std::string root_;
  FileId id_;
};

class VQ_SCOPED_CAPABILITY CSegmentLock {
 public:
  explicit CSegmentLock(CSegment& segment) VQ_ACQUIRE(segment) : segment_(segment) { segment_.Lock(); }
  ~CSegmentLock() VQ_RELEASE() { segment_.Unlock(); }
  CSegmentLock(const CSegmentLock&) = delete;
  CSegmentLock& operator=(const CSegmentLock&) = delete;

 private:
  CSegment& segment_;
};

// The segment of the device root in VQ_ROOT, created on first use (an anonymous one when the
// root's folder is missing or cannot take the file). Never null; segments stay mapped for the
// life of the process.
CSegment* SegmentForCurrentRoot();
// The shared segment of the current root when its file exists already; null otherwise. Does
// not create anything (the clock reads use it). Looks at the file again at most every
// 200 ms.
CSegment* ExistingSegmentForCurrentRoot();
// The process's own anonymous segment (waits over threads and processes only).
CSegment* LocalSegment();
// Calls f on every segment this process has mapped (a thread's end is told to all).
void ForEachSegment(void (*f)(CSegment*));

}  // namespace vq
