// Events, mutexes and the wait for any of several objects.
//
// One wait core serves every waitable object: threads, processes (and their primary-thread
// handles), events and mutexes. Every time-out runs on the platform clock (vq/clock.h), so a
// test that drives the tick count drives the waits too: a timed wait that finds nothing
// signalled after a real slice of about 2 ms moves the driven clocks to its deadline and
// times out. Named objects are shared by every process on the same device root, as every
// process on the board shares them (at most 256 at a time per root); unnamed ones belong to
// the process that made them. Handle values are positive and below 2^31.
#pragma once

#include "vq/types.h"

#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_ABANDONED_0 0x00000080u
#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x00000002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_ALL_ACCESS 0x001F0001u

// Waits until one of count handles (1..MAXIMUM_WAIT_OBJECTS) is signalled: WAIT_OBJECT_0 + i
// for the lowest such i, WAIT_ABANDONED_0 + i for a mutex whose holder ended without releasing
// it (the caller now holds it), WAIT_TIMEOUT after milliseconds (INFINITE: no limit), or
// WAIT_FAILED with the last error (ERROR_INVALID_PARAMETER for a bad count or waitAll, which
// the board does not support; ERROR_INVALID_HANDLE for a handle that cannot be waited for).
// A signalled auto-reset event is reset, and a mutex taken, by the wait that reports it.
VQAPI DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                   DWORD milliseconds);

// A new event, or with a name that exists already, a handle of that event (its reset mode and
// state stay as they were; last error ERROR_ALREADY_EXISTS). Null with the last error on
// failure. Names are at most MAX_PATH - 1 characters.
VQAPI HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState,
                          LPCWSTR name);
// A handle of an existing named event; null with ERROR_FILE_NOT_FOUND when there is none.
VQAPI HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
VQAPI BOOL SetEvent(HANDLE event);
VQAPI BOOL ResetEvent(HANDLE event);

// A new mutex (held by the calling thread when initialOwner), or a handle of the existing one
// of that name (last error ERROR_ALREADY_EXISTS; initialOwner then is ignored). Re-entrant: the
// holder may take it again and releases it as often. A holder (thread or process) that ends
// without releasing it hands it to the next waiter with WAIT_ABANDONED_0, once.
VQAPI HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not hold the mutex.
VQAPI BOOL ReleaseMutex(HANDLE mutex);
