// Drivers that sleep: a driver's wait ends for a call, VQDriverWake (also one made before the
// wait) or its own timer on the tick count, and not otherwise; the driver stand-ins, idle,
// do not wake up, yet still stop at once on a signal and keep their timers (the LED
// watchdog, a late USB answer).
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <future>
#include <sstream>

#include "DeviceTestSupport.h"
#include "vq/testing.h"
#include "vqkit/Child.h"

using vqkit::CChild;
using vqtest::OpenDevice;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Voluntary and nonvoluntary context switches of all of a process's threads: each wake-up of
// a sleeping process counts one.
long ContextSwitches(pid_t pid) {
  long total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/status");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string key;
      long value = 0;
      fields >> key >> value;
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") total += value;
    }
  }
  closedir(dir);
  return total;
}

class DriverSleepTest : public vqtest::DeviceRootTest {
 protected:
  void TearDown() override {
    if (driver_ != nullptr) VQDriverDestroy(driver_);
    DeviceRootTest::TearDown();
  }
  void Serve() {
    VQDRIVER_CALLBACKS callbacks{};
    driver_ = VQDriverCreate(&callbacks);
    ASSERT_NE(driver_, nullptr);
    ASSERT_EQ(VQDriverServe(driver_, u"TST1:", VQ_DRIVER_SHARED), 0);
  }
  // Runs one VQDriverPoll(milliseconds) on a thread; its length in ms.
  std::future<int64_t> PollAsync(DWORD milliseconds) {
    return std::async(std::launch::async, [this, milliseconds] {
      auto start = Clock::now();
      EXPECT_TRUE(VQDriverPoll(driver_, milliseconds));
      return MsSince(start);
    });
  }

  VQDRIVER* driver_ = nullptr;
};

TEST_F(DriverSleepTest, AnEndlessWaitEndsForAWakeOrACallAndNotBefore) {
  Serve();
  std::future<int64_t> poll = PollAsync(INFINITE);
  // Nothing to serve: the wait goes on.
  EXPECT_EQ(poll.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  VQDriverWake(driver_);
  ASSERT_EQ(poll.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_GE(poll.get(), 250);

  // A wake made before the wait is not lost: the next wait ends at once.
  VQDriverWake(driver_);
  auto start = Clock::now();
  EXPECT_TRUE(VQDriverPoll(driver_, INFINITE));
  EXPECT_LT(MsSince(start), 500);

  // An open (the client's connection, then its request) ends a wait as well, and is served
  // by the waits that follow.
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) VQDriverPoll(driver_, INFINITE);
  });
  HANDLE device = OpenDevice(u"TST1:", FILE_SHARE_READ);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(VQDriverOpenCount(driver_, 0), 1u);
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  stop = true;
  VQDriverWake(driver_);
  serving.join();
}

TEST_F(DriverSleepTest, AWaitOnTheTickCountEndsAtItsTick) {
  Serve();
  struct Case {
    int32_t aheadMs;  // the tick to wait for, from now
    int64_t atLeastMs;
    int64_t belowMs;
  };
  const Case cases[] = {{300, 280, 1500}, {0, 0, 200}, {-5000, 0, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aheadMs);
    auto start = Clock::now();
    EXPECT_TRUE(VQDriverPollUntilTick(driver_, GetTickCount() + static_cast<DWORD>(c.aheadMs)));
    int64_t took = MsSince(start);
    EXPECT_GE(took, c.atLeastMs);
    EXPECT_LT(took, c.belowMs);
  }
}

TEST_F(DriverSleepTest, OnADrivenTickCountTheWaitIsAShortRealSlice) {
  Serve();
  VQDriveTickCount(1000);
  auto start = Clock::now();
  // The driven clock stands still: a wait of the whole minute in real time would never see
  // another process move it on.
  EXPECT_TRUE(VQDriverPollUntilTick(driver_, 61000));
  EXPECT_LT(MsSince(start), 500);
  VQReleaseClock();
}

// The driver stand-ins, idle: no wake-up in a second and a half (the old 10 ms poll woke
// them 150 times), and a stop signal still ends them at once.
TEST_F(DriverSleepTest, IdleDriverStandInsSleepAndStopAtOnce) {
  struct Program {
    const char* name;
    const char* socket;
  };
  const Program programs[] = {{"vqusbdriver", ".vqplatform/dev/VQF4"}, {"vqleddriver", ".vqplatform/dev/LED1"}};
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    CChild driver;
    ASSERT_TRUE(driver.Start({vqtest::kBin + "/" + program.name, "--root", root_}));
    ASSERT_TRUE(vqtest::WaitForDriver(Host(program.socket), 5000));
    usleep(200000);  // past the connection of WaitForDriver
    long before = ContextSwitches(driver.Pid());
    ASSERT_GE(before, 0);
    usleep(1500000);
    long woke = ContextSwitches(driver.Pid()) - before;
    EXPECT_LE(woke, 3) << "an idle driver woke up " << woke << " times in 1.5 s";
    auto start = Clock::now();
    driver.Send(SIGTERM);
    EXPECT_EQ(driver.WaitExit(2000), 0);
    EXPECT_LT(MsSince(start), 1000);
  }
}

// The LED watchdog, switched on and then left alone, still expires on time although the
// driver no longer polls: its deadline is the driver's wait.
TEST_F(DriverSleepTest, TheWatchdogExpiresOnTimeWithoutPolling) {
  static std::atomic<int> expired{0};
  expired = 0;
  struct sigaction action {}, previous {};
  action.sa_handler = [](int) { expired++; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);
  MakeDir("VQBoard");
  MakeFile("VQBoard/led.ini", "[LED]\nWatchdogPeriod=400\n");
  CChild driver;
  ASSERT_TRUE(driver.Start({vqtest::kBin + "/vqleddriver", "--root", root_, "--notify-pid", std::to_string(getpid())}));
  ASSERT_TRUE(vqtest::WaitForDriver(Host(".vqplatform/dev/LED1"), 5000));
  HANDLE led = OpenDevice(u"LED1:", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(led, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  auto start = Clock::now();
  ASSERT_TRUE(DeviceIoControl(led, 0x220018, nullptr, 0, nullptr, 0, &returned, nullptr));
  while (expired == 0 && MsSince(start) < 3000) usleep(5000);
  int64_t took = MsSince(start);
  EXPECT_EQ(expired.load(), 1);
  EXPECT_GE(took, 380);
  EXPECT_LT(took, 1000);
  CloseHandle(led);
  driver.Stop();
  sigaction(SIGUSR1, &previous, nullptr);
}

// The channel's own calls go through the fault seam: a planned fault fails the call that makes
// it, with the error the seam chose, and nothing else.
TEST_F(DriverSleepTest, TheChannelsCallsGoThroughTheFaultSeam) {
  struct Case {
    const char* kind;
    const char* what;
    bool (*fails)(VQDRIVER* served);
  };
  const Case cases[] = {
      {"open", "the loop's wake pipe: no driver",
       [](VQDRIVER*) { return VQDriverCreate(nullptr) == nullptr; }},
      {"socket", "the device's socket: not served",
       [](VQDRIVER*) {
         VQDRIVER* driver = VQDriverCreate(nullptr);
         bool failed = driver != nullptr && VQDriverServe(driver, u"TST2:", 0) < 0;
         VQDriverDestroy(driver);
         return failed;
       }},
      {"poll", "the loop's wait: the poll fails",
       [](VQDRIVER* served) { return !VQDriverPoll(served, 1000); }},
      {"socket", "a client's socket: the open fails",
       [](VQDRIVER*) { return OpenDevice(u"TST1:", FILE_SHARE_READ) == INVALID_HANDLE_VALUE; }},
  };
  Serve();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(VQFailSyscall(c.kind, 1, FALSE, EMFILE));
    SetLastError(0);
    EXPECT_TRUE(c.fails(driver_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
    VQClearSyscallFaults();
  }
  // Without a plan every one of them works.
  VQDRIVER* other = VQDriverCreate(nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(VQDriverServe(other, u"TST2:", 0), 0);
  VQDriverDestroy(other);
  EXPECT_TRUE(VQDriverPoll(driver_, 0));
}

}  // namespace
