// Start and stop of the service thread, the thread itself and its crash guard.
#include <new>

#include "CLogService.h"
#include "ServiceRecord.h"
#ifdef VQ_SERVICE_FAULT_HOOK
#include "TestHooks.h"
#endif
#include "vq/seh.h"

namespace {

constexpr DWORD kStartWaitMs = 1000;
constexpr DWORD kStopWaitMs = 5000;

ServiceRecord g_record;

// Short holds of the record's service lock.
class CServiceLock {
 public:
  CServiceLock() { EnterCriticalSection(&g_record.serviceLock); }
  ~CServiceLock() { LeaveCriticalSection(&g_record.serviceLock); }
  CServiceLock(const CServiceLock&) = delete;
  CServiceLock& operator=(const CServiceLock&) = delete;
};

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "DATA TYPE MISALIGNMENT";
    case EXCEPTION_ACCESS_VIOLATION: return "Access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "ILLEGAL INSTRUCTION";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "Floating divide by zero";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "Integer divide by zero";
    case EXCEPTION_STACK_OVERFLOW: return "Stack overflow";
    default: return nullptr;
  }
}

void RunService(void* service) { static_cast<CLogService*>(service)->Run(); }

}  // namespace

ServiceRecord& TheServiceRecord() { return g_record; }

bool ServiceThreadRuns() {
  CServiceLock guard;
  return g_record.phase != ServicePhase::kNone;
}

DWORD_PTR StartServiceThread() {
  ServiceRecord& record = g_record;
  // The lock is recursive: the stop and the start below are one step for the other callers.
  EnterCriticalSection(&record.lock);
  StopServiceThread();
  DWORD_PTR result = 0;
  DWORD error = ERROR_SUCCESS;
  bool create = false;
  {
    CServiceLock guard;
    switch (record.phase) {
      case ServicePhase::kNone:
        record.phase = ServicePhase::kBuilding;
        record.stopPending = false;
        record.startPending = false;
        record.startOnBuild = false;
        create = true;
        break;
      case ServicePhase::kCrashed:
        // The thread waits for the watchdog to restart the board; nothing starts before that.
        error = ERROR_GEN_FAILURE;
        break;
      default:
        // The thread still finishes an object that a stop gave up on (or one whose building a
        // stop reached): a second object beside it would run a second main loop on the same
        // log and pen drive, so the thread itself builds the new one once the old is gone.
        record.startPending = true;
        result = reinterpret_cast<DWORD_PTR>(&record);
        break;
    }
  }
  if (create) {
    if (record.thread != nullptr) CloseHandle(record.thread);
    DWORD id = 0;
    record.thread = CreateThread(nullptr, 0, ServiceThread, &record, 0, &id);
    record.threadId = id;
    if (record.thread == nullptr) {
      error = GetLastError();
      CServiceLock guard;
      record.phase = ServicePhase::kNone;
    } else if (WaitForSingleObject(record.thread, kStartWaitMs) == WAIT_TIMEOUT) {
      CServiceLock guard;
      // Unless the thread gave up on its object just now.
      if (record.phase != ServicePhase::kNone) {
        record.started = 1;
        result = reinterpret_cast<DWORD_PTR>(&record);
      } else {
        error = ERROR_NOT_ENOUGH_MEMORY;
      }
    } else {
      error = ERROR_NOT_ENOUGH_MEMORY;  // the thread ended at once: its object could not be built
    }
  }
  LeaveCriticalSection(&record.lock);
  if (result == 0) SetLastError(error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error);
  return result;
}

void StopServiceThread() {
  ServiceRecord& record = g_record;
  EnterCriticalSection(&record.lock);
  bool wait = false;
  CLogService* service = nullptr;
  {
    CServiceLock guard;
    record.startPending = false;  // a stop cancels a start still waiting for the old thread
    record.startOnBuild = false;
    service = record.service;
    if (service != nullptr) {
      service->stopFlag = 1;
      wait = service->runningFlag != 0;
    } else if (record.phase == ServicePhase::kBuilding && !record.stopPending) {
      // The thread is still building its object: it takes the stop over once the object
      // exists. A stop already handed over is not waited for a second time.
      record.stopPending = true;
      wait = true;
    }
    // Otherwise no object, or one an earlier stop already gave up on: nothing to wait for.
  }
  if (wait) WaitForSingleObject(record.thread, kStopWaitMs);
  {
    CServiceLock guard;
    if (service != nullptr && record.service == service) {
      // The wait gave up: the thread finishes its pass with the object and destroys it.
      record.service = nullptr;
      if (record.phase == ServicePhase::kOwned) record.phase = ServicePhase::kReleased;
    }
    record.started = 0;
  }
  LeaveCriticalSection(&record.lock);
}

DWORD_PTR RefreshServiceThread() {
  ServiceRecord& record = g_record;
  EnterCriticalSection(&record.lock);
  StopServiceThread();
  DWORD_PTR result = StartServiceThread();
  DWORD error = GetLastError();
  LeaveCriticalSection(&record.lock);
  SetLastError(error);
  return result;
}

DWORD ServiceThread(LPVOID parameter) {
  ServiceRecord& record = g_record;
  if (parameter != &record) return 0;
#ifdef VQ_SERVICE_FAULT_HOOK
  TestCountThread(1);
#endif
  // One object after the other: a start handed over while an object still ran is carried out
  // here, once that object is destroyed.
  for (;;) {
#ifdef VQ_SERVICE_FAULT_HOOK
    TestHookConstruct();
#endif
    CLogService* service = new (std::nothrow) CLogService();
    if (service == nullptr) {
      CServiceLock guard;
      record.phase = ServicePhase::kNone;
      record.started = 0;
      record.stopPending = false;
      record.startPending = false;
      record.startOnBuild = false;
      break;
    }
#ifdef VQ_SERVICE_FAULT_HOOK
    TestCountObject(1);
#endif
    {
      CServiceLock guard;
      record.service = service;
      record.phase = ServicePhase::kOwned;
      if (record.stopPending) {
        service->stopFlag = 1;
      } else if (record.startOnBuild) {
        record.started = 1;
      }
      record.stopPending = false;
      record.startOnBuild = false;
    }

    service->MainLog().Print("VQLog service started");
    GuardedRun(service);
    service->MainLog().Print("VQLog service stopped");

    // Out of the record first, then destroyed: a stop that holds the pointer holds the lock.
    {
      CServiceLock guard;
      if (record.service == service) record.service = nullptr;
      record.phase = ServicePhase::kReleased;
    }
    delete service;
#ifdef VQ_SERVICE_FAULT_HOOK
    TestCountObject(-1);
#endif
    CServiceLock guard;
    if (!record.startPending) {
      record.phase = ServicePhase::kNone;
      break;
    }
    record.startPending = false;
    record.startOnBuild = true;
    record.phase = ServicePhase::kBuilding;
  }
#ifdef VQ_SERVICE_FAULT_HOOK
  TestCountThread(-1);
#endif
  return 0;
}

void GuardedRun(CLogService* service) {
  DWORD code = 0;
  void* address = nullptr;
  if (VQRunGuarded(RunService, service, &code, &address)) return;

  // Addresses are 64-bit here: each is printed whole, at least eight digits as on the board.
  service->MainLog().Print("SEH exception: address 0x%08llX  CSocket::ReadMsg address 0x%08llX",
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)),
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&GuardedRun)));
  const char* name = ExceptionName(code);
  if (name != nullptr) {
    service->MainLog().Print("%s", name);
  } else {
    service->MainLog().Print("Unhandled exeception 0x%08X", static_cast<unsigned>(code));
  }
  {
    CServiceLock guard;
    g_record.phase = ServicePhase::kCrashed;
  }
  service->Watchdog().TurnOn(2);
  // The board restarts when the watchdog runs out; until then this thread stays here, without
  // servicing it. An event nobody signals keeps it blocked without spinning.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    if (never != nullptr) WaitForSingleObject(never, INFINITE);
    else Sleep(INFINITE);
  }
}
