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

// Fault seam. The platform's own system calls (kinds "open", "read", "write", "rename",
// "unlink", "mkdir", "rmdir", "stat", "spawn", "clock") go through one table. VQFailSyscall
// makes the nth call of that kind from now on (1 = the next one) fail with errno value error;
// with everyLater, that call and every later one of the kind. nth 0 clears the kind. The plan
// also goes to the processes started afterwards, through the environment setting VQ_FAULTS
// ("write@3=28,open@1+=EACCES": kind, count, '+' for every later call, errno by number or
// name), where the count starts at that process's first call. FALSE for an unknown kind or
// a negative count.
VQAPI BOOL VQFailSyscall(const char* call, LONG nth, BOOL everyLater, int error);
// Clears every planned fault, here and for later children.
VQAPI void VQClearSyscallFaults(void);
