// Waiting for and closing handles of any kind.
#include "kernel/HandleTable.h"
#include "vq/errors.h"
#include "vq/threads.h"

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  std::shared_ptr<vq::CKernelObject> found = vq::LookupAnyHandle(object, nullptr);
  auto* waitable = dynamic_cast<vq::CWaitable*>(found.get());
  if (waitable == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitable->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE object) { return vq::RemoveHandle(object) ? TRUE : FALSE; }
