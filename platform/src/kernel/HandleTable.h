// Internal: the process-wide table behind every HANDLE.
//
// A handle names a slot of the table and the slot's generation, so a closed (stale) handle
// never reaches an object that took its slot later. Handle values fit in 31 bits (a driver
// hands an event handle to its client in a 4-byte field, as on the 32-bit board). Each slot holds a type tag and a
// reference-counted object; one object may stand behind several handles (a process and its
// primary thread), and it lives until the last handle is closed and the last caller that
// looked it up is done with it. Every call looks up the handle with the type it expects and
// gets ERROR_INVALID_HANDLE for anything else.
#pragma once

#include <memory>

#include "vq/types.h"

namespace vq {

enum class HandleType {
  kThread,
  kProcess,
  kPrimaryThread,  // the thread handle of a started process: waits for and reports the process
  kEvent,
  kMutex,
  kDevice,
  kFile,
  kFind,
  kOther,
};

class CKernelObject {
 public:
  virtual ~CKernelObject() = default;
};

// A thread or process: something that becomes signalled once, when it ends, and stays so.
// (Events and mutexes live in the shared kernel state; see kernel/SyncObject.h.)
class CWaitable : public CKernelObject {
 public:
  // True once ended; never blocks.
  virtual bool Signalled() = 0;
};

// A new handle of the given type for object; null with ERROR_NOT_ENOUGH_MEMORY when the
// table is full.
HANDLE AddHandle(HandleType type, std::shared_ptr<CKernelObject> object);

// The object behind handle when the handle is open and of the type; otherwise null and
// ERROR_INVALID_HANDLE.
std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle, HandleType type);
// The same for either of two types; *typeOut (if given) receives the handle's type.
std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle, HandleType type1, HandleType type2,
                                            HandleType* typeOut);
// Any open handle, whatever its type.
std::shared_ptr<CKernelObject> LookupAnyHandle(HANDLE handle, HandleType* typeOut);

// Closes the handle; false with ERROR_INVALID_HANDLE when it is not open.
bool RemoveHandle(HANDLE handle);

// Typed lookup: the object as T, or null (ERROR_INVALID_HANDLE).
template <class T>
std::shared_ptr<T> Lookup(HANDLE handle, HandleType type) {
  return std::static_pointer_cast<T>(LookupHandle(handle, type));
}

}  // namespace vq
