// The table of shared events and mutexes.
#include "host/NamedObjects.h"

#include <cstring>
#include <unistd.h>
#include <vector>

#include "vq/errors.h"

namespace vq {

namespace {

// Keeps events and mutexes in slots of a memory segment that processes share, and does the
// opening, taking, releasing and closing on them. Callers hold a SharedRef, and Resolve checks its
// serial against the slot, so a reference to an object that has gone fails instead of reaching the
// slot's next user. The public functions take the segment's lock first and the helpers ending in
// Locked rely on it. Dead processes are found by SweepLocked and by TryAcquireSharedObject, while
// t_held covers threads that end holding a mutex. Changes that may let a waiter go on are
// announced with NotifyChange.
bool Same(const ProcessIdentity& a, const ProcessIdentity& b) { return a.pid == b.pid && a.start == b.start; }

int32_t SelfTid() { return static_cast<int32_t>(gettid()); }

// The mutexes the calling thread holds; on the thread's end each still held is abandoned.
class CHeldMutexes {
 public:
  ~CHeldMutexes();
  // A mutex is listed once, however deep its recursion; the depth is counted in the shared object.
  void Add(const SharedRef& ref) {
    for (const SharedRef& held : held_) {
      if (held.segment == ref.segment && held.slot == ref.slot && held.serial == ref.serial) return;
    }
    held_.push_back(ref);
  }
  void Remove(const SharedRef& ref) {
    for (size_t i = 0; i < held_.size(); ++i) {
      if (held_[i].segment == ref.segment && held_[i].slot == ref.slot && held_[i].serial == ref.serial) {
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

 private:
  std::vector<SharedRef> held_;
};

// One list per thread, so it needs no lock of its own; its destructor runs as the thread ends.
thread_local CHeldMutexes t_held;

// Frees a held mutex of the segment and marks it abandoned.
void AbandonLocked([[maybe_unused]] const CSegment& segment, SharedObject& object) VQ_REQUIRES(segment) {
  // Wakes nobody: the thread-exit path calls NotifyChange itself, and TryAcquireSharedObject takes
  // the mutex straight afterwards.
  object.holder = ProcessIdentity{0, 0};
  object.holderTid = 0;
  object.recursion = 0;
  object.abandoned = 1;
}

CHeldMutexes::~CHeldMutexes() {
  const ProcessIdentity& self = SelfIdentity();
  int32_t tid = SelfTid();
  for (const SharedRef& ref : held_) {
    CSegmentLock guard(*ref.segment);
    SharedObject& object = ref.segment->Object(ref.slot);
    // The entry may be out of date, as closing the last handle frees the slot without touching
    // this list. Serial and holder are checked again so that a new object in the same slot isn't
    // abandoned by mistake.
    if (object.kind == SharedKind::kMutex && object.serial == ref.serial && Same(object.holder, self) &&
        object.holderTid == tid) {
      AbandonLocked(*ref.segment, object);
      ref.segment->NotifyChange();
    }
  }
}

// The object if ref still names it.
SharedObject* Resolve(const SharedRef& ref) VQ_REQUIRES(*ref.segment) {
  // The null check covers a default-made reference, whose segment is null and slot is -1.
  if (ref.segment == nullptr || ref.slot < 0 || ref.slot >= ref.segment->Capacity()) return nullptr;
  SharedObject& object = ref.segment->Object(ref.slot);
  if (object.kind == SharedKind::kFree || object.serial != ref.serial) return nullptr;
  return &object;
}

// Drops openers of an object of the segment that died; frees the slot when none is left.
// True when the object still lives.
bool SweepLocked(const CSegment& segment, SharedObject& object) VQ_REQUIRES(segment) {
  bool any = false;
  for (SharedOpener& opener : object.openers) {
    if (opener.count == 0) continue;
    // This process is known to be alive, so the costlier look at the system is spared for it.
    if (!Same(opener.who, SelfIdentity()) && !ProcessAlive(opener.who)) {
      opener.count = 0;
      continue;
    }
    any = true;
  }
  // The holder may have died while others still have the mutex open; the object then stays and
  // only its ownership is given up.
  if (object.kind == SharedKind::kMutex && object.holder.pid != 0 && !ProcessAlive(object.holder)) {
    AbandonLocked(segment, object);
  }
  if (!any) {
    // The serial outlives the clearing and moves on by one: a slot at 7 becomes 8, and references
    // that carry 7 no longer resolve.
    uint32_t serial = object.serial + 1;
    memset(static_cast<void*>(&object), 0, sizeof object);
    object.serial = serial;
  }
  return any;
}

// Counts one more handle of this process on an object of the segment.
bool AddOpenerLocked([[maybe_unused]] const CSegment& segment, SharedObject& object) VQ_REQUIRES(segment) {
  const ProcessIdentity& self = SelfIdentity();
  SharedOpener* free = nullptr;
  for (SharedOpener& opener : object.openers) {
    // The whole table is searched for this process's own entry before a free one is used, so that
    // a process has one entry with a count and not several.
    if (opener.count > 0 && Same(opener.who, self)) {
      ++opener.count;
      return true;
    }
    if (opener.count == 0 && free == nullptr) free = &opener;
  }
  // Liveness is looked at only when the table is full. Entries of dead processes are then emptied,
  // and the first empty one is taken.
  if (free == nullptr) {
    for (SharedOpener& opener : object.openers) {
      if (opener.count > 0 && !ProcessAlive(opener.who)) opener.count = 0;
      if (opener.count == 0 && free == nullptr) free = &opener;
    }
  }
  if (free == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  free->who = self;
  free->count = 1;
  return true;
}

// The live object of that name, or null.
SharedObject* FindLocked(CSegment* segment, const char16_t* name, size_t length, int& slot) VQ_REQUIRES(*segment) {
  for (int i = 0; i < segment->Capacity(); ++i) {
    SharedObject& object = segment->Object(i);
    // Callers pass a length above 0, so unnamed objects, whose length is 0, are never found. The
    // comparison is by length and bytes, hence case-sensitive.
    if (object.kind == SharedKind::kFree || object.nameLength != length) continue;
    if (memcmp(object.name, name, length * sizeof(char16_t)) != 0) continue;
    if (!SweepLocked(*segment, object)) continue;  // every opener died: the object is gone
    slot = i;
    return &object;
  }
  return nullptr;
}

// A free slot, sweeping dead objects when none is.
int FreeSlotLocked(CSegment* segment) VQ_REQUIRES(*segment) {
  for (int i = 0; i < segment->Capacity(); ++i) {
    if (segment->Object(i).kind == SharedKind::kFree) return i;
  }
  // The second, costly pass checks the openers' processes and stops at the first slot it manages
  // to free.
  for (int i = 0; i < segment->Capacity(); ++i) {
    if (!SweepLocked(*segment, segment->Object(i))) return i;
  }
  return -1;
}

// Any character may be in a name, as on the board; only the length is bounded.
bool ValidName(size_t length) {
  // A length equal to kMaxObjectName is already too long; the longest valid name has one unit
  // less.
  if (length >= static_cast<size_t>(kMaxObjectName)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace

bool CreateSharedObject(CSegment* segment, SharedKind kind, const char16_t* name, size_t nameLength,
                        bool manualReset, bool initialState, bool initialOwner, SharedRef& out,
                        bool& existed) {
  existed = false;
  if (nameLength > 0 && !ValidName(nameLength)) return false;
  // Search and creation happen under one hold of the lock, so two processes asking for the same
  // name can't both create it.
  CSegmentLock guard(*segment);
  int slot = -1;
  if (nameLength > 0) {
    if (SharedObject* found = FindLocked(segment, name, nameLength, slot)) {
      if (found->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
      }
      // An existing object keeps its state: manualReset, initialState and initialOwner have no
      // effect here, and the caller learns of it through existed.
      if (!AddOpenerLocked(*segment, *found)) return false;
      existed = true;
      out = SharedRef{segment, slot, found->serial};
      return true;
    }
  }
  slot = FreeSlotLocked(segment);
  if (slot < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SharedObject& object = segment->Object(slot);
  // Raised again on creation, so the new object differs from whatever used the slot before.
  uint32_t serial = object.serial + 1;
  memset(static_cast<void*>(&object), 0, sizeof object);
  object.serial = serial;
  object.kind = kind;
  object.nameLength = static_cast<uint32_t>(nameLength);
  if (nameLength > 0) memcpy(object.name, name, nameLength * sizeof(char16_t));
  object.manualReset = manualReset ? 1 : 0;
  object.signalled = initialState ? 1 : 0;
  AddOpenerLocked(*segment, object);  // a fresh slot always has room
  out = SharedRef{segment, slot, serial};
  if (kind == SharedKind::kMutex && initialOwner) {
    object.holder = SelfIdentity();
    object.holderTid = SelfTid();
    object.recursion = 1;
    // Recorded for the creating thread, so that its exit abandons the mutex just as if it had been
    // taken by waiting.
    t_held.Add(out);
  }
  return true;
}

bool OpenSharedObject(CSegment* segment, SharedKind kind, const char16_t* name, size_t nameLength,
                      SharedRef& out) {
  if (nameLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!ValidName(nameLength)) return false;
  CSegmentLock guard(*segment);
  int slot = -1;
  // An object whose openers have all died is freed during this search and reported as not found.
  SharedObject* found = FindLocked(segment, name, nameLength, slot);
  if (found == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (found->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!AddOpenerLocked(*segment, *found)) return false;
  out = SharedRef{segment, slot, found->serial};
  return true;
}

void CloseSharedObject(const SharedRef& ref) {
  CSegmentLock guard(*ref.segment);
  SharedObject* object = Resolve(ref);
  if (object == nullptr) return;
  const ProcessIdentity& self = SelfIdentity();
  bool any = false;
  for (SharedOpener& opener : object->openers) {
    // Only this process's count goes down; entries of other processes keep the object alive, and
    // dead ones among them are left for a later sweep.
    if (opener.count > 0 && Same(opener.who, self)) --opener.count;
    if (opener.count > 0) any = true;
  }
  if (!any) {
    // Last handle anywhere: a mutex still held goes with it.
    uint32_t serial = object->serial + 1;
    memset(static_cast<void*>(object), 0, sizeof *object);
    object->serial = serial;
    // Waiters are woken so that they look again and find that their reference no longer resolves.
    ref.segment->NotifyChange();
  }
}

bool SetSharedEvent(const SharedRef& ref, bool signalled) {
  CSegmentLock guard(*ref.segment);
  SharedObject* object = Resolve(ref);
  if (object == nullptr || object->kind != SharedKind::kEvent) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  object->signalled = signalled ? 1 : 0;
  // A reset lets no waiter proceed, so only setting wakes them.
  if (signalled) ref.segment->NotifyChange();
  return true;
}

// A single attempt that doesn't wait for the object; kNotSignalled leaves waiting and trying again
// to the caller.
AcquireResult TryAcquireSharedObject(const SharedRef& ref, bool checkHolder) {
  CSegmentLock guard(*ref.segment);
  SharedObject* object = Resolve(ref);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return AcquireResult::kFailed;
  }
  if (object->kind == SharedKind::kEvent) {
    if (object->signalled == 0) return AcquireResult::kNotSignalled;
    // An auto-reset event is used up by the taker. As this happens under the lock, one signal lets
    // exactly one caller through, while a manual-reset event stays set for all.
    if (object->manualReset == 0) object->signalled = 0;
    return AcquireResult::kAcquired;
  }
  const ProcessIdentity& self = SelfIdentity();
  int32_t tid = SelfTid();
  if (object->holder.pid != 0) {
    if (Same(object->holder, self) && object->holderTid == tid) {
      // Refuses to go past 0x7FFFFFFF nested holds; the count is left as it was.
      if (object->recursion >= 0x7FFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return AcquireResult::kFailed;
      }
      ++object->recursion;
      return AcquireResult::kAcquired;
    }
    if (!checkHolder) return AcquireResult::kNotSignalled;
    // If the holder is a thread of this process, only the thread needs checking. Otherwise the
    // process comes first, because its pid may have been reused, and then the thread in it.
    bool alive = Same(object->holder, self) ? ThreadAlive(self.pid, object->holderTid)
                                            : ProcessAlive(object->holder) && ThreadAlive(object->holder.pid, object->holderTid);
    if (alive) return AcquireResult::kNotSignalled;
    AbandonLocked(*ref.segment, *object);
  }
  object->holder = self;
  object->holderTid = tid;
  object->recursion = 1;
  t_held.Add(ref);
  // The mark is read and cleared in one step under the lock, so only the first taker after an
  // abandonment gets kAbandoned, and it owns the mutex all the same.
  bool abandoned = object->abandoned != 0;
  object->abandoned = 0;
  return abandoned ? AcquireResult::kAbandoned : AcquireResult::kAcquired;
}

bool ReleaseSharedMutex(const SharedRef& ref) {
  CSegmentLock guard(*ref.segment);
  SharedObject* object = Resolve(ref);
  if (object == nullptr || object->kind != SharedKind::kMutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Ownership belongs to a thread: another thread of the same process gets ERROR_NOT_OWNER too, as
  // does a call on a free mutex.
  if (!Same(object->holder, SelfIdentity()) || object->holderTid != SelfTid()) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  // A mutex taken twice goes from 2 to 1 on the first release and stays held; the second release
  // reaches 0, frees it and wakes the waiters.
  if (--object->recursion == 0) {
    object->holder = ProcessIdentity{0, 0};
    object->holderTid = 0;
    t_held.Remove(ref);
    ref.segment->NotifyChange();
  }
  return true;
}

}  // namespace vq
