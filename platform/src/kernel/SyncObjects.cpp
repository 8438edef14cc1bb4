// Events and mutexes: handles of objects in the shared kernel state of the device root.
// Unnamed ones live there too (reachable only through this process's handles), so every
// event and mutex takes the same road through the wait.
#include "host/NamedObjects.h"
#include "kernel/SyncObject.h"
#include "vq/errors.h"
#include "vq/sync.h"

namespace {

// Null and empty names both give length 0, which Create takes as unnamed. The count stops at the
// limit, so the longest accepted name has kMaxObjectName - 1 characters and no more than
// kMaxObjectName are ever read.
bool NameLength(LPCWSTR name, size_t& length) {
  length = 0;
  if (name == nullptr) return true;
  while (name[length] != 0) {
    if (++length >= static_cast<size_t>(vq::kMaxObjectName)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
  }
  return true;
}

// Takes over the caller's reference: the CSyncObject closes it on destruction, so callers must not
// close ref themselves, even when this returns null.
HANDLE AddSyncHandle(vq::HandleType type, const vq::SharedRef& ref) {
  auto object = std::make_shared<vq::CSyncObject>(ref);  // closes the reference if no handle
  return vq::AddHandle(type, std::move(object));
}

HANDLE Create(vq::SharedKind kind, BOOL manualReset, BOOL initialState, BOOL initialOwner, LPCWSTR name) {
  size_t length = 0;
  if (!NameLength(name, length)) return nullptr;
  // If these two segments differ, a WaitAny over a named and an unnamed object cannot block on one
  // change counter and looks again in slices.
  vq::CSegment* segment = length > 0 ? vq::SegmentForCurrentRoot() : vq::LocalSegment();
  vq::SharedRef ref;
  bool existed = false;
  if (!vq::CreateSharedObject(segment, kind, name, length, manualReset != 0, initialState != 0, initialOwner != 0,
                              ref, existed)) {
    return nullptr;
  }
  HANDLE handle = AddSyncHandle(kind == vq::SharedKind::kEvent ? vq::HandleType::kEvent : vq::HandleType::kMutex, ref);
  if (handle == nullptr) return nullptr;
  // Set last, so that adding the handle cannot overwrite it. An existing object still yields a
  // usable handle; only the last error tells the caller it was not new.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE CreateEventW(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return Create(vq::SharedKind::kEvent, manualReset, initialState, FALSE, name);
}

HANDLE OpenEventW(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, LPCWSTR name) {
  size_t length = 0;
  if (!NameLength(name, length)) return nullptr;
  vq::SharedRef ref;
  // Unlike Create, this has no branch for length 0: a null or empty name is also looked up in the
  // root's segment.
  if (!vq::OpenSharedObject(vq::SegmentForCurrentRoot(), vq::SharedKind::kEvent, name, length, ref)) return nullptr;
  return AddSyncHandle(vq::HandleType::kEvent, ref);
}

BOOL SetEvent(HANDLE event) {
  // Events and mutexes share CSyncObject, so the handle type is what tells them apart. The local
  // pointer keeps the reference open during the call, even if another thread closes the handle.
  auto object = vq::Lookup<vq::CSyncObject>(event, vq::HandleType::kEvent);
  if (object == nullptr) return FALSE;
  return vq::SetSharedEvent(object->Ref(), true) ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = vq::Lookup<vq::CSyncObject>(event, vq::HandleType::kEvent);
  if (object == nullptr) return FALSE;
  return vq::SetSharedEvent(object->Ref(), false) ? TRUE : FALSE;
}

HANDLE CreateMutexW(void* /*securityAttributes*/, BOOL initialOwner, LPCWSTR name) {
  return Create(vq::SharedKind::kMutex, FALSE, FALSE, initialOwner, name);
}

// Counterpart of the wait: WaitAny takes the mutex through the same shared reference.
BOOL ReleaseMutex(HANDLE mutex) {
  auto object = vq::Lookup<vq::CSyncObject>(mutex, vq::HandleType::kMutex);
  if (object == nullptr) return FALSE;
  return vq::ReleaseSharedMutex(object->Ref()) ? TRUE : FALSE;
}
