// Structured-exception guard: runs a routine so that a hardware fault on the calling thread
// (invalid access, misaligned data, illegal instruction, divide by zero, stack overflow) ends
// the routine and is reported as the exception code and the faulting instruction's address,
// on that thread alone; other threads and the process go on.
#pragma once

#include "vq/types.h"

#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu

typedef void (*VQGUARDED_ROUTINE)(void* context);

// Runs routine(context). TRUE when it returned normally; FALSE when a fault ended it, with
// *code and *address (when given) set to the exception code and the faulting address.
VQAPI BOOL VQRunGuarded(VQGUARDED_ROUTINE routine, void* context, DWORD* code, void** address);
