// The fault guard on Windows: a vectored exception handler that ends the innermost guarded
// routine of the faulting thread and reports the exception code and address. Faults outside
// every guard go on to the next handler (in the end the system's, which ends the process).
// No processor alignment check for user code is offered: VQSetAlignmentTrap is FALSE here.
#include <csetjmp>

#include "vq/seh.h"

namespace {

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp's buffer
  GuardFrame* outer;
  DWORD code;
  void* address;
};

thread_local GuardFrame* t_innermost = nullptr;

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  GuardFrame* frame = t_innermost;
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_IN_PAGE_ERROR:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  frame->code = code == EXCEPTION_IN_PAGE_ERROR ? EXCEPTION_ACCESS_VIOLATION : code;
  frame->address = info->ExceptionRecord->ExceptionAddress;
  __builtin_longjmp(frame->jump, 1);
}

void InstallOnce() {
  static PVOID handler = AddVectoredExceptionHandler(1, GuardHandler);
  (void)handler;
}

}  // namespace

BOOL VQRunGuarded(VQGUARDED_ROUTINE routine, void* context, DWORD* code, void** address) {
  InstallOnce();
  GuardFrame frame{};
  frame.outer = t_innermost;
  if (__builtin_setjmp(frame.jump) == 0) {
    t_innermost = &frame;
    if (routine == nullptr) {
      frame.code = EXCEPTION_ACCESS_VIOLATION;
      frame.address = nullptr;
    } else {
      routine(context);
      t_innermost = frame.outer;
      return TRUE;
    }
  }
  t_innermost = frame.outer;
  if (code != nullptr) *code = frame.code;
  if (address != nullptr) *address = frame.address;
  return FALSE;
}

BOOL VQSetAlignmentTrap(BOOL) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
