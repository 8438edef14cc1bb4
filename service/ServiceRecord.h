// ServiceRecord: the one record per process behind the service's entry points. Its address is
// the device context that VQL_Init hands the host and the parameter of the service thread.
//
// Start and stop run under the record's lock, so they never overlap. What the service thread
// and the host's threads share (the service pointer, the thread's phase and the requests
// handed over between them) is guarded by a second, short lock: a stop reads the pointer and
// sets the object's stop flag under it, and the service thread takes the pointer out of the
// record under it before it destroys the object, so a stop never touches a destroyed object
// and never waits for the thread while holding it.
//
// One service thread at a time builds, runs and destroys the service objects, one after the
// other, so there are never two objects at once. A stop that outlives its wait (a long pass)
// leaves that thread finishing its pass; a start that comes meanwhile is handed to the same
// thread, which builds the new object as soon as the old one is destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

class CLogService;

// Where the service thread is, as the host's threads see it (under serviceLock).
enum class ServicePhase : int32_t {
  kNone,      // no service thread, or one that has destroyed its last object and only returns
  kBuilding,  // the thread is building an object
  kOwned,     // the record holds the thread's live object
  kReleased,  // a stop took the object out of the record; the thread finishes its pass with it
  kCrashed,   // the main loop faulted: the thread waits for the watchdog and never returns
};

struct ServiceRecord {
  DWORD threadId = 0;
  HANDLE thread = nullptr;        // the service thread; 0 before the first start
  CRITICAL_SECTION lock{};        // serialises start and stop
  // 1 while the service counts as started; read by the status code without a lock, written
  // under serviceLock.
  std::atomic<int32_t> started{0};
  CLogService* service = nullptr;  // the live service object, or none (under serviceLock)
  HANDLE module = nullptr;        // the library's module handle, from the load notification

  CRITICAL_SECTION serviceLock{};  // guards service, phase and the three requests below
  bool serviceLockReady = false;   // serviceLock initialised (by the first load; never deleted)
  ServicePhase phase = ServicePhase::kNone;
  // A stop that came while the thread was still building its object: the thread passes it on
  // to the object as soon as it exists.
  bool stopPending = false;
  // A start that came while the thread was still busy with an object a stop gave up on: the
  // thread builds a new object once that one is destroyed.
  bool startPending = false;
  // The object being built carries out such a start: started becomes 1 once it exists.
  bool startOnBuild = false;
};

// The record of this process.
ServiceRecord& TheServiceRecord();

// The record's address when a service thread is running afterwards (or will build the new
// object once the old one is gone), 0 with the last error otherwise: ERROR_NOT_ENOUGH_MEMORY
// when the object could not be built, ERROR_GEN_FAILURE when the service crashed and waits for
// the board's restart, or the error of the thread's creation.
DWORD_PTR StartServiceThread();
void StopServiceThread();
// Stop and start under one hold of the lock, so that no other start or stop comes between.
DWORD_PTR RefreshServiceThread();
// True while a service thread has an object to build, run or destroy.
bool ServiceThreadRuns();
DWORD ServiceThread(LPVOID parameter);
// Runs the object's main loop inside the crash guard; after a fault, logs it, arms the
// watchdog and never returns.
void GuardedRun(CLogService* service);
