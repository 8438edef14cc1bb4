// Internal: events and mutexes kept in the shared kernel state (host/NamedSegment.h).
//
// An object lives while some living process has it open: each slot counts its openers per
// process, and an opener that died is swept away when the table is searched or full, so a
// killed process never keeps an object (or its state) alive for the next one.
//
// A mutex records its holder as process identity plus thread id. A holder thread that ends
// holding it (told by the thread's own exit) or a holder process that died (found by the
// waiters, which look at the holder's liveness now and then) leaves the mutex free and marked
// abandoned; the next taker is told so, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/NamedSegment.h"

namespace vq {

// One process's reference to a slot; serial tells a reused slot.
struct SharedRef {
  CSegment* segment = nullptr;
  int slot = -1;
  uint32_t serial = 0;
};

enum class AcquireResult { kNotSignalled, kAcquired, kAbandoned, kFailed };

// Makes a new object, or (named, and of the same kind) opens the existing one: existed then
// says so. False with the last error (ERROR_INVALID_HANDLE for a name taken by the other kind,
// ERROR_NOT_ENOUGH_MEMORY for a full table).
bool CreateSharedObject(CSegment* segment, SharedKind kind, const char16_t* name, size_t nameLength,
                        bool manualReset, bool initialState, bool initialOwner, SharedRef& out,
                        bool& existed);
// Opens an existing named object: false with ERROR_FILE_NOT_FOUND when there is none,
// ERROR_INVALID_HANDLE when the name belongs to the other kind.
bool OpenSharedObject(CSegment* segment, SharedKind kind, const char16_t* name, size_t nameLength,
                      SharedRef& out);
// Drops this process's reference; the last one frees the slot.
void CloseSharedObject(const SharedRef& ref);

// Sets or resets an event and wakes the waiters. False with ERROR_INVALID_HANDLE when stale.
bool SetSharedEvent(const SharedRef& ref, bool signalled);
// Takes a signalled object for the calling thread: resets an auto-reset event, takes a mutex
// (again, for its holder). With checkHolder, a mutex held elsewhere has its holder's liveness
// looked at, so a dead holder's mutex is taken as abandoned.
AcquireResult TryAcquireSharedObject(const SharedRef& ref, bool checkHolder);
// Releases the calling thread's hold once; false with ERROR_NOT_OWNER when it holds none.
bool ReleaseSharedMutex(const SharedRef& ref);

}  // namespace vq
