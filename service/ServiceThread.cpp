// Start and stop of the service thread, the thread itself and its crash guard.
#include <new>

#include "CLogService.h"
#include "ServiceRecord.h"
#ifdef VQ_SERVICE_FAULT_HOOK
#include "TestHooks.h"
#endif

namespace {

constexpr DWORD kStartWaitMs = 1000;
constexpr DWORD kStopWaitMs = 5000;

ServiceRecord g_record;

bool ThreadStillRuns(HANDLE thread) {
  return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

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

bool ServiceThreadRuns() { return ThreadStillRuns(g_record.thread); }

DWORD_PTR StartServiceThread() {
  StopServiceThread();
  ServiceRecord& record = g_record;
  EnterCriticalSection(&record.lock);
  DWORD_PTR result = 0;
  // A thread that outlived its stop (a long pass) still owns its service object: a second
  // object beside it would run a second main loop on the same log and pen drive, so nothing
  // starts until it has ended.
  if (!ThreadStillRuns(record.thread)) {
    if (record.thread != nullptr) CloseHandle(record.thread);
    record.thread = nullptr;
    EnterCriticalSection(&record.serviceLock);
    record.stopPending = false;
    LeaveCriticalSection(&record.serviceLock);
    DWORD id = 0;
    record.thread = CreateThread(nullptr, 0, ServiceThread, &record, 0, &id);
    record.threadId = id;
    if (record.thread != nullptr && WaitForSingleObject(record.thread, kStartWaitMs) == WAIT_TIMEOUT) {
      record.started = 1;
      result = reinterpret_cast<DWORD_PTR>(&record);
    }
  }
  LeaveCriticalSection(&record.lock);
  return result;
}

void StopServiceThread() {
  ServiceRecord& record = g_record;
  EnterCriticalSection(&record.lock);
  bool wait = false;
  bool found = false;
  EnterCriticalSection(&record.serviceLock);
  if (record.service != nullptr) {
    found = true;
    record.service->stopFlag = 1;
    wait = record.service->runningFlag != 0;
  } else if (ThreadStillRuns(record.thread)) {
    // The thread is still building its object: it takes the stop over once the object exists.
    record.stopPending = true;
    found = true;
    wait = true;
  }
  LeaveCriticalSection(&record.serviceLock);
  if (found) {
    if (wait) WaitForSingleObject(record.thread, kStopWaitMs);
    EnterCriticalSection(&record.serviceLock);
    record.service = nullptr;
    LeaveCriticalSection(&record.serviceLock);
    record.started = 0;
  }
  LeaveCriticalSection(&record.lock);
}

DWORD ServiceThread(LPVOID parameter) {
  ServiceRecord& record = g_record;
  if (parameter != &record) return 0;
#ifdef VQ_SERVICE_FAULT_HOOK
  TestCountThread(1);
  TestHookConstruct();
#endif
  CLogService* service = new (std::nothrow) CLogService();
  if (service == nullptr) {
#ifdef VQ_SERVICE_FAULT_HOOK
    TestCountThread(-1);
#endif
    return 0;
  }
#ifdef VQ_SERVICE_FAULT_HOOK
  TestCountObject(1);
#endif
  EnterCriticalSection(&record.serviceLock);
  record.service = service;
  if (record.stopPending) service->stopFlag = 1;
  LeaveCriticalSection(&record.serviceLock);

  service->MainLog().Print("VQLog service started");
  GuardedRun(service);
  service->MainLog().Print("VQLog service stopped");

  // Out of the record first, then destroyed: a stop that holds the pointer holds the lock.
  EnterCriticalSection(&record.serviceLock);
  if (record.service == service) record.service = nullptr;
  LeaveCriticalSection(&record.serviceLock);
  delete service;
#ifdef VQ_SERVICE_FAULT_HOOK
  TestCountObject(-1);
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
  service->Watchdog().TurnOn(2);
  // The board restarts when the watchdog runs out; until then this thread stays here, without
  // servicing it. An event nobody signals keeps it blocked without spinning.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    if (never != nullptr) WaitForSingleObject(never, INFINITE);
    else Sleep(INFINITE);
  }
}
