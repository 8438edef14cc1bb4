/*
 * Exercises the Win32 thread, handle and last-error calls, with getpriority as a second view of
 * thread priorities. Several tests park a thread at a gate on their own stack: the routine
 * publishes its id, reports that it runs, then polls until the test opens the gate, which gives
 * the test a live thread to inspect. The handle tests use a routine that hands its parameter back
 * as the exit code, so a code can be traced to its thread. A gate has to outlive the routine using
 * it, so tests wait for the thread or for the gate's last flag before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>

#include <windows.h>

namespace {

// Handshake between a test and its thread. The fields are atomic because both sides poll them
// without a lock.
struct Gate {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<DWORD> id{0};
  std::atomic<bool> leaving{false};  // the routine's last touch of the gate
};

DWORD WaitAtGate(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  // Stored before started is set, so a test that has seen started can rely on id.
  gate->id = GetCurrentThreadId();
  gate->started = true;
  while (!gate->release) Sleep(1);
  gate->leaving = true;
  // An arbitrary code that differs from STILL_ACTIVE, so a finished thread can be told from a
  // running one.
  return 42;
}

// The pointer carries a plain number and is never dereferenced: passing 7 gives exit code 7.
DWORD ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Nice value of one thread, taking the Win32 thread id as the id the kernel knows. Since -1 is a
// valid nice value, failure can be told only by errno, which is why it is cleared first. 1000 lies
// outside the nice range and makes a failed lookup stand out in a comparison.
int NiceOf(DWORD tid) {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 1000;
}

}  // namespace

TEST(Threads, ExitCodeIsStillActiveUntilTheRoutineReturnsAndWaitsTimeOut) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(thread, INVALID_HANDLE_VALUE);
  while (!gate.started) Sleep(1);
  EXPECT_EQ(id, gate.id.load());
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(thread, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  // Five milliseconds of slack for the tick clock's granularity. The unsigned difference stays
  // right even if the counter wraps between the two readings.
  EXPECT_GE(GetTickCount() - before, 95u);

  gate.release = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, SuspendedThreadStartsAtResume) {
  Gate gate;
  // Opened in advance, so once resumed the routine runs straight to its end and the suspension is
  // the one thing holding it back.
  gate.release = true;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  Sleep(30);
  EXPECT_FALSE(gate.started);
  // The result is the suspend count before the call: 1 for a thread created suspended, and 0
  // below, where nothing is left to resume.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(gate.started);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(Threads, ClosingTheHandleEarlyLeavesTheThreadRunning) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // With the handle gone the test can no longer wait on the thread, so from here it follows
  // progress through the gate's flags.
  EXPECT_TRUE(CloseHandle(thread));
  while (!gate.started) Sleep(1);
  gate.release = true;  // the thread finishes on its own; nothing dangles (sanitizer builds)
  // The gate lives on this stack: wait until the routine is done with it.
  while (!gate.leaving) Sleep(1);
  Sleep(20);
}

TEST(Threads, PriorityLevelsBecomeNiceValuesAndAreReported) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  while (!gate.started) Sleep(1);
  // Taken before any change, because the test process may itself run at a nice value other than 0.
  int base = NiceOf(id);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);

  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  // Nice values end at 19: a base of 0 gives 10, while a base of 12 would give 22 and is capped to
  // 19.
  EXPECT_EQ(NiceOf(id), base + 10 > 19 ? 19 : base + 10);
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_IDLE));
  EXPECT_EQ(NiceOf(id), 19);
  EXPECT_EQ(NiceOf(GetCurrentThreadId()), base) << "only the one thread moves";

  // Raising may be refused by the host; the level is recorded either way.
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);

  SetLastError(0);
  // 8 and -1 are both refused, and a refused call must leave the recorded level as it was, which
  // the last check confirms.
  EXPECT_FALSE(SetThreadPriority(thread, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetThreadPriority(thread, -1));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);

  gate.release = true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(Threads, PrioritySetWhileSuspendedIsAppliedAtStart) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  int base = NiceOf(id);
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  // Checked ahead of ResumeThread: the new nice value is expected while the thread is still
  // suspended. A base of 0 gives 5.
  EXPECT_EQ(NiceOf(id), base + 5 > 19 ? 19 : base + 5);
  ResumeThread(thread);
  gate.release = true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(Handles, ClosedStaleAndForeignHandlesAreRefusedEverywhere) {
  HANDLE first = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(7), 0, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(WaitForSingleObject(first, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(CloseHandle(first));
  // The slot is reused by the next handle; the old one must not reach the new thread.
  HANDLE second = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(8), 0, nullptr);
  ASSERT_NE(second, nullptr);

  int local = 0;
  // In order: a stale handle, null, the invalid marker, a made-up number, the address of a live
  // variable, and a value with bits set above the low 32. Handles have to be looked up rather than
  // followed as pointers, or these values could crash the call.
  HANDLE bad[] = {first, nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234),
                  reinterpret_cast<HANDLE>(&local), reinterpret_cast<HANDLE>(uintptr_t(0xFFFF) << 32 | 4)};
  for (HANDLE h : bad) {
    // A marker value: a refused call must not write to its output.
    DWORD code = 5;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(code, 5u);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetThreadPriority(h, 3));
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(ResumeThread(h), 0xFFFFFFFFu);
    EXPECT_FALSE(GetExitCodeProcess(h, &code));
    EXPECT_FALSE(TerminateProcess(h, 1));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A thread handle is no process handle.
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(second, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateProcess(second, 1));

  // The second thread must have come through the refused calls unharmed, still ending with its own
  // code of 8.
  ASSERT_EQ(WaitForSingleObject(second, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeThread(second, &code));
  EXPECT_EQ(code, 8u);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_FALSE(CloseHandle(second)) << "closed twice";
}

TEST(Handles, ManyThreadsGetDistinctHandlesAndCodes) {
  constexpr int kCount = 64;
  HANDLE handles[kCount];
  for (int i = 0; i < kCount; ++i) {
    // Thread i is given 1000 + i, so the codes run from 1000 to 1063 and a mixed-up handle shows
    // as a wrong code.
    handles[i] = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t(1000 + i)), 0, nullptr);
    ASSERT_NE(handles[i], nullptr);
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(WaitForSingleObject(handles[i], INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(handles[i], &code));
    EXPECT_EQ(code, static_cast<DWORD>(1000 + i));
  }
  // Closed only after the last check, so the 64 handles exist side by side and none can take over
  // another's place.
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // Read before the thread sets its own error and returned as the exit code, which carries
        // the value out to the test.
        DWORD inherited = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
        return inherited;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  // Neither 0 nor an error used here, so a failed GetExitCodeThread cannot pass for a clean start.
  DWORD seenByThread = 99;
  GetExitCodeThread(thread, &seenByThread);
  CloseHandle(thread);
  EXPECT_EQ(seenByThread, 0u) << "a new thread starts with no error";
  // The thread's ERROR_ACCESS_DENIED must not show here, and the successful calls in between must
  // not have reset the value either.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Threads, NullRoutineIsRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
