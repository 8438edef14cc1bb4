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
// same; folders closed after a search too), "sync", "truncate", "rename", "unlink", "mkdir",
// "rmdir", "stat" (stat, lstat, fstat, statfs, uname), "lookup" (the name lookups of the
// device-path mapping and of a program found by name), "readdir" (one entry of a folder),
// "watch" (the change watches of vq/filewatch.h, all their calls), "spawn" (a program
// started), "process" (waiting for a child, signalling it, watching it), "map" (memory maps),
// "lock" (flock), "poll" (the waits of the platform's event loop), "wait" (the other waits:
// poll, futex, nanosleep), "socket" (socket, bind, listen, accept, connect of the local
// channels), "clock", and "state": every call on the platform's own state
// under the device root (the shared kernel segment and the saved clock offset), whatever its
// own kind, so that this bookkeeping never shifts the counts of the other kinds. C streams from
// VQOpenStream read, write, seek and close through the table as well.
// VQFailSyscall makes the nth call of that kind from now on (1 = the next one) fail with errno
// value error; with everyLater, that call and every later one of the kind. nth 0 clears the
// kind (its items aimed at paths too). The plan also goes to the processes started
// afterwards, through the environment setting VQ_FAULTS, where the count starts at that
// process's first call. FALSE for an unknown kind, a negative count or, with a count, an
// error below 1. Only the test build's library has the seam: the installed library (and the
// package) ignores VQ_FAULTS, and there these calls return FALSE and do nothing.
//
// The plan's text (VQ_FAULTS, VQPlanSyscalls): items separated by commas, each
//   kind[:path]@n[+]=effect
// kind and n as above, "+" for that call and every later one; effect an errno by name or
// number (the call fails with it) or "short:N" (kinds read, write and state only: the call
// moves at most N bytes, N >= 1 for a write, 0 for a read being an early end of file).
// "write@3+=ENOSPC,open@2=EACCES" fails the third write and every later one and the second
// open. With a path the item counts only the calls on that file (a path, a name in a folder,
// or a descriptor, as /proc/self/fd names it; the folder part of a path given is resolved,
// and a relative path is taken from the current folder): "write:/r/Log/a.txt@1+=EIO" fails
// every write to that one file, while writes elsewhere work; a path ending in "*" is a
// prefix: "openwrite:/r/Log/*@1+=EROFS" makes one folder read-only. A rename counts for both
// its names. The path runs to the last '@' before the last '=', so it holds no ','.
// "write@1+=short:3" makes every write move at most 3 bytes. Each item counts on its own; a
// call that falls under several counts in each, and the first one due (in the plan's order,
// which VQ_FAULTS shows) decides. An item replaces the one of the same kind, path and effect
// class (error or short); at most 16 items. In VQ_FAULTS an item that does not parse is named
// on standard error and ignored.
// VQPlanSyscalls adds the plan's items to this process's plan (and to VQ_FAULTS for the
// children): TRUE, or FALSE with nothing changed when an item does not parse or the plan is
// full.
VQAPI BOOL VQFailSyscall(const char* call, LONG nth, BOOL everyLater, int error);
VQAPI BOOL VQPlanSyscalls(const char* plan);
// Clears every planned fault, here and for later children.
VQAPI void VQClearSyscallFaults(void);

// Opens path as the platform's file calls resolve it (beneath the device root for a device
// path, and for any path inside the board), with open(2)'s flags and mode: the descriptor, or
// -1 with errno and the last error set. For the tests and the path fuzzer.
VQAPI int VQOpenInRoot(const char* path, int flags, int mode);
