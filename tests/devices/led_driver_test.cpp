// The LED driver stand-in, run as a process: the trace of LED and watchdog calls, and a
// watchdog that runs out signalling the process given with --notify-pid (this test).
#include <atomic>
#include <chrono>
#include <fstream>

#include "DeviceTestSupport.h"

using vqtest::OpenDevice;

namespace {

// Runs the LED driver as a child process, sends it control codes through DeviceIoControl and
// judges it by two outputs: the lines of its trace file and the SIGUSR1 signals it sends back to
// this process. StartDriver writes any settings before the launch, Call issues one code, Events
// strips the trace down to its event words, and WaitForRestart polls the counter that the signal
// handler raises. The handler is installed before a driver starts and restored after it stops, so
// a late signal still finds it.
constexpr DWORD kLedOn = 0x220000, kLedOff = 0x220004, kWatchdogOn = 0x220018, kWatchdogOff = 0x22001C,
                kRefresh = 0x220020;

std::atomic<int> restarts{0};
void OnRestart(int) { restarts++; }

class LedDriverTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // The counter outlives a single test; a count left over would make WaitForRestart succeed at
    // once.
    restarts = 0;
    // The flags stay zero, without SA_RESTART, so a signal during usleep is counted and then cuts
    // the sleep short.
    struct sigaction action {};
    action.sa_handler = OnRestart;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  void TearDown() override {
    driver_.Stop();
    sigaction(SIGUSR1, &previous_, nullptr);
    DeviceRootTest::TearDown();
  }
  // A failed ASSERT ends only this method; the tests then stop at their own check of the opened
  // handle.
  void StartDriver(const std::string& settings = "") {
    if (!settings.empty()) {
      MakeDir("VQBoard");
      MakeFile("VQBoard/led.ini", settings);
    }
    ASSERT_TRUE(driver_.Start({vqtest::kBin + "/vqleddriver", "--root", root_, "--notify-pid",
                               std::to_string(getpid())}));
    ASSERT_TRUE(vqtest::WaitForDriver(Host(".vqplatform/dev/LED1"), 5000));
  }
  bool Call(HANDLE device, DWORD code) {
    // Preset to a nonzero value, so that Call succeeds only if the driver really reports zero
    // output bytes.
    DWORD returned = 99;
    BOOL ok = DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &returned, nullptr);
    return ok && returned == 0;
  }
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    std::ifstream in(Host("VQBoard/led.trace"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The event words of the trace, each line checked against the format
  // "<tick> <yyyy-mm-dd hh:mm:ss.mmm> <what>".
  std::vector<std::string> Events() {
    // A '9' accepts any digit and other characters must match exactly; the pattern is 24
    // characters long with its closing space.
    static const std::string kStamp = "9999-99-99 99:99:99.999 ";
    std::vector<std::string> events;
    for (const std::string& line : Trace()) {
      size_t digits = 0;
      while (digits < line.size() && isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
      // With tick "5120", digits is 4, the stamp starts at index 5 and the event at 29, so a line
      // needs at least 30 characters.
      bool ok = digits > 0 && line.size() > digits + 1 + kStamp.size() && line[digits] == ' ';
      for (size_t i = 0; ok && i < kStamp.size(); ++i) {
        char c = line[digits + 1 + i];
        ok = kStamp[i] == '9' ? isdigit(static_cast<unsigned char>(c)) != 0 : c == kStamp[i];
      }
      EXPECT_TRUE(ok) << line;
      if (ok) events.push_back(line.substr(digits + 1 + kStamp.size()));
    }
    return events;
  }
  bool WaitForRestart(int ms) {
    return vqkit::WaitFor([&] { return restarts > 0; }, ms);
  }

  vqkit::CChild driver_;
  struct sigaction previous_ {};
};

TEST_F(LedDriverTest, EveryCallIsTracedAndTwoHandlesMayBeOpen) {
  StartDriver();
  HANDLE watchdog = OpenDevice(u"LED1:", 0);
  HANDLE blinker = OpenDevice(u"LED1:", 0);
  ASSERT_NE(watchdog, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_NE(blinker, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(Call(blinker, kLedOff));
  EXPECT_TRUE(Call(blinker, kLedOn));
  EXPECT_TRUE(Call(watchdog, kWatchdogOn));
  EXPECT_TRUE(Call(watchdog, kRefresh));
  EXPECT_TRUE(Call(watchdog, kWatchdogOff));
  EXPECT_TRUE(Call(watchdog, kLedOff));
  DWORD returned = 0;
  // A refused code leaves no line in the trace: the six events below belong to the six calls
  // above.
  EXPECT_FALSE(DeviceIoControl(watchdog, 0x220008, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(Events(), (std::vector<std::string>{"LED off", "LED on", "watchdog on", "watchdog refresh", "watchdog off",
                                                "LED off"}));
  // Tick counts never go back.
  unsigned long last = 0;
  for (const std::string& line : Trace()) {
    unsigned long tick = std::stoul(line);
    EXPECT_GE(tick, last);
    last = tick;
  }
  CloseHandle(watchdog);
  CloseHandle(blinker);
  EXPECT_EQ(restarts, 0);
}

TEST_F(LedDriverTest, WatchdogNotRefreshedRestartsTheBoardOnce) {
  StartDriver("[LED]\nWatchdogPeriod=200\n");
  HANDLE device = OpenDevice(u"LED1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Call(device, kWatchdogOn));
  ASSERT_TRUE(WaitForRestart(3000));
  // The clock starts before the watchdog is armed; the bound is 10 ms under the 200 ms period to
  // allow for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(Events(), (std::vector<std::string>{"watchdog on", "watchdog expired"}));
  // Once expired the watchdog is off: no second restart.
  usleep(400000);
  EXPECT_EQ(restarts, 1);
  CloseHandle(device);
}

TEST_F(LedDriverTest, RefreshedOrSwitchedOffWatchdogKeepsTheBoardRunning) {
  StartDriver("[LED]\nWatchdogPeriod=300\n");
  HANDLE device = OpenDevice(u"LED1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Call(device, kWatchdogOn));
  // Eight rounds of 100 ms last 800 ms, well over the 300 ms period, so only the refreshes can
  // hold off a restart.
  for (int i = 0; i < 8; ++i) {
    usleep(100000);
    ASSERT_TRUE(Call(device, kRefresh));
  }
  EXPECT_EQ(restarts, 0);
  ASSERT_TRUE(Call(device, kWatchdogOff));
  usleep(500000);
  EXPECT_EQ(restarts, 0);
  // A refresh of a watchdog that is off does not arm it.
  ASSERT_TRUE(Call(device, kRefresh));
  usleep(400000);
  EXPECT_EQ(restarts, 0);
  CloseHandle(device);
}

TEST_F(LedDriverTest, BadCommandLineIsRefused) {
  vqkit::CChild bad;
  ASSERT_TRUE(bad.Start({vqtest::kBin + "/vqleddriver", "--notify-pid", "x"}));
  EXPECT_EQ(bad.WaitExit(3000), 2);
  ASSERT_TRUE(bad.Start({vqtest::kBin + "/vqleddriver", "--bogus"}));
  EXPECT_EQ(bad.WaitExit(3000), 2);
}

}  // namespace
