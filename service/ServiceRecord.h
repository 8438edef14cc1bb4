// ServiceRecord: the one record per process behind the service's entry points. Its address is
// the device context that VQL_Init hands the host and the parameter of the service thread.
//
// Start and stop run under the record's lock, so they never overlap. The service pointer is
// guarded by a second, short lock: a stop reads it and sets the object's stop flag under that
// lock, and the service thread takes the pointer out of the record under it before it destroys
// the object, so a stop never touches a destroyed object and never waits for the thread while
// holding it.
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

class CLogService;

struct ServiceRecord {
  DWORD threadId = 0;
  HANDLE thread = nullptr;        // the service thread; 0 before the first start
  CRITICAL_SECTION lock{};        // serialises start and stop
  std::atomic<int32_t> started{0};
  CLogService* service = nullptr;  // the live service object, or none (under serviceLock)
  HANDLE module = nullptr;        // the library's module handle, from the load notification

  CRITICAL_SECTION serviceLock{};  // guards service and stopPending
  // A stop that came while the thread was still building its object: the thread passes it on
  // to the object as soon as it exists.
  bool stopPending = false;
};

// The record of this process.
ServiceRecord& TheServiceRecord();

// The record's address when a service thread is running afterwards, 0 otherwise.
DWORD_PTR StartServiceThread();
void StopServiceThread();
// True while the record's service thread has not ended.
bool ServiceThreadRuns();
DWORD ServiceThread(LPVOID parameter);
// Runs the object's main loop inside the crash guard; after a fault, logs it, arms the
// watchdog and never returns.
void GuardedRun(CLogService* service);
