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

VQAPI HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                          LPVOID parameter, DWORD flags, LPDWORD threadId);
VQAPI BOOL SetThreadPriority(HANDLE thread, int priority);
VQAPI int GetThreadPriority(HANDLE thread);
VQAPI BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
VQAPI DWORD GetCurrentThreadId(void);
// Waits for a thread or process handle to end. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
VQAPI DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
VQAPI BOOL CloseHandle(HANDLE object);
VQAPI void Sleep(DWORD milliseconds);

// Re-entrant lock. The platform object behind it is allocated by InitializeCriticalSection.
struct CRITICAL_SECTION {
  void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

VQAPI void InitializeCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void DeleteCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void EnterCriticalSection(LPCRITICAL_SECTION cs);
VQAPI void LeaveCriticalSection(LPCRITICAL_SECTION cs);
