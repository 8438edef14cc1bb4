// Routines that fault on purpose, for the exception-guard tests. Each fault is one machine
// instruction written in assembly, so that no optimiser can remove or move it, and the
// routine records that instruction's address in its context before it runs it.
#pragma once

#include <cstdint>
#include <sys/mman.h>

#include <windows.h>
#include "vq/seh.h"

namespace vqtest {

struct FaultContext {
  void* site = nullptr;       // the faulting instruction, recorded just before it runs
  void* forbidden = nullptr;  // a page that may not be touched (InvalidAccess)
  int depth = 0;              // reached by StackOverflow
};

// A page mapped without any access, for invalid accesses.
inline void* ForbiddenPage() {
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page;
}

#if defined(__x86_64__)
#define VQ_FAULT_SITE(out) "leaq 1f(%%rip), %%rax\n\tmovq %%rax, " out "\n"

inline void InvalidAccess(void* context) {
  auto* c = static_cast<FaultContext*>(context);
  void* target = c->forbidden != nullptr ? c->forbidden : ForbiddenPage();
  asm volatile(VQ_FAULT_SITE("%0") "1:\tmovl $1, (%1)" : "=m"(c->site) : "r"(target) : "rax", "memory");
}

inline void IllegalInstruction(void* context) {
  auto* c = static_cast<FaultContext*>(context);
  asm volatile(VQ_FAULT_SITE("%0") "1:\tud2" : "=m"(c->site) : : "rax", "memory");
}

inline void IntegerDivideByZero(void* context) {
  auto* c = static_cast<FaultContext*>(context);
  unsigned zero = 0;
  asm volatile(VQ_FAULT_SITE("%0") "xorl %%edx, %%edx\n\tmovl $1, %%eax\n1:\tdivl %1"
               : "=m"(c->site)
               : "r"(zero)
               : "rax", "rdx", "memory", "cc");
}

inline void FloatDivideByZero(void* context) {
  auto* c = static_cast<FaultContext*>(context);
  double one = 1.0, zero = 0.0;
  asm volatile(VQ_FAULT_SITE("%0") "1:\tdivsd %2, %1" : "=m"(c->site), "+x"(one) : "x"(zero) : "rax", "memory");
}

// Reads 4 bytes at an odd address with the alignment check on.
inline void MisalignedRead(void* context) {
  auto* c = static_cast<FaultContext*>(context);
  alignas(8) static char bytes[16];
  char* odd = bytes + 1;
  if (!VQSetAlignmentTrap(TRUE)) return;
  asm volatile(VQ_FAULT_SITE("%0") "1:\tmovl (%1), %%eax" : "=m"(c->site) : "r"(odd) : "rax", "memory");
}
#undef VQ_FAULT_SITE
#endif

// Recursion without end: frames of 1 KiB (less than a page, so that none steps over the
// stack's guard page) until the stack is used up. The depth limit only keeps the compiler
// from seeing an endless recursion.
inline volatile int g_depthLimit = 1 << 30;

[[gnu::noinline]] inline void Recurse(FaultContext* c, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  c->depth = depth;
  if (depth < g_depthLimit) Recurse(c, depth + 1);
  frame[1] = frame[0];
}

inline void StackOverflow(void* context) { Recurse(static_cast<FaultContext*>(context), 0); }

}  // namespace vqtest
