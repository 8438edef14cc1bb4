// Test-only calls of the platform layer: the clock drivers and the fault seam. Product code
// never includes this header.
#pragma once

#include "vq/types.h"

// Test control of the clocks. A driven clock stands still in real time; VQAdvanceClock moves
// it, and while the tick count is driven so do Sleep (by its length) and every timed wait that
// times out (to its deadline, after a real slice of about 2 ms), so long waits pass at once.
// VQDriveLocalTime fixes the local clock at a moment (the UTC clock follows with the host's
// zone offset); VQAdvanceClock moves a driven clock (and a driven tick count) by ms.
// The driven state is kept under the device root (<root>/.vqplatform/kernel.shm) when the
// root's folder exists, so the processes started on the same root see the same driven clocks
// and move them too; it names the driving process, and once that process has ended the
// clocks are real again for everyone. A process keeps driving the state of the root it began
// driving in until VQReleaseClock.
VQAPI void VQDriveLocalTime(const SYSTEMTIME* local);
VQAPI void VQDriveTickCount(DWORD tick);
VQAPI void VQAdvanceClock(DWORD ms);
// Back to the real clocks, for every process on the root.
VQAPI void VQReleaseClock(void);

// Fault seam. The platform's own system calls go through one table; each call counts under
// its kind: "open" (files and folders opened, searches included), "openwrite" (the opens that
// ask to write, create or truncate; they count as "open" too, so a plan on it stands for a
// read-only file system), "read", "write", "seek", "close" (the descriptor is released all the
// same), "sync", "truncate", "rename", "unlink", "mkdir", "rmdir", "stat" (stat, lstat, fstat),
// "lookup" (the name lookups of the device-path mapping), "spawn", "clock", "poll" (the waits of
// the platform's event loop), "socket" (socket, bind, listen, accept, connect of the local
// channels). C streams from
// VQOpenStream read, write, seek and close through the table as well.
// VQFailSyscall makes the nth call of that kind from now on (1 = the next one) fail with errno
// value error; with everyLater, that call and every later one of the kind. nth 0 clears the
// kind. The plan also goes to the processes started afterwards, through the environment
// setting VQ_FAULTS ("write@3=28,open@1+=EACCES": kind, count, '+' for every later call, errno
// by number or name, items separated by commas), where the count starts at that process's
// first call. FALSE for an unknown kind, a negative count or, with a count, an error below 1.
VQAPI BOOL VQFailSyscall(const char* call, LONG nth, BOOL everyLater, int error);
// Clears every planned fault, here and for later children.
VQAPI void VQClearSyscallFaults(void);

// Opens path as the platform's file calls resolve it (beneath the device root for a device
// path, and for any path inside the board), with open(2)'s flags and mode: the descriptor, or
// -1 with errno and the last error set. For the tests and the path fuzzer.
VQAPI int VQOpenInRoot(const char* path, int flags, int mode);
