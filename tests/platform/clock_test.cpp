/*
 * Checks the local, UTC and tick clocks that a program sees, both when a test drives them and when
 * they run with the host. A driven clock is given a start value, stands still in real time and
 * moves by VQAdvanceClock, so results can be compared exactly; real clocks are checked within
 * limits. SetLocalTime takes one of two paths: it moves a driven local clock, or else keeps an
 * offset under the device root. The drive outlasts the call that starts it, so the fixture
 * releases it after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "PlatformTestSupport.h"

namespace {

// Checks nothing, so it can also build dates that do not exist, such as 29 February 2019 in the
// last test.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  st.wDayOfWeek = 6;  // deliberately wrong: the platform computes it
  return st;
}

// One string holds every field, so a single comparison also covers the weekday the platform worked
// out.
std::string Text(const SYSTEMTIME& st) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return buf;
}

// Runs the test body in a fixed host zone (UTC+2, no daylight saving), restoring TZ after.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = getenv("TZ");
    // Remembers unset apart from empty, because an empty TZ is a setting of its own and must not
    // replace a missing one.
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv gave.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed zone, here and again after the restore.
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

class ClockTest : public vqtest::DeviceRootTest {
 protected:
  void TearDown() override {
    // Runs before the base class tears down the device root, and also after a test that stopped at
    // a failed ASSERT.
    VQReleaseClock();
    DeviceRootTest::TearDown();
  }
};

}  // namespace

TEST_F(ClockTest, DrivenLocalClockStandsStillUntilAdvanced) {
  SYSTEMTIME start = Make(2019, 12, 17, 10, 52, 7, 250);
  VQDriveLocalTime(&start);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(Text(now), "2019-12-17 10:52:07.250 dow2");
  Sleep(20);
  GetLocalTime(&now);
  EXPECT_EQ(Text(now), "2019-12-17 10:52:07.250 dow2");

  VQAdvanceClock(60000);
  GetLocalTime(&now);
  EXPECT_EQ(Text(now), "2019-12-17 10:53:07.250 dow2");
  VQAdvanceClock(14 * 3600 * 1000);  // over midnight and into the next day of the week
  GetLocalTime(&now);
  EXPECT_EQ(Text(now), "2019-12-18 00:53:07.250 dow3");

  VQReleaseClock();
  GetLocalTime(&now);
  // Back on real time; this takes the host's own clock to be set to 2024 or later.
  EXPECT_GE(now.wYear, 2024);
}

TEST_F(ClockTest, UtcClockFollowsDrivenLocalClockWithZoneOffset) {
  // POSIX gives the offset to add to local time to reach UTC, so the minus sign means east. Local
  // 01:30 less two hours is 23:30 on the day before, a Monday (dow1).
  ZoneGuard zone("XXX-2");  // two hours east of UTC
  SYSTEMTIME start = Make(2019, 12, 17, 1, 30, 0);
  VQDriveLocalTime(&start);
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  EXPECT_EQ(Text(utc), "2019-12-16 23:30:00.000 dow1");
}

TEST_F(ClockTest, DrivenTickCountWrapsAndDifferencesStayRight) {
  VQDriveTickCount(0xFFFFFF00u);
  DWORD start = GetTickCount();
  EXPECT_EQ(start, 0xFFFFFF00u);
  // A real sleep, not the platform's Sleep, which would itself move a driven tick count on.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(GetTickCount(), start) << "a driven tick count stands still in real time";
  // 0xFFFFFF00 + 0x200 passes 32 bits and leaves 0x100; the unsigned difference 0x100 - 0xFFFFFF00
  // is again 0x200.
  VQAdvanceClock(0x200);
  DWORD now = GetTickCount();
  EXPECT_EQ(now, 0x100u);
  EXPECT_EQ(static_cast<DWORD>(now - start), 0x200u);
}

TEST_F(ClockTest, AdvanceMovesOnlyDrivenClocks) {
  // Only the tick count is driven here: 1000 + 3600000 gives the 3601000 expected below.
  VQDriveTickCount(1000);
  SYSTEMTIME before{}, after{};
  GetLocalTime(&before);
  VQAdvanceClock(3600000);  // the local clock is real: it must not jump an hour
  GetLocalTime(&after);
  EXPECT_EQ(GetTickCount(), 3601000u);
  FILETIME a{}, b{};
  ASSERT_TRUE(SystemTimeToFileTime(&before, &a));
  ASSERT_TRUE(SystemTimeToFileTime(&after, &b));
  uint64_t ua = (uint64_t(a.dwHighDateTime) << 32) | a.dwLowDateTime;
  uint64_t ub = (uint64_t(b.dwHighDateTime) << 32) | b.dwLowDateTime;
  // FILETIME counts units of 100 ns, so 600000000 is 60 s. The difference is unsigned, so a local
  // clock that went back would fail too.
  EXPECT_LT(ub - ua, 600000000ull);  // under a minute
}

TEST_F(ClockTest, RealTickCountAdvancesWithTime) {
  DWORD start = GetTickCount();
  Sleep(50);
  DWORD elapsed = GetTickCount() - start;
  // One millisecond under the 50 slept, as the count moves in whole milliseconds.
  EXPECT_GE(elapsed, 49u);
  EXPECT_LT(elapsed, 5000u);
}

TEST_F(ClockTest, SetLocalTimeKeepsAnOffsetUnderTheDeviceRoot) {
  time_t hostBefore = time(nullptr);
  SYSTEMTIME wanted = Make(2035, 6, 1, 8, 0, 0);
  ASSERT_TRUE(SetLocalTime(&wanted));
  EXPECT_TRUE(HostExists(".vqplatform/clock-offset"));
  EXPECT_LT(time(nullptr) - hostBefore, 5) << "the host clock must not move";

  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2035);
  EXPECT_EQ(now.wMonth, 6);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 8);
  // Allows for the clock running on between setting and reading.
  EXPECT_LE(now.wMinute, 1);

  // Another device (another root) has its own clock.
  vqkit::CTempDir other("vqplatform-clock");
  ASSERT_FALSE(other.Path().empty());
  // The same process now reads its time through another root, so the offset must be looked up for
  // the current root and not kept from the first.
  setenv("VQ_ROOT", other.Path().c_str(), 1);
  GetLocalTime(&now);
  EXPECT_NE(now.wYear, 2035);
}

TEST_F(ClockTest, SetLocalTimeMovesADrivenClockAndRejectsBadTimes) {
  SYSTEMTIME start = Make(2019, 12, 17, 10, 52, 7);
  VQDriveLocalTime(&start);
  SYSTEMTIME wanted = Make(2020, 2, 29, 23, 59, 59);
  ASSERT_TRUE(SetLocalTime(&wanted));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(Text(now), "2020-02-29 23:59:59.000 dow6");
  // Setting a driven clock replaces its time and leaves no offset behind for the device.
  EXPECT_FALSE(HostExists(".vqplatform/clock-offset"));

  SYSTEMTIME bad = Make(2019, 2, 29, 0, 0, 0);
  // Cleared so that the code read below can only come from the rejected call.
  SetLastError(0);
  EXPECT_FALSE(SetLocalTime(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetLocalTime(nullptr));
  // Still 2020: neither the impossible date nor the null pointer moved the clock.
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2020);
}
