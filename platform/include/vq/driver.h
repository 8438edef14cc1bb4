// The serving side of stream devices, for driver stand-ins (and tests that plug a driver in
// the same process). A driver serves one or more device names ("VQF1:", "LED1:"); every open,
// write, read and control code that a client makes through CreateFileW, WriteFile, ReadFile
// and DeviceIoControl reaches the driver's callbacks, inside VQDriverPoll, on the thread that
// polls. Each open is a client with its own number and its own queue of messages: a read
// takes the oldest queued message whole (cut to the reader's buffer), or returns 0 bytes at
// once when the queue is empty.
//
// All calls may be made from any thread; callbacks run with the driver's lock held, and may
// call the driver's other functions. Only the user that runs the driver may open its devices.
#pragma once

#include "vq/types.h"

struct VQDRIVER;

// A new open, as the driver's open callback sees it.
struct VQDRIVER_OPEN {
  DWORD device;     // index returned by VQDriverServe
  DWORD client;     // number of this open, never 0, unique in the driver's life
  DWORD access;     // GENERIC_READ / GENERIC_WRITE as the caller asked
  DWORD shareMode;  // the caller's share mode
  DWORD processId;  // the caller's process
};

// Callbacks; any may be null (then: every open admitted, writes taken and dropped, reads
// answered from the queue, control codes refused with ERROR_NOT_SUPPORTED). A callback that
// returns a DWORD returns 0 for success or the Win32 error the client's call fails with.
struct VQDRIVER_CALLBACKS {
  void* context;
  DWORD (*open)(void* context, const VQDRIVER_OPEN* open);
  void (*close)(void* context, DWORD device, DWORD client);
  DWORD (*write)(void* context, DWORD device, DWORD client, const BYTE* data, DWORD size);
  // Called before a read is answered from the queue, so the driver may fail the read or
  // queue something first.
  DWORD (*read)(void* context, DWORD device, DWORD client);
  // out holds what the caller passed in its output buffer; what the callback leaves there goes
  // back to the caller (also when it fails). *returned starts at 0.
  DWORD (*ioControl)(void* context, DWORD device, DWORD client, DWORD code, const BYTE* in, DWORD inSize,
                     BYTE* out, DWORD outSize, DWORD* returned);
};

// Serve flag: admit every open whatever its share mode (a device that several handles use at
// once). Without it an open with share mode 0 is refused while the device is open, and any
// open is refused while an open with share mode 0 holds it (ERROR_SHARING_VIOLATION).
#define VQ_DRIVER_SHARED 0x1u

// Largest message and control-code buffer a call carries (larger calls fail with
// ERROR_INVALID_PARAMETER).
#define VQ_DEVICE_MAX_MESSAGE 4096u

// A new driver with a copy of callbacks; null with the last error when out of memory.
VQAPI VQDRIVER* VQDriverCreate(const VQDRIVER_CALLBACKS* callbacks);
// Starts serving a device name on the current device root. Returns the device index (0, 1, ...
// in the order served), or -1 with the last error: ERROR_INVALID_NAME for a name that is not
// a device name, ERROR_ALREADY_EXISTS when another driver serves it.
VQAPI int VQDriverServe(VQDRIVER* driver, LPCWSTR deviceName, DWORD flags);
// Waits at most milliseconds (real time; INFINITE: without a limit) for requests and serves
// what has arrived. The wait costs nothing while no client calls: a driver that needs no timer
// passes INFINITE and sleeps until a call or VQDriverWake. FALSE with the last error when the
// wait itself fails; TRUE otherwise (also when a signal or VQDriverWake ended it early).
VQAPI BOOL VQDriverPoll(VQDRIVER* driver, DWORD milliseconds);
// Ends the VQDriverPoll that waits now, or else the next one, at once (serving what has
// arrived). Safe from any thread and from a signal handler: a stop signal's handler sets its
// flag and calls this, so that a driver sleeping without a time-out sees the flag at once.
VQAPI void VQDriverWake(VQDRIVER* driver);
// As VQDriverPoll, waiting until the platform's tick count (GetTickCount) reaches tick, for a
// driver's own timers that run on it (a tick already reached: no wait). While a test drives
// the tick count, which moves on by other processes' waits rather than by time, the wait is a
// real slice of at most 10 ms, after which the caller looks at its timers again.
VQAPI BOOL VQDriverPollUntilTick(VQDRIVER* driver, DWORD tick);
// Queues a message (at most VQ_DEVICE_MAX_MESSAGE bytes) for the client's reads. FALSE with
// ERROR_INVALID_HANDLE when the client is not open, ERROR_INVALID_PARAMETER when too long.
VQAPI BOOL VQDriverSend(VQDRIVER* driver, DWORD client, const void* data, DWORD size);
// Messages queued for the client (0 for a client that is not open).
VQAPI DWORD VQDriverPending(VQDRIVER* driver, DWORD client);
// Opens currently held on a device.
VQAPI DWORD VQDriverOpenCount(VQDRIVER* driver, DWORD device);
// Ties a named manual-reset event to the client's queue: created (or opened) now, signalled
// while a message is queued, reset when the queue is empty. A null name unties it. The driver
// keeps its handle until the client closes. FALSE with the last error.
VQAPI BOOL VQDriverSetDataEvent(VQDRIVER* driver, DWORD client, LPCWSTR eventName);
// Only inside the ioControl callback of that client, and only when it succeeds: the caller's
// platform opens the existing named event and writes the new handle's value (4 bytes, low
// byte first) into its output buffer at offset. FALSE with ERROR_INVALID_PARAMETER otherwise.
VQAPI BOOL VQDriverHandOutEvent(VQDRIVER* driver, DWORD client, LPCWSTR eventName, DWORD offset);
// Stops serving: every client's connection is closed, the device sockets removed.
VQAPI void VQDriverDestroy(VQDRIVER* driver);
