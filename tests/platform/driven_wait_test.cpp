// Waits and Sleep on a driven tick count: long time-outs pass at once and the tick count moves
// on by them, in this process and in the processes it starts on the same device root.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestChild.h"

using vqtest::NowMs;

namespace {

class DrivenWaitTest : public vqtest::DeviceRootTest {
 protected:
  void TearDown() override {
    VQReleaseClock();
    unsetenv("VQ_CHILD_REPORT");
    DeviceRootTest::TearDown();
  }
  // Runs the test child to its end; its exit code (or 999 when it did not start or end).
  DWORD RunChild(const std::string& arguments) {
    PROCESS_INFORMATION pi{};
    if (!vqtest::StartChildProcess(arguments, pi)) return 999;
    // INFINITE waits are real also on a driven clock.
    DWORD code = 999;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code)) {
      code = 999;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }
  // The tick count a child reads.
  DWORD ChildTick() {
    std::string report = Host("tick.txt");
    setenv("VQ_CHILD_REPORT", report.c_str(), 1);
    EXPECT_EQ(RunChild("tick"), 0u);
    unsetenv("VQ_CHILD_REPORT");
    std::ifstream in(report);
    unsigned long value = 0;
    in >> value;
    return static_cast<DWORD>(value);
  }
};

DWORD RunForever(LPVOID parameter) {
  auto* stop = static_cast<std::atomic<bool>*>(parameter);
  while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

TEST_F(DrivenWaitTest, TimeOutsPassAtOnceAndMoveTheTickCount) {
  VQDriveTickCount(1000);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"VQFrcUSB1");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  std::atomic<bool> stop{false};
  HANDLE thread = CreateThread(nullptr, 0, RunForever, &stop, 0, nullptr);
  // A mutex held by another thread, so that it does not count as signalled.
  std::atomic<bool> held{false};
  std::thread holder([&] {
    WaitForSingleObject(mutex, INFINITE);
    held = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleaseMutex(mutex);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const HANDLE mixed[] = {thread, event, mutex};
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    DWORD ms;
  } cases[] = {
      {"main loop", 1, &event, 2000},
      {"stop wait", 1, &thread, 5000},
      {"usb event", 1, &event, 250},
      {"mixed", 3, mixed, 60000},
  };
  DWORD expected = 1000;
  int64_t started = NowMs();
  for (const Case& c : cases) {
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, c.ms), static_cast<DWORD>(WAIT_TIMEOUT)) << c.what;
    expected += c.ms;
    EXPECT_EQ(GetTickCount(), expected) << c.what;
  }
  EXPECT_LT(NowMs() - started, 1000) << "no real waiting";

  // A signal that is there first still wins, and then no time passes.
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForMultipleObjects(3, mixed, FALSE, 5000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(GetTickCount(), expected);
  stop = true;
  holder.join();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount(), expected);
  CloseHandle(thread);
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST_F(DrivenWaitTest, SleepMovesBothDrivenClocks) {
  SYSTEMTIME start{};
  start.wYear = 2024;
  start.wMonth = 2;
  start.wDay = 29;
  start.wHour = 23;
  start.wMinute = 59;
  start.wSecond = 59;
  start.wMilliseconds = 500;
  VQDriveLocalTime(&start);
  VQDriveTickCount(0xFFFFFF00u);
  int64_t began = NowMs();
  Sleep(500);
  Sleep(0x200);
  EXPECT_LT(NowMs() - began, 500);
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u + 500u + 0x200u);  // wrapped, as the real count does
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 0);
  EXPECT_EQ(now.wSecond, 0);
  EXPECT_EQ(now.wMilliseconds, 512);
  // A real time-out after the release.
  VQReleaseClock();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  began = NowMs();
  EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(NowMs() - began, 45);
  CloseHandle(event);
}

TEST_F(DrivenWaitTest, ChildProcessesWaitAndSleepOnTheDrivenClock) {
  VQDriveTickCount(5000);
  EXPECT_EQ(ChildTick(), 5000u);
  int64_t began = NowMs();
  EXPECT_EQ(RunChild("driven-wait 5000"), 0u);
  EXPECT_EQ(RunChild("driven-sleep 500"), 0u);
  EXPECT_LT(NowMs() - began, 3000);
  EXPECT_EQ(GetTickCount(), 10500u) << "the children moved the clock for everyone";
  EXPECT_EQ(ChildTick(), 10500u);
  VQReleaseClock();
  DWORD real = GetTickCount();
  DWORD child = ChildTick();
  EXPECT_LT(std::abs(static_cast<int32_t>(child - real)), 5000) << "a released clock is real in the children too";
}

TEST_F(DrivenWaitTest, AClockLeftDrivenByADeadProcessIsRealAgain) {
  EXPECT_EQ(RunChild("drive-and-exit 77"), 0u);
  DWORD real = static_cast<DWORD>(NowMs());
  DWORD seen = GetTickCount();
  EXPECT_NE(seen, 77u);
  EXPECT_LT(std::abs(static_cast<int32_t>(seen - real)), 5000);
  EXPECT_NE(ChildTick(), 77u);
  // And this process can drive it afresh.
  VQDriveTickCount(42);
  EXPECT_EQ(ChildTick(), 42u);
}

}  // namespace

namespace {

// A failing host clock read leaves the tick count where it was, and waits keep their own
// clock (a wait never becomes endless).
TEST_F(DrivenWaitTest, FailingClockReadsStandStill) {
  DWORD before = GetTickCount();
  ASSERT_TRUE(VQFailSyscall("clock", 1, TRUE, EIO));
  DWORD stuck = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(GetTickCount(), stuck);
  EXPECT_LT(stuck - before, 1000u);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  VQClearSyscallFaults();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(GetTickCount(), stuck);
  CloseHandle(event);
}

}  // namespace
