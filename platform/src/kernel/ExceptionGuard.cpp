// The structured-exception guard (vq/seh.h) on POSIX signals.
//
// The first guard installs one handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE and keeps the
// handlers that were there before. Each guard is a frame on a per-thread list with a
// sigsetjmp buffer; a fault raised by the processor on a thread with a frame is turned into
// an exception code and the faulting instruction's address and ends the routine through
// siglongjmp to its frame. Anything else (no frame on the thread, a signal sent by a process
// rather than raised by a fault) goes to the earlier handler, or gets the default action.
//
// The handler runs on an alternate signal stack, installed for every thread that runs a
// guard (unless the thread has one already), so that a stack overflow can be handled at all.
// An overflow is a SIGSEGV whose address lies at the low end of the thread's stack (in its
// lowest page or up to 64 KiB, or the guard size if larger, below it) raised while the stack
// pointer itself is down there: no higher than 64 KiB above the stack's lowest page. Another
// mapping may lie just below a thread's stack; a stray access to it from anywhere higher up
// the stack is an access violation.
//
// On x86 the handler's first instructions clear the alignment-check flag, which the kernel
// leaves as the interrupted code had it, before any compiled code runs.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "sys/Syscalls.h"
#include "vq/errors.h"
#include "vq/seh.h"

namespace {

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
  volatile DWORD code;
  void* volatile address;
};

// Read by the signal handler: plain data without initialiser or destructor, first touched by
// VQRunGuarded, so that reading it there runs no code of its own. (No initial-exec TLS model:
// that would keep the library from being loaded by dlopen.)
struct GuardThread {
  GuardFrame* top;
  // A SIGSEGV at an address in [overflowLow, overflowHigh) is a stack overflow; both 0 when
  // the thread's stack is not known.
  uintptr_t overflowLow;
  uintptr_t overflowHigh;
  // An overflow leaves the stack pointer below this.
  uintptr_t overflowPointer;
  bool prepared;
};
thread_local GuardThread t_guard;

// The alternate stack this library installed for the thread, released when the thread ends.
class CAltStack {
 public:
  ~CAltStack() {
    if (base_ == nullptr) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == Usable() && (current.ss_flags & SS_ONSTACK) == 0) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      vq::sys::Unmap(base_, size_);
    }
  }
  // Installs a stack when the thread has none.
  void Ensure() {
    stack_t current;
    if (base_ != nullptr || sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    long page = sysconf(_SC_PAGESIZE);
    size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    long minimum = sysconf(_SC_SIGSTKSZ);
    size_t usable = std::max<size_t>(minimum > 0 ? static_cast<size_t>(minimum) * 4 : 0, 64 * 1024);
    usable = (usable + pageSize - 1) / pageSize * pageSize;
    // One inaccessible page below, so that an overflow of the handler's own stack is caught.
    void* base = vq::sys::Map(nullptr, usable + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    vq::sys::Protect(base, pageSize, PROT_NONE);
    base_ = base;
    size_ = usable + pageSize;
    guard_ = pageSize;
    stack_t alt{};
    alt.ss_sp = Usable();
    alt.ss_size = usable;
    if (sigaltstack(&alt, nullptr) != 0) {
      vq::sys::Unmap(base_, size_);
      base_ = nullptr;
    }
  }

 private:
  void* Usable() const { return static_cast<char*>(base_) + guard_; }
  void* base_ = nullptr;
  size_t size_ = 0;
  size_t guard_ = 0;
};
thread_local CAltStack t_altStack;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
std::once_flag g_installed;

int SignalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// The interrupted code's stack pointer; 0 where the machine's context is not known here.
uintptr_t StackPointer(const void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
  return 0;
#endif
}

bool IsStackOverflow(const siginfo_t* info, const void* context) {
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address < t_guard.overflowLow || address >= t_guard.overflowHigh) return false;
  return context == nullptr || StackPointer(context) < t_guard.overflowPointer;
}

DWORD CodeOf(int sig, const siginfo_t* info, const void* context) {
  switch (sig) {
    case SIGSEGV:
      return IsStackOverflow(info, context) ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:
      return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return 0xC0000095u;  // integer overflow
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return 0xC0000091u;  // floating overflow
        case FPE_FLTUND: return 0xC0000093u;  // floating underflow
        case FPE_FLTRES: return 0xC000008Fu;  // floating inexact result
        case FPE_FLTSUB: return 0xC000008Cu;  // array bounds exceeded
        default: return 0xC0000090u;          // floating invalid operation
      }
    default:
      return EXCEPTION_ACCESS_VIOLATION;
  }
}

void* InstructionAddress(const siginfo_t* info, const void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  (void)info;
#if defined(__x86_64__)
  return reinterpret_cast<void*>(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]));
#elif defined(__i386__)
  return reinterpret_cast<void*>(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]));
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(static_cast<uintptr_t>(uc->uc_mcontext.pc));
#else
  (void)uc;
  return info->si_addr;
#endif
}

// A fault that is not ours: what would have happened without the guard.
void Chain(int sig, siginfo_t* info, void* context) {
  int index = SignalIndex(sig);
  const struct sigaction& previous = g_previous[index < 0 ? 0 : index];
  bool fromFault = info != nullptr && info->si_code > 0;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN && !fromFault) return;
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // A fault cannot be ignored: the kernel ends the process either way. With the default
    // action back in place the faulting instruction runs again on return and ends the
    // process as it would have; a sent signal is sent again.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    if (!fromFault) raise(sig);
    return;
  }
  previous.sa_handler(sig);
}

}  // namespace

extern "C" __attribute__((visibility("hidden"))) void VQGuardSignalHandler(int sig, siginfo_t* info, void* context) {
  GuardFrame* frame = t_guard.top;
  if (frame != nullptr && info != nullptr && info->si_code > 0) {
    frame->code = CodeOf(sig, info, context);
    frame->address = InstructionAddress(info, context);
    siglongjmp(frame->jump, 1);
  }
  Chain(sig, info, context);
}

#if defined(__x86_64__)
// The kernel's entry into the handler: clear the alignment-check flag, then the handler.
extern "C" void VQGuardSignalEntry(int, siginfo_t*, void*);
asm(R"(
  .text
  .p2align 4
  .type VQGuardSignalEntry, @function
VQGuardSignalEntry:
  .cfi_startproc
  endbr64
  pushfq
  .cfi_adjust_cfa_offset 8
  andq $~0x40000, (%rsp)
  popfq
  .cfi_adjust_cfa_offset -8
  jmp VQGuardSignalHandler
  .cfi_endproc
  .size VQGuardSignalEntry, .-VQGuardSignalEntry
)");

namespace {
constexpr uint64_t kAlignmentCheck = 1u << 18;

// Below the stack pointer lies the red zone that compiled code may use: step over it before
// pushing the flags.
uint64_t Flags() {
  uint64_t flags;
  asm volatile("subq $128, %%rsp\n\tpushfq\n\tpopq %0\n\taddq $128, %%rsp" : "=r"(flags) : : "memory");
  return flags;
}
void SetFlags(uint64_t flags) {
  asm volatile("subq $128, %%rsp\n\tpushq %0\n\tpopfq\n\taddq $128, %%rsp" : : "r"(flags) : "memory", "cc");
}
bool AlignmentTrapOn() { return (Flags() & kAlignmentCheck) != 0; }
void SetAlignmentTrap(bool on) {
  uint64_t flags = Flags();
  SetFlags(on ? flags | kAlignmentCheck : flags & ~kAlignmentCheck);
}
constexpr bool kHasAlignmentTrap = true;
}  // namespace
#define VQ_GUARD_ENTRY VQGuardSignalEntry
#else
namespace {
bool AlignmentTrapOn() { return false; }
void SetAlignmentTrap(bool) {}
constexpr bool kHasAlignmentTrap = false;
}  // namespace
#define VQ_GUARD_ENTRY VQGuardSignalHandler
#endif

namespace {

void InstallHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = VQ_GUARD_ENTRY;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &g_previous[i]);
  }
}

// Once per thread: the stack bounds for telling an overflow, and the alternate stack.
void PrepareThread() {
  GuardThread& t = t_guard;
  if (t.prepared) return;
  t.prepared = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* lowest = nullptr;
    size_t size = 0, guard = 0;
    if (pthread_attr_getstack(&attr, &lowest, &size) == 0 && lowest != nullptr) {
      pthread_attr_getguardsize(&attr, &guard);
      long page = sysconf(_SC_PAGESIZE);
      uintptr_t low = reinterpret_cast<uintptr_t>(lowest);
      uintptr_t slack = std::max<size_t>(guard, 64 * 1024);
      t.overflowLow = low > slack ? low - slack : 0;
      t.overflowHigh = low + static_cast<uintptr_t>(page > 0 ? page : 4096);
      t.overflowPointer = t.overflowHigh + 64 * 1024;
    }
    pthread_attr_destroy(&attr);
  }
  t_altStack.Ensure();
}

// The frame is taken off the thread's list however the guard is left.
struct FrameScope {
  GuardFrame& frame;
  ~FrameScope() {
    t_guard.top = frame.outer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
};

}  // namespace

BOOL VQRunGuarded(VQGUARDED_ROUTINE routine, void* context, DWORD* code, void** address) {
  if (routine == nullptr) {
    if (code != nullptr) *code = EXCEPTION_ACCESS_VIOLATION;
    if (address != nullptr) *address = nullptr;
    return FALSE;
  }
  std::call_once(g_installed, InstallHandlers);
  PrepareThread();

  fenv_t environment;
  fegetenv(&environment);
  const int traps = fegetexcept();
  fexcept_t divideFlag;
  fegetexceptflag(&divideFlag, FE_DIVBYZERO);
  const bool alignmentTrap = AlignmentTrapOn();

  GuardFrame frame;
  frame.outer = t_guard.top;
  frame.code = 0;
  frame.address = nullptr;
  FrameScope scope{frame};
  if (sigsetjmp(frame.jump, 1) == 0) {
    feclearexcept(FE_DIVBYZERO);
    feenableexcept(FE_DIVBYZERO);
    t_guard.top = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    routine(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard.top = frame.outer;
    SetAlignmentTrap(alignmentTrap);
    // The routine's own floating-point settings stay; the trap and the flag are as before.
    if ((traps & FE_DIVBYZERO) == 0) fedisableexcept(FE_DIVBYZERO);
    if (fetestexcept(FE_DIVBYZERO) == 0) fesetexceptflag(&divideFlag, FE_DIVBYZERO);
    return TRUE;
  }
  // Here from the signal handler: its floating-point state is the kernel's fresh one, and the
  // routine's was abandoned with it. Back to the state at entry.
  t_guard.top = frame.outer;
  SetAlignmentTrap(alignmentTrap);
  fesetenv(&environment);
  if (code != nullptr) *code = frame.code;
  if (address != nullptr) *address = frame.address;
  return FALSE;
}

BOOL VQSetAlignmentTrap(BOOL on) {
  if (!kHasAlignmentTrap) return FALSE;
  SetAlignmentTrap(on != 0);
  return TRUE;
}
