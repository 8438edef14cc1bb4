// Structured-exception guard: runs a routine so that a hardware fault on the calling thread
// (invalid access, misaligned data, illegal instruction, divide by zero, stack overflow) ends
// the routine and is reported as the exception code and the faulting instruction's address,
// on that thread alone; other threads and the process go on.
#pragma once

#include "vq/types.h"

#ifndef EXCEPTION_DATATYPE_MISALIGNMENT
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#endif
#ifndef EXCEPTION_ACCESS_VIOLATION
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#endif
#ifndef EXCEPTION_ILLEGAL_INSTRUCTION
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#endif
#ifndef EXCEPTION_FLT_DIVIDE_BY_ZERO
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#endif
#ifndef EXCEPTION_INT_DIVIDE_BY_ZERO
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#endif
#ifndef EXCEPTION_STACK_OVERFLOW
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#endif

typedef void (*VQGUARDED_ROUTINE)(void* context);

// Runs routine(context). TRUE when it returned normally; FALSE when a fault ended it, with
// *code and *address (when given) set to the exception code and the faulting instruction's
// address. A null routine counts as a call to address 0: an access violation there.
//
// What the guard turns into which code:
//   invalid access (SIGSEGV, SIGBUS)                        EXCEPTION_ACCESS_VIOLATION
//   stack overflow (SIGSEGV at the thread's stack guard)    EXCEPTION_STACK_OVERFLOW
//   misaligned data (SIGBUS BUS_ADRALN)                     EXCEPTION_DATATYPE_MISALIGNMENT
//   illegal instruction (SIGILL)                            EXCEPTION_ILLEGAL_INSTRUCTION
//   integer divide by zero (SIGFPE FPE_INTDIV)              EXCEPTION_INT_DIVIDE_BY_ZERO
//   floating divide by zero (SIGFPE FPE_FLTDIV)             EXCEPTION_FLT_DIVIDE_BY_ZERO
// The floating divide-by-zero trap is on inside the guard (as an unmasked exception), so a
// routine that divides by zero on purpose, or calls a function that does (log(0)), faults.
// The processor traps misaligned data only where it is made to (VQSetAlignmentTrap); where it
// is not, a misaligned access simply works and nothing is reported.
// The guard handles faults of the calling thread only; a fault outside every guard, or a
// fault signal sent by another process, goes to the handler that was in place before the
// first guard (or the default action: the process ends). The floating-point environment and
// the alignment trap are as at entry again when the guard returns. Guards nest.
VQAPI BOOL VQRunGuarded(VQGUARDED_ROUTINE routine, void* context, DWORD* code, void** address);

// Turns the processor's alignment check on or off for the calling thread (x86: the AC flag),
// so that a misaligned access traps and a guard reports EXCEPTION_DATATYPE_MISALIGNMENT.
// FALSE, and nothing changes, where the processor has no such check for user code. While it
// is on every misaligned access of the thread traps, the C library's own included (printf and
// memcpy do them), so it suits only short stretches of code that call no library function;
// no guard turns it on by itself for that reason.
VQAPI BOOL VQSetAlignmentTrap(BOOL on);
