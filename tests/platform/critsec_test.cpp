/*
 * Checks that a critical section can be re-entered by its holder and keeps other threads out. Each
 * thread gets the test's Shared block as its parameter and reports back through it. That block
 * sits on the test's stack, so the waits on the thread handles have to come before the lock is
 * deleted and the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <windows.h>

namespace {

struct Shared {
  CRITICAL_SECTION cs;
  long counter = 0;  // deliberately plain: only the lock protects it
  std::atomic<bool> holding{false};
  std::atomic<bool> entered{false};
};

DWORD AddMany(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&s->cs);
    EnterCriticalSection(&s->cs);  // re-entry by the holder
    // Read and write are separate steps, so two threads inside at once would both read 7 and both
    // store 8, leaving the total below 80000.
    long v = s->counter;
    s->counter = v + 1;
    LeaveCriticalSection(&s->cs);
    LeaveCriticalSection(&s->cs);
  }
  return 0;
}

DWORD EnterOnce(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  EnterCriticalSection(&s->cs);
  s->entered = true;
  LeaveCriticalSection(&s->cs);
  return 0;
}

}  // namespace

TEST(CriticalSection, HolderMayEnterAgainAndOthersWaitUntilFullyLeft) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  ASSERT_NE(s.cs.impl, nullptr);
  EnterCriticalSection(&s.cs);
  EnterCriticalSection(&s.cs);
  HANDLE other = CreateThread(nullptr, 0, EnterOnce, &s, 0, nullptr);
  ASSERT_NE(other, nullptr);
  // Gives the new thread time to reach the lock; without the pause the check could pass merely
  // because it had not run yet.
  Sleep(50);
  EXPECT_FALSE(s.entered) << "entered while held twice";
  LeaveCriticalSection(&s.cs);
  Sleep(50);
  EXPECT_FALSE(s.entered) << "entered while still held once";
  LeaveCriticalSection(&s.cs);
  // The bounded wait turns a lock that never comes free into a failed check instead of a hang.
  EXPECT_EQ(WaitForSingleObject(other, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(s.entered);
  CloseHandle(other);
  DeleteCriticalSection(&s.cs);
  EXPECT_EQ(s.cs.impl, nullptr);
  DeleteCriticalSection(&s.cs);  // a second delete is harmless
}

TEST(CriticalSection, ExcludesBetweenThreads) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  HANDLE threads[4];
  for (HANDLE& t : threads) {
    t = CreateThread(nullptr, 0, AddMany, &s, 0, nullptr);
    ASSERT_NE(t, nullptr);
  }
  for (HANDLE t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(t);
  }
  EXPECT_EQ(s.counter, 4 * 20000);
  DeleteCriticalSection(&s.cs);
}
