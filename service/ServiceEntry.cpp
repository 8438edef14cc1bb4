// The entry points through which the service host drives the device service, and the
// library's load and unload notifications. The host calls them with pointer-sized values:
// the device context is the address of the service record.
#include "ServiceEntry.h"

#include "ServiceRecord.h"
#ifdef VQ_SERVICE_FAULT_HOOK
#include "TestHooks.h"
#endif

namespace {

constexpr DWORD kOptionValue = 1;

// Writes a 32-bit value into the caller's output buffer; false (last error 1784) when there is
// no buffer or it is shorter than 4 bytes.
bool PutValue(DWORD value, void* out, DWORD outLength, DWORD* returned) {
  if (out == nullptr || outLength < sizeof(DWORD)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  memcpy(out, &value, sizeof value);
  if (returned != nullptr) *returned = sizeof(DWORD);
  return true;
}

}  // namespace

BOOL DllMain(HANDLE module, DWORD reason, LPVOID) {
  ServiceRecord& record = TheServiceRecord();
  if (reason == DLL_PROCESS_ATTACH) {
    record.started = 0;
    record.module = module;
    InitializeCriticalSection(&record.lock);
    // The host never unmaps the library, so a load may follow an unload whose stop gave up
    // on a long pass: that thread still finishes its object and keeps its place in the
    // record, and the load's start is handed to it, so that no second service object is made
    // beside the old one.
    if (!record.serviceLockReady) {
      InitializeCriticalSection(&record.serviceLock);
      record.serviceLockReady = true;
    }
    if (!ServiceThreadRuns()) {
      // Nothing of an earlier load is left to finish; its handle is closed here.
      if (record.thread != nullptr) CloseHandle(record.thread);
      record.threadId = 0;
      record.thread = nullptr;
      record.service = nullptr;
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    StopServiceThread();
    DeleteCriticalSection(&record.lock);
  }
  return TRUE;
}

DWORD_PTR VQL_Init(DWORD_PTR) { return StartServiceThread(); }

BOOL VQL_Deinit(DWORD_PTR) {
  StopServiceThread();
  return TRUE;
}

DWORD_PTR VQL_Open(DWORD_PTR, DWORD, DWORD) { return 1; }
BOOL VQL_Close(DWORD_PTR) { return TRUE; }
DWORD VQL_Read(DWORD_PTR, void*, DWORD) { return 0xFFFFFFFFu; }
DWORD VQL_Write(DWORD_PTR, void*, DWORD) { return 0xFFFFFFFFu; }
DWORD VQL_Seek(DWORD_PTR, LONG, DWORD) { return 0xFFFFFFFFu; }

BOOL VQL_IOControl(DWORD_PTR, DWORD code, BYTE*, DWORD, BYTE* out, DWORD outLength,
                   DWORD* returned) {
  switch (code) {
    // A start that cannot be carried out says so (0, with the start's last error); one that
    // waits for an old pass to end is carried out then and counts as done.
    case IOCTL_SERVICE_START:
      return StartServiceThread() != 0 ? TRUE : FALSE;
    case IOCTL_SERVICE_STOP:
      StopServiceThread();
      return TRUE;
    case IOCTL_SERVICE_REFRESH:
      return RefreshServiceThread() != 0 ? TRUE : FALSE;
    case IOCTL_SERVICE_STATUS:
      return PutValue(static_cast<DWORD>(TheServiceRecord().started.load()), out, outLength,
                      returned) ? TRUE : FALSE;
    case 0x0104003C:
      return PutValue(kOptionValue, out, outLength, returned) ? TRUE : FALSE;
    case 0x0104001C:
    case 0x01040024:
    case 0x01040030:
    case 0x01040038:
      return TRUE;
    case 0x0104002C:
    case 0x01040034:
    case 0x01040040:
      return FALSE;  // last error left as it was
#ifdef VQ_SERVICE_FAULT_HOOK
    case kTestCountersCode:
      return TestCountersControl(out, outLength, returned) ? TRUE : FALSE;
#endif
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
