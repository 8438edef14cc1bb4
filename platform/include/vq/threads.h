// Threads, waits, critical sections and sleep.
#pragma once

#include "vq/types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Windows CE priority levels: 0 is the highest, 7 the lowest, 3 is normal.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define WAIT_OBJECT_0 0
#define WAIT_ABANDONED 0x80
#define WAIT_TIMEOUT 258
#define WAIT_FAILED 0xFFFFFFFFu

// A waitable handle of a new thread, or null with the last error set. With CREATE_SUSPENDED
// the routine starts at ResumeThread. A stackSize below the host's default is not honoured.
VQAPI HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                          LPVOID parameter, DWORD flags, LPDWORD threadId);
// Lets a suspended thread run; the previous suspend count (0 or 1), 0xFFFFFFFF on failure.
VQAPI DWORD ResumeThread(HANDLE thread);
// Levels 0..7 (ERROR_INVALID_PARAMETER otherwise). On the host a level becomes the thread's
// nice value, relative to the one it started with: 0:-15 1:-10 2:-5 3:0 4:+5 5:+10 6:+15
// 7:+19. Lowering always works; raising needs privileges, and without them only the level is
// recorded. GetThreadPriority reports the level last set (THREAD_PRIORITY_ERROR_RETURN for a
// bad handle).
VQAPI BOOL SetThreadPriority(HANDLE thread, int priority);
VQAPI int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE (259) while the thread runs, then the routine's result. A process's thread
// handle reports the process's exit code.
VQAPI BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
VQAPI DWORD GetCurrentThreadId(void);
// WaitForMultipleObjects (vq/sync.h) for one handle: a thread or process (signalled once
// ended), an event or a mutex. WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT or WAIT_FAILED
// (ERROR_INVALID_HANDLE for a closed handle or one that cannot be waited for).
VQAPI DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
VQAPI BOOL CloseHandle(HANDLE object);
// On the platform clock: while the tick count is driven (vq/testing.h) it moves the driven
// clocks on by milliseconds and returns after a real slice of 1 ms; otherwise real time.
// 0 yields, INFINITE never returns.
VQAPI void Sleep(DWORD milliseconds);

// Re-entrant lock. The platform object behind it is allocated by InitializeCriticalSection
// and freed by DeleteCriticalSection; a section whose impl is null (zeroed or deleted) does
// nothing.
struct CRITICAL_SECTION {
  void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

VQAPI void InitializeCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void DeleteCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void EnterCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void LeaveCriticalSection(LPCRITICAL_SECTION cs);
