// The wait core with events, mutexes, threads and processes, also across processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestChild.h"

using vqtest::kChild;
using vqtest::NowMs;
using vqtest::W;

namespace {

// Fixture that owns the child processes a test starts. Tests may wait on a child or kill it, but
// must not close its process handle, since TearDown does so.
class WaitTest : public vqtest::DeviceRootTest {
 protected:
  // Kills and reaps the children before the base class tears down, so that none is still running
  // by then. A child that has already ended is handled the same way, as the results are ignored.
  void TearDown() override {
    for (PROCESS_INFORMATION& pi : children_) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 5000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    DeviceRootTest::TearDown();
  }
  // Starts the test child with the arguments; its process handle (owned by the fixture).
  HANDLE StartChild(const std::string& arguments) {
    PROCESS_INFORMATION pi{};
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. The same holds in ExitCodeOf.
    EXPECT_TRUE(vqtest::StartChildProcess(arguments, pi)) << arguments;
    children_.push_back(pi);
    return pi.hProcess;
  }
  // Waits for a child to end; its exit code.
  DWORD ExitCodeOf(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
  }

  std::vector<PROCESS_INFORMATION> children_;
};

// Shared by a test and its thread. The test fills in mutex before the thread starts; open goes
// from test to thread and holding goes back.
struct Gate {
  std::atomic<bool> open{false};
  HANDLE mutex = nullptr;
  std::atomic<bool> holding{false};
};

DWORD WaitAtGate(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 7;
}

// Takes the mutex, holds it until the gate opens, releases it (or not, with "leave" set).
DWORD HoldUntilGate(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  // Exit codes tell the outcomes apart: 1 when the mutex was not obtained, 2 when its release
  // failed, 0 when both worked.
  if (WaitForSingleObject(gate->mutex, 5000) != WAIT_OBJECT_0) return 1;
  // Set only once the mutex is owned, so a test that sees it knows its own wait on the mutex would
  // block.
  gate->holding = true;
  while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ReleaseMutex(gate->mutex) ? 0 : 2;
}

// Ends while still owning the mutex, which is what makes it abandoned. Exit code 0 means it was
// taken.
DWORD TakeAndLeave(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  return WaitForSingleObject(gate->mutex, 5000) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST_F(WaitTest, EventResetModesAndInitialState) {
  struct Case {
    BOOL manual;
    BOOL initial;
    // Expected result of a first look with no time-out. For an auto-reset event that look uses up
    // the signal, so the second one times out; a manual-reset event gives the same answer twice.
    DWORD first;
    DWORD second;  // a second look right after the first
  } cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE event = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));  // setting twice releases an auto-reset event once
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    // The manual-reset event is still set here and the auto-reset one is already clear; both must
    // end up unsignalled.
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST_F(WaitTest, SetEventWakesABlockedWaiterAtOnce) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(event);
  });
  // The wait may last 10 seconds but must end within 2, so a wake-up that was missed and noticed
  // only at the time-out fails the test.
  int64_t started = NowMs();
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  EXPECT_LT(NowMs() - started, 2000);
  setter.join();
  // A real time-out takes its time.
  started = NowMs();
  // Times out because the first wait reset the event when it returned. The lower bound of 55
  // leaves room for clock rounding.
  EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
  EXPECT_GE(NowMs() - started, 55);
  CloseHandle(event);
}

TEST_F(WaitTest, NamedEventsCreateOpenAndShareTheirState) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"Ready");
  ASSERT_NE(first, nullptr);
  // Creation sets the last error on success too. That is how a caller tells a new object from an
  // existing one, as both return a usable handle.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = CreateEventW(nullptr, FALSE, TRUE, u"Ready");  // mode and state stay as they were
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Ready");
  ASSERT_NE(opened, nullptr);
  // Set through one handle and seen through the other two: the three refer to a single event.
  ASSERT_TRUE(SetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0) << "manual reset, as first made";
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ready"), nullptr) << "names are exact";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Events and mutexes share one set of names. A name held by a mutex gives ERROR_INVALID_HANDLE
  // for an event, not ERROR_FILE_NOT_FOUND, and creating an event under it fails as well.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Lock");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Lock"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Lock"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // MAX_PATH characters leave no room for the terminator, so this is the shortest length that is
  // too long.
  std::u16string tooLong(MAX_PATH, u'x');
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  // The last handle closed, the name is free and a new event starts afresh.
  for (HANDLE h : {first, again, opened}) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Ready"), nullptr);
  HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"Ready");
  // Success rather than ERROR_ALREADY_EXISTS proves that this is a new event and not the old one,
  // which was still set.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
  CloseHandle(mutex);
}

TEST_F(WaitTest, WaitAnyOverThreadProcessEventAndMutex) {
  Gate threadGate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &threadGate, 0, nullptr);
  HANDLE process = StartChild("0 20000");
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Any");
  Gate holder;
  holder.mutex = CreateMutexW(nullptr, FALSE, u"AnyLock");
  // The loop below makes sure the other thread owns the mutex before the first wait. Otherwise
  // that wait could take the mutex itself and return index 3 instead of timing out.
  HANDLE holderThread = CreateThread(nullptr, 0, HoldUntilGate, &holder, 0, nullptr);
  while (!holder.holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The order matters, as results are WAIT_OBJECT_0 plus the index: process 0, thread 1, event 2,
  // mutex 3.
  const HANDLE handles[] = {process, thread, event, holder.mutex};

  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 30), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 1000), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 0), WAIT_TIMEOUT) << "auto reset by the wait";

  holder.open = true;  // the other thread releases the mutex: this wait takes it
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 5000), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForSingleObject(holderThread, 5000), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(holderThread, &code));
  EXPECT_EQ(code, 0u);
  // The successful wait made this thread the owner, so the release has to come from here.
  EXPECT_TRUE(ReleaseMutex(holder.mutex));

  // A thread ending wakes the wait; with several signalled, the lowest index wins. (The free
  // mutex would be taken by any wait now: the rest leaves it out.)
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 20), WAIT_TIMEOUT);
  threadGate.open = true;
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 5000), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(TerminateProcess(process, 3));
  // The ended thread is left out, because it would satisfy the wait at once, possibly before the
  // process is seen to end. The event is unsignalled, so index 1 can only mean the process.
  const HANDLE processAndEvent[] = {event, process};
  EXPECT_EQ(WaitForMultipleObjects(2, processAndEvent, FALSE, 5000), WAIT_OBJECT_0 + 1);
  // Process and thread are both signalled now, and index 0 comes before index 1.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(children_[0].hThread, 0), WAIT_OBJECT_0) << "the primary thread's handle too";
  // Starting one element further on makes the thread index 0, which is why the result is
  // WAIT_OBJECT_0 again.
  EXPECT_EQ(WaitForMultipleObjects(3, handles + 1, FALSE, 0), WAIT_OBJECT_0) << "the thread stays signalled";
  // The process handle is missing from this list because the fixture closes it.
  for (HANDLE h : {thread, event, holder.mutex, holderThread}) CloseHandle(h);
}

TEST_F(WaitTest, MutexIsReentrantAndOnlyItsHolderReleasesIt) {
  // Created as owned, so the hold count starts at 1; the wait below raises it to 2.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Owned");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // taken again by its holder
  // The request for initial ownership has no effect on an existing mutex. The count stays at 2, so
  // the third release further down must fail.
  HANDLE same = CreateMutexW(nullptr, TRUE, u"Owned");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  DWORD otherRelease = 0;
  DWORD otherWait = 0;
  std::thread other([&] {
    otherWait = WaitForSingleObject(same, 20);
    // The error is read inside the thread because the last error is kept per thread; after the
    // join it would be out of reach.
    otherRelease = ReleaseMutex(same) ? 0 : GetLastError();
  });
  other.join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_EQ(otherRelease, static_cast<DWORD>(ERROR_NOT_OWNER));

  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(same));  // twice taken, twice released, through either handle
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // A second thread getting the mutex shows that it is really free, not merely that its former
  // holder lost the right to release it.
  std::thread taker([&] {
    otherWait = WaitForSingleObject(mutex, 1000);
    ReleaseMutex(mutex);
  });
  taker.join();
  EXPECT_EQ(otherWait, WAIT_OBJECT_0);
  CloseHandle(same);
  CloseHandle(mutex);
}

TEST_F(WaitTest, ThreadEndingWithAMutexAbandonsItOnce) {
  // Runs once with a named and once with an unnamed mutex, since both must notice that their owner
  // has ended.
  for (const char16_t* name : {u"Left", static_cast<const char16_t*>(nullptr)}) {
    SCOPED_TRACE(name != nullptr ? "named" : "unnamed");
    Gate gate;
    gate.mutex = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(gate.mutex, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, TakeAndLeave, &gate, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // WAIT_ABANDONED_0 still hands over ownership, so a release has to follow just as after
    // WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(gate.mutex, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(gate.mutex));
    EXPECT_EQ(WaitForSingleObject(gate.mutex, 0), WAIT_OBJECT_0) << "told once";
    EXPECT_TRUE(ReleaseMutex(gate.mutex));
    // Abandonment must depend on the end of the thread itself, not on clean-up tied to
    // CreateThread.
    std::thread stdThread([&] { TakeAndLeave(&gate); });  // a thread not made by CreateThread
    stdThread.join();
    EXPECT_EQ(WaitForSingleObject(gate.mutex, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(gate.mutex));
    CloseHandle(thread);
    CloseHandle(gate.mutex);
  }
}

TEST_F(WaitTest, EventSetInOneProcessIsSeenInAnother) {
  // Made before the child starts, so the named event exists whenever the child gets to set it.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"FromChild");
  HANDLE setter = StartChild("set-event FromChild 50");
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(setter), 0u);

  HANDLE toChild = CreateEventW(nullptr, TRUE, FALSE, u"ToChild");
  HANDLE waiter = StartChild("wait-event ToChild 10000");
  // Gives the child time to block first. If it is slower, the result is the same, because a
  // manual-reset event stays set until ResetEvent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(SetEvent(toChild));
  EXPECT_EQ(ExitCodeOf(waiter), 0u);
  ASSERT_TRUE(ResetEvent(toChild));
  // Exit code 1 stands for a wait that timed out, where the child above returned 0 for a signal it
  // saw.
  EXPECT_EQ(ExitCodeOf(StartChild("wait-event ToChild 30")), 1u) << "reset is seen too";
  CloseHandle(event);
  CloseHandle(toChild);
}

TEST_F(WaitTest, MutexOfAKilledProcessIsAbandonedOnceThenFree) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"HolderReady");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Shared");
  HANDLE holder = StartChild("hold-mutex Shared HolderReady");
  // The child sets this event once it owns the mutex. Without waiting for it, the next check could
  // take the mutex before the child does.
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT) << "held by the child";

  // A waiter blocked on the mutex when its holder is killed.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE handles[] = {never, mutex};
  DWORD result = 0;
  std::thread waiter([&] {
    result = WaitForMultipleObjects(2, handles, FALSE, 10000);
    // Released on the waiting thread, which is now the owner. If it ended without this, the mutex
    // would be abandoned a second time and the later check for a plain WAIT_OBJECT_0 would fail.
    if (result == WAIT_ABANDONED_0 + 1) ReleaseMutex(mutex);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  int64_t killed = NowMs();
  ASSERT_TRUE(TerminateProcess(holder, 9));
  waiter.join();
  EXPECT_EQ(result, WAIT_ABANDONED_0 + 1);
  // Well below the 10 second time-out, so the waiter must have noticed the killed holder while it
  // was blocked.
  EXPECT_LT(NowMs() - killed, 3000);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned is told once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Free for the next process too.
  HANDLE next = StartChild("hold-mutex Shared HolderReady");
  // The new child signals ready after taking the mutex, so this wait succeeds only if the mutex
  // was free for it.
  EXPECT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  CloseHandle(never);
  CloseHandle(ready);
  CloseHandle(mutex);
  (void)next;
}

TEST_F(WaitTest, BadHandlesAndCountsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // One handle more than a single wait accepts. The same signalled event fills every place, so any
  // failure comes from the arguments and not from the handles.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    // Waiting for all objects is refused here, even with a single valid handle.
    BOOL waitAll;
    DWORD error;
  } cases[] = {
      {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {"wait for all", 1, many.data(), TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Exactly the maximum is accepted, and the same handle may appear more than once.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);

  const HANDLE bad[] = {closed, nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345),
                        reinterpret_cast<HANDLE>(uintptr_t{1} << 40)};
  for (HANDLE h : bad) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << h;
    // The good event is signalled and comes first, so the wait must check the whole list before it
    // reports a result.
    const HANDLE mixed[] = {event, h};  // one bad handle fails the whole wait
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED) << h;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // A live handle of the wrong kind is refused just like a dead one: SetEvent on a mutex, and
  // ReleaseMutex on an event.
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(mutex);
  CloseHandle(event);
}

TEST_F(WaitTest, HandlesFitIn31BitsAndStaleOnesAreRefused) {
  std::vector<HANDLE> handles;
  for (int i = 0; i < 300; ++i) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    uintptr_t value = reinterpret_cast<uintptr_t>(h);
    EXPECT_GT(value, 0u);
    EXPECT_LT(value, uintptr_t{1} << 31);
    // Going through 32 bits must lose nothing, so a handle can be stored in a 32-bit field and
    // turned back.
    EXPECT_EQ(static_cast<uintptr_t>(static_cast<uint32_t>(value)), value);
    handles.push_back(h);
  }
  HANDLE stale = handles[0];
  // With the 300 closed, the next 300 may reuse their places but must not repeat the stale value,
  // or an old copy would act on a new event.
  for (HANDLE h : handles) ASSERT_TRUE(CloseHandle(h));
  for (int i = 0; i < 300; ++i) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(h, stale);
    handles[static_cast<size_t>(i)] = h;
  }
  EXPECT_FALSE(SetEvent(stale));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE h : handles) CloseHandle(h);
}

// A fault planned for "spawn" fails the start as posix_spawn would; the next start works.
TEST_F(WaitTest, SpawnFaultFailsTheStartOnce) {
  // Plans the fault with ENOMEM, which has to come out of the start as ERROR_NOT_ENOUGH_MEMORY.
  ASSERT_TRUE(VQFailSyscall("spawn", 1, FALSE, ENOMEM));
  PROCESS_INFORMATION pi{};
  // Calls the helper directly, because StartChild would report the expected failure as a test
  // failure.
  EXPECT_FALSE(vqtest::StartChildProcess("0", pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  VQClearSyscallFaults();
  EXPECT_EQ(ExitCodeOf(StartChild("5")), 5u);
}

// Three processes and this one count in one file under the named mutex: no count is lost.
TEST_F(WaitTest, NamedMutexExcludesAcrossProcesses) {
  std::string file = Host("count.txt");
  MakeFile("count.txt", "0\n");
  constexpr int kTimes = 200;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Counter");
  std::vector<HANDLE> children;
  // Started before this process begins its own loop, so that the four compete for the mutex.
  for (int i = 0; i < 3; ++i) children.push_back(StartChild("mutex-count Counter " + file + " " + std::to_string(kTimes)));
  for (int i = 0; i < kTimes; ++i) {
    // Read, add and write happen under one hold of the mutex. Two processes reading the same
    // value, say 17, would both write 18 and lose a count.
    ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    long value = 0;
    FILE* in = fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(fscanf(in, "%ld", &value), 1);
    fclose(in);
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fprintf(out, "%ld\n", value + 1);
    // Closed before the mutex is released: opening for writing emptied the file and the number may
    // still sit in the stream's buffer, so the next reader could find nothing.
    fclose(out);
    ASSERT_TRUE(ReleaseMutex(mutex));
  }
  // The children must have finished before the total is read; a non-zero exit code points to a
  // failure on their side.
  for (HANDLE child : children) EXPECT_EQ(ExitCodeOf(child), 0u);
  FILE* in = fopen(file.c_str(), "r");
  ASSERT_NE(in, nullptr);
  long total = 0;
  EXPECT_EQ(fscanf(in, "%ld", &total), 1);
  fclose(in);
  // Four counters with 200 steps each give 800 from a start of 0.
  EXPECT_EQ(total, 4 * kTimes);
  CloseHandle(mutex);
}

// Each SetEvent of an auto-reset event lets exactly one of the waiting threads through, and a
// waiter process killed in its wait leaves the event working for the others.
TEST_F(WaitTest, AutoResetEventReleasesOneWaiterPerSet) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"OneByOne");
  HANDLE killedWaiter = StartChild("wait-event OneByOne 60000");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(TerminateProcess(killedWaiter, 1));
  // Makes sure the child is gone, so it cannot use up one of the signals meant for the threads.
  ASSERT_EQ(WaitForSingleObject(killedWaiter, 5000), WAIT_OBJECT_0);

  constexpr int kThreads = 4;
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kThreads; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0) ++through;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Sets are spaced out because an auto-reset event holds no count: a second SetEvent before a
  // waiter has used the first would merge with it, and one thread would be left waiting.
  for (int set = 1; set <= kThreads; ++set) {
    ASSERT_TRUE(SetEvent(event));
    int64_t started = NowMs();
    while (through < set && NowMs() - started < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Extra time for a second thread to slip through wrongly; checking at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(through.load(), set);
  }
  for (std::thread& waiter : waiters) waiter.join();
  // The four signals were used by the four threads, so none may be left over.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

}  // namespace
