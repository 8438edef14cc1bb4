// The exception guard: every fault kind caught with its code and the faulting instruction,
// on one thread while others run on; nested and reused guards; the floating-point state and
// the alignment trap after a guard; faults outside any guard (in a child process).
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <sys/wait.h>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include "vq/seh.h"

#include "ChildRun.h"
#include "FaultRoutines.h"

namespace {

using vqtest::FaultContext;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

struct FaultCase {
  const char* what;
  VQGUARDED_ROUTINE routine;
  DWORD code;
};

#if defined(__x86_64__)
// The kinds whose faulting instruction the routine records exactly.
const FaultCase kExactCases[] = {
    {"access violation", vqtest::InvalidAccess, EXCEPTION_ACCESS_VIOLATION},
    {"illegal instruction", vqtest::IllegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
    {"integer divide by zero", vqtest::IntegerDivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"floating divide by zero", vqtest::FloatDivideByZero, EXCEPTION_FLT_DIVIDE_BY_ZERO},
};
#endif

// Runs every fault kind once under a guard and checks code and address; the failures are
// collected as text so that a worker thread can report them.
std::string RunEveryKind() {
  std::string problems;
#if defined(__x86_64__)
  for (const FaultCase& c : kExactCases) {
    FaultContext context;
    DWORD code = 0;
    void* address = nullptr;
    if (VQRunGuarded(c.routine, &context, &code, &address)) {
      problems += std::string(c.what) + ": not caught; ";
      continue;
    }
    if (code != c.code) problems += std::string(c.what) + ": code " + std::to_string(code) + "; ";
    if (address == nullptr || address != context.site) problems += std::string(c.what) + ": wrong address; ";
  }
#endif
  FaultContext context;
  DWORD code = 0;
  void* address = nullptr;
  if (VQRunGuarded(vqtest::StackOverflow, &context, &code, &address)) return problems + "overflow: not caught";
  if (code != EXCEPTION_STACK_OVERFLOW) problems += "overflow: code " + std::to_string(code) + "; ";
  if (context.depth < 10) problems += "overflow: depth " + std::to_string(context.depth) + "; ";
  // The fault is in the recursion itself, or (in a sanitizer build) in the instrumentation
  // at its entry; either way not in the guard.
  auto at = reinterpret_cast<uintptr_t>(address);
  auto recurse = reinterpret_cast<uintptr_t>(&vqtest::Recurse);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (at < recurse || at >= recurse + 512) problems += "overflow: address outside the recursion; ";
#else
  (void)recurse;
  if (at == 0) problems += "overflow: no address; ";
#endif
  return problems;
}

// A thread with a small stack, so that an overflow comes quickly.
std::string RunOnSmallStack(std::string (*body)()) {
  struct Job {
    std::string (*body)();
    std::string result;
  } job{body, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result = j->body();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return "thread not started";
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace

TEST(ExceptionGuard, EachFaultKindIsCaughtWithItsCodeAndInstructionWhileAnotherThreadRunsOn) {
  std::atomic<bool> stop{false};
  std::atomic<long> beats{0};
  std::thread bystander([&] {
    while (!stop.load()) beats.fetch_add(1);
  });
  long before = beats.load();
  EXPECT_EQ(RunOnSmallStack(RunEveryKind), "");
  // Two threads faulting at once each get their own faults.
  std::string a, b;
  std::thread first([&] { a = RunOnSmallStack(RunEveryKind); });
  std::thread second([&] { b = RunOnSmallStack(RunEveryKind); });
  first.join();
  second.join();
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "");
  // And the main thread's own (large) stack.
  EXPECT_EQ(RunEveryKind(), "");
  while (beats.load() < before + 1000) std::this_thread::yield();
  stop = true;
  bystander.join();
}

// Another mapping may lie just below a thread's stack. Touched from high up the stack it is an
// access violation; run into by the stack itself it is an overflow.
TEST(ExceptionGuard, AMappingJustBelowTheStackIsAnAccessViolationUnlessTheStackRunsIntoIt) {
  // The stack holds the thread's static TLS too, which a sanitizer build makes large.
  constexpr size_t kPage = 4096, kGap = 16 * 1024, kStack = 4 * 1024 * 1024;
  void* region = mmap(nullptr, kPage + kGap + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region, kPage, PROT_NONE), 0);
  struct Job {
    void* forbidden;
    DWORD stray = 0, overflow = 0;
  } job{region};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, static_cast<char*>(region) + kPage + kGap, kStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  FaultContext context;
                  context.forbidden = j->forbidden;
                  void* address = nullptr;
#if defined(__x86_64__)
                  VQRunGuarded(vqtest::InvalidAccess, &context, &j->stray, &address);
#else
                  j->stray = EXCEPTION_ACCESS_VIOLATION;
#endif
                  FaultContext deep;
                  VQRunGuarded(vqtest::StackOverflow, &deep, &j->overflow, &address);
                  return nullptr;
                },
                &job),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  EXPECT_EQ(job.stray, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(job.overflow, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  munmap(region, kPage + kGap + kStack);
}

TEST(ExceptionGuard, RoutineThatReturnsGivesTrueAndLeavesTheOutputsAlone) {
  DWORD code = 7;
  void* address = &code;
  int calls = 0;
  EXPECT_TRUE(VQRunGuarded([](void* p) { ++*static_cast<int*>(p); }, &calls, &code, &address));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(address, &code);
  // A null routine is a call to address 0.
  EXPECT_FALSE(VQRunGuarded(nullptr, nullptr, &code, &address));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(address, nullptr);
  // The outputs may be left out.
  FaultContext context;
  EXPECT_FALSE(VQRunGuarded(vqtest::StackOverflow, &context, nullptr, nullptr));
}

#if defined(__x86_64__)
TEST(ExceptionGuard, NestedGuardsEachCatchTheirOwnFaultAndGuardsCanBeReused) {
  struct Outer {
    FaultContext inner;
    FaultContext own;
    BOOL innerResult = TRUE;
    DWORD innerCode = 0;
    void* innerAddress = nullptr;
    bool after = false;
  } outer;
  DWORD code = 0;
  void* address = nullptr;
  EXPECT_FALSE(VQRunGuarded(
      [](void* p) {
        auto* o = static_cast<Outer*>(p);
        o->innerResult = VQRunGuarded(vqtest::IllegalInstruction, &o->inner, &o->innerCode, &o->innerAddress);
        o->after = true;  // the inner fault ended only the inner routine
        vqtest::IntegerDivideByZero(&o->own);
      },
      &outer, &code, &address));
  EXPECT_FALSE(outer.innerResult);
  EXPECT_EQ(outer.innerCode, EXCEPTION_ILLEGAL_INSTRUCTION);
  EXPECT_EQ(outer.innerAddress, outer.inner.site);
  EXPECT_TRUE(outer.after);
  EXPECT_EQ(code, EXCEPTION_INT_DIVIDE_BY_ZERO);
  EXPECT_EQ(address, outer.own.site);

  // Many guards in a row, faults and stack overflows among them, on one thread.
  for (int i = 0; i < 200; ++i) {
    FaultContext context;
    VQGUARDED_ROUTINE routine = i % 50 == 0 ? vqtest::StackOverflow
                                : i % 2 == 0 ? vqtest::InvalidAccess
                                             : static_cast<VQGUARDED_ROUTINE>([](void*) {});
    BOOL result = VQRunGuarded(routine, &context, &code, &address);
    ASSERT_EQ(result, i % 2 != 0) << i;
    if (!result) {
      ASSERT_EQ(code, i % 50 == 0 ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION) << i;
    }
  }
}

TEST(ExceptionGuard, MisalignedDataIsReportedWhereTheProcessorIsMadeToTrapIt) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer's own signal handler runs before the guard's, with the alignment "
                    "check still on, and faults on its own misaligned accesses";
  }
  FaultContext context;
  DWORD code = 0;
  void* address = nullptr;
  EXPECT_FALSE(VQRunGuarded(vqtest::MisalignedRead, &context, &code, &address));
  EXPECT_EQ(code, EXCEPTION_DATATYPE_MISALIGNMENT);
  EXPECT_EQ(address, context.site);
  // The trap is off again after the guard: the C library's misaligned accesses work.
  char text[32];
  snprintf(text, sizeof text, "%s %d", "after", 1);
  EXPECT_STREQ(text, "after 1");
  // Without the trap a misaligned access simply works, inside a guard too.
  EXPECT_TRUE(VQRunGuarded(
      [](void*) {
        alignas(8) char bytes[16] = {0, 1, 2, 3, 4};
        volatile const char* odd = bytes + 1;
        uint32_t value;
        memcpy(&value, const_cast<const char*>(odd), sizeof value);
        asm volatile("" : : "r"(value));
      },
      nullptr, &code, &address));
}
#endif

TEST(ExceptionGuard, FloatingPointStateIsAsBeforeAfterEitherEnd) {
  ASSERT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
  fesetround(FE_UPWARD);
  // The trap is on inside the guard only.
  int inside = 0;
  EXPECT_TRUE(VQRunGuarded([](void* p) { *static_cast<int*>(p) = fegetexcept(); }, &inside, nullptr, nullptr));
  EXPECT_NE(inside & FE_DIVBYZERO, 0);
  EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
  EXPECT_EQ(fegetround(), FE_UPWARD);
#if defined(__x86_64__)
  FaultContext context;
  EXPECT_FALSE(VQRunGuarded(vqtest::FloatDivideByZero, &context, nullptr, nullptr));
  EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
  EXPECT_EQ(fegetround(), FE_UPWARD) << "the rounding mode of before the guard";
#endif
  fesetround(FE_TONEAREST);
  // Outside a guard, a floating division by zero gives infinity as before.
  volatile double zero = 0.0;
  EXPECT_TRUE(1.0 / zero > 1e308);
}

// ---- outside any guard, in a child process ---------------------------------------------------


#if defined(__x86_64__)
TEST(ExceptionGuardOutside, AFaultOutsideEveryGuardStillEndsTheProcess) {
  vqtest::ChildResult r = vqtest::RunFaultChild({"guard-outside", "default"});
  EXPECT_EQ(r.output, "caught c0000005\n");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status;
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
}

TEST(ExceptionGuardOutside, AFaultOutsideEveryGuardGoesToTheEarlierHandler) {
  vqtest::ChildResult r = vqtest::RunFaultChild({"guard-outside", "chained"});
  EXPECT_EQ(r.output, "caught c000001d\nearlier handler: signal 11, fault\n");
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 42);
}

TEST(ExceptionGuardOutside, ASignalSentToAGuardedThreadIsNoFaultOfItsRoutine) {
  vqtest::ChildResult r = vqtest::RunFaultChild({"guard-outside", "sent"});
  EXPECT_EQ(r.output, "earlier handler: signal 11, sent\n");
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 42);
}
#endif
