// The channel module's event loop (the stand-ins' copy of the same source) and its ready-file
// wait: what ends a wait, what a watcher sees, and that nothing ends it early.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "channel/EventLoop.h"
#include "channel/ReadyWatch.h"

#include "PlatformTestSupport.h"

using vq::channel::CEventLoop;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds on the steady clock, rounded down; a change of the host's wall clock does not
// disturb the limits checked below.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Owns both descriptors, so it is handed on by reference: a copy would close them a second time.
// Both ends are non-blocking, which makes a Put into a full pipe fail its check instead of hanging
// the test.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // No test reads the byte back, so the read end stays readable from then on.
  void Put() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

TEST(ChannelLoopTest, AWaitEndsForItsTimeOutOnlyWhenNothingHappens) {
  CEventLoop loop;
  ASSERT_TRUE(loop.Open());
  Pipe idle;
  int calls = 0;
  // The write end stays open and empty, so the read end reports neither data nor a hang-up.
  loop.WatchFd(idle.fds[0], POLLIN, [&](short) { ++calls; });
  auto start = Clock::now();
  // RunOnce gives 0 here as it does after an event, so only the elapsed time and the call count
  // tell the two apart.
  EXPECT_EQ(loop.RunOnce(200), 0);
  EXPECT_GE(MsSince(start), 190);
  EXPECT_EQ(calls, 0);
}

TEST(ChannelLoopTest, DescriptorsWakesAndSignalsEndAnEndlessWait) {
  struct Case {
    const char* what;
    void (*cause)(CEventLoop& loop, Pipe& pipe);
    // How often each watcher must have run; a wake ends the wait with both at 0.
    int fdCalls;
    int signalCalls;
  };
  const Case cases[] = {
      {"a descriptor becomes readable", [](CEventLoop&, Pipe& p) { p.Put(); }, 1, 0},
      {"another thread wakes the loop", [](CEventLoop& loop, Pipe&) { loop.Wake(); }, 0, 0},
      {"a watched signal comes", [](CEventLoop&, Pipe&) { kill(getpid(), SIGUSR2); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEventLoop loop;
    ASSERT_TRUE(loop.Open());
    Pipe pipe;
    std::atomic<int> fdCalls{0}, signalCalls{0};
    loop.WatchFd(pipe.fds[0], POLLIN, [&](short revents) {
      EXPECT_NE(revents & POLLIN, 0);
      ++fdCalls;
    });
    // Needed in every case, but vital in the last: without a handler SIGUSR2 would end the test
    // process.
    ASSERT_TRUE(loop.WatchSignal(SIGUSR2, [&] { ++signalCalls; }));
    // The delay lets the main thread enter its wait first. The lower limit of 100 ms then shows
    // that the wait really blocked until the cause came.
    std::thread cause([&] {
      usleep(150000);
      c.cause(loop, pipe);
    });
    auto start = Clock::now();
    // With no time-out, a cause that goes unnoticed hangs the test here rather than failing a
    // check.
    EXPECT_EQ(loop.RunOnce(-1), 0);
    int64_t took = MsSince(start);
    // The thread uses the loop and the pipe by reference, so it must finish before they go out of
    // scope.
    cause.join();
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(fdCalls.load(), c.fdCalls);
    EXPECT_EQ(signalCalls.load(), c.signalCalls);
  }
}

TEST(ChannelLoopTest, ASignalBeforeTheWaitIsNotLostAndTheOldHandlerComesBack) {
  struct sigaction before {};
  // A null new action only reads the handler in force, for the comparison after the loops are
  // gone.
  sigaction(SIGUSR2, nullptr, &before);
  {
    CEventLoop loop;
    ASSERT_TRUE(loop.Open());
    int calls = 0;
    ASSERT_TRUE(loop.WatchSignal(SIGUSR2, [&] { ++calls; }));
    // One loop per signal.
    CEventLoop other;
    ASSERT_TRUE(other.Open());
    // The refusal must leave the first loop's watch working, which the signals sent next prove.
    EXPECT_FALSE(other.WatchSignal(SIGUSR2, [] {}));
    EXPECT_EQ(errno, EBUSY);
    kill(getpid(), SIGUSR2);
    kill(getpid(), SIGUSR2);
    auto start = Clock::now();
    // The 5 s is only a ceiling: returning within 1 s shows that a signal from before the call
    // ended the wait.
    EXPECT_EQ(loop.RunOnce(5000), 0);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(calls, 1);  // two arrivals before the loop ran: one call
  }
  // Read only after the block has destroyed both loops, since that is what puts the old handler
  // back.
  struct sigaction after {};
  sigaction(SIGUSR2, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ChannelLoopTest, TimersFireInOrderOnceAndAStoppedOneNever) {
  CEventLoop loop;
  ASSERT_TRUE(loop.Open());
  std::string fired;
  // Started out of order on purpose: the 40 ms timer must fire before the 120 ms one, giving "ab".
  loop.StartTimer(120, [&] { fired += "b"; });
  loop.StartTimer(40, [&] { fired += "a"; });
  uint64_t never = loop.StartTimer(80, [&] { fired += "x"; });
  loop.Stop(never);
  // Taken after the timers were started, so the last may come a little under 120 ms from here;
  // hence the limit of 110. One RunOnce may serve just one timer, so the loop repeats until both
  // have fired.
  auto start = Clock::now();
  while (fired.size() < 2 && MsSince(start) < 3000) EXPECT_EQ(loop.RunOnce(-1), 0);
  EXPECT_EQ(fired, "ab");
  EXPECT_GE(MsSince(start), 110);
  // Fired timers and the stopped one alike must have left the count.
  EXPECT_EQ(loop.WatcherCount(), 0u);
}

TEST(ChannelLoopTest, AWatcherStoppedByAnEarlierCallbackIsNotCalledAndModifyChangesTheEvents) {
  CEventLoop loop;
  ASSERT_TRUE(loop.Open());
  Pipe a, b;
  a.Put();
  b.Put();
  int bCalls = 0;
  // Declared ahead of both watches because the first callback captures it by reference, while its
  // value comes only from the second WatchFd.
  uint64_t bWatch = 0;
  // Both pipes are readable before the pass, so b is already due when this callback stops it. The
  // check relies on a, registered first, being served first.
  loop.WatchFd(a.fds[0], POLLIN, [&](short) { loop.Stop(bWatch); });
  bWatch = loop.WatchFd(b.fds[0], POLLIN, [&](short) { ++bCalls; });
  EXPECT_EQ(loop.RunOnce(0), 0);
  EXPECT_EQ(bCalls, 0);

  // A writable end watched for nothing is not reported; for POLLOUT it is.
  CEventLoop second;
  ASSERT_TRUE(second.Open());
  Pipe c;
  short seen = 0;
  // An empty pipe is writable at once, so only the event mask of 0 keeps the callback quiet.
  uint64_t w = second.WatchFd(c.fds[1], 0, [&](short revents) { seen = revents; });
  EXPECT_EQ(second.RunOnce(0), 0);
  EXPECT_EQ(seen, 0);
  second.Modify(w, POLLOUT);
  EXPECT_EQ(second.RunOnce(0), 0);
  EXPECT_NE(seen & POLLOUT, 0);
}

class ReadyWaitTest : public vqtest::DeviceRootTest {};

TEST_F(ReadyWaitTest, TheWaitEndsWhenTheFileComesByAnyRouteOrTheWakeOrTheTimeOut) {
  using vq::channel::ReadyResult;
  using vq::channel::WaitForReadyFile;
  struct Case {
    const char* what;
    int action;  // 0 create, 1 rename into place, 2 wake, 3 nothing
    ReadyResult result;
  };
  const Case cases[] = {{"made in place", 0, ReadyResult::kReady},
                        {"renamed into place", 1, ReadyResult::kReady},
                        {"woken", 2, ReadyResult::kWoken},
                        {"nothing comes", 3, ReadyResult::kTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ready = Host("ready");
    // Clears the file of the case before, which would otherwise end this wait at once.
    unlink(ready.c_str());
    Pipe wake;
    std::thread actor([&] {
      usleep(150000);
      if (c.action == 0) {
        FILE* f = fopen(ready.c_str(), "w");
        if (f != nullptr) fclose(f);
      } else if (c.action == 1) {
        // The ready name first appears through the rename, so a wait that looked only for files
        // being created would miss it.
        std::string temp = Host(".ready.new");
        FILE* f = fopen(temp.c_str(), "w");
        if (f != nullptr) fclose(f);
        rename(temp.c_str(), ready.c_str());
      } else if (c.action == 2) {
        wake.Put();
      }
    });
    auto start = Clock::now();
    ReadyResult got = WaitForReadyFile(ready, wake.fds[0], 1000);
    int64_t took = MsSince(start);
    // Joined before the next case removes the file and before the wake pipe closes.
    actor.join();
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.result));
    if (c.result == ReadyResult::kTimeout) {
      EXPECT_GE(took, 990);
    } else {
      // The cause comes at about 150 ms, so 100 to 900 rules out both an early end and one by the
      // 1000 ms time-out.
      EXPECT_GE(took, 100);
      EXPECT_LT(took, 900);
    }
  }
  // A file that is there already: at once.
  MakeFile("ready");
  auto start = Clock::now();
  // Here -1 stands in for a wake descriptor, as nothing needs to wake this call.
  EXPECT_EQ(static_cast<int>(WaitForReadyFile(Host("ready"), -1, 5000)), static_cast<int>(ReadyResult::kReady));
  EXPECT_LT(MsSince(start), 500);
}

}  // namespace
