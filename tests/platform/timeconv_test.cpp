/*
 * Checks the conversions between broken-down times, 64-bit file times and variant dates, which are
 * doubles counting days. Known moments are converted both ways and compared field by field, with
 * the weekday checked apart because the input carries a deliberately wrong one. Other tests cover
 * rounding to the millisecond, the ends of both ranges, and rejected input, where the output must
 * keep the marker value it held before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <windows.h>

namespace {

SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  // No weekday has the number 9, so a conversion that relied on this field or checked it would
  // show up.
  st.wDayOfWeek = 9;  // ignored on input
  return st;
}

// Joins the two 32-bit halves. The cast has to come before the shift, since a 32-bit value cannot
// be shifted by 32.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Leaves out wDayOfWeek: Make fills it with 9 while a conversion back yields the real weekday, so
// comparing it would fail for correct results.
bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

}  // namespace

TEST(TimeConversion, FileTimeKnownValuesRoundTripAndDayOfWeek) {
  struct Case {
    SYSTEMTIME st;
    // Units of 100 ns since the start of 1601. 1970 lies 134774 days later, and 134774 *
    // 864000000000 gives 116444736000000000; one millisecond adds 10000, as in the leap day case.
    uint64_t ticks;
    WORD dayOfWeek;
  } cases[] = {
      {Make(1601, 1, 1), 0, 1},                                      // a Monday
      {Make(1970, 1, 1), 116444736000000000ull, 4},                  // Thursday
      {Make(2000, 2, 29, 12, 0, 0, 1), 125962992000010000ull, 2},    // leap day, Tuesday
      {Make(2019, 12, 17, 10, 52, 7), 132210535270000000ull, 2},
      {Make(30827, 12, 31, 23, 59, 59, 999), 0, 0},  // the last moment: round trip only
  };
  for (const Case& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    // The final case has zeros in place of ticks and weekday, so its year keeps it out of both
    // comparisons.
    if (c.st.wYear != 30827) {
      EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
    }
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back)) << c.st.wYear;
    EXPECT_TRUE(Same(back, c.st)) << c.st.wYear;
    if (c.st.wYear != 30827) {
      EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    }
  }
}

TEST(TimeConversion, InvalidBrokenDownTimesAreRejected) {
  SYSTEMTIME cases[] = {
      Make(2019, 2, 29),  Make(1900, 2, 29),        Make(2019, 13, 1),         Make(2019, 0, 1),
      Make(2019, 4, 31),  Make(2019, 1, 0),         Make(2019, 1, 1, 24),      Make(2019, 1, 1, 0, 60),
      Make(2019, 1, 1, 0, 0, 60), Make(2019, 1, 1, 0, 0, 0, 1000), Make(1600, 12, 31), Make(30828, 1, 1),
  };
  for (const SYSTEMTIME& st : cases) {
    // Marker values, so that a write to the output on failure can be seen.
    FILETIME ft{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ft.dwLowDateTime, 1u) << "output touched on failure";
    // Leaves out the last two cases, which are wrong for file times because of their year alone.
    // 1600-12-31 is a proper variant date, as that range starts in the year 100.
    if (st.wYear >= 1601 && st.wYear <= 9999) {
      double v = 7.0;
      EXPECT_FALSE(SystemTimeToVariantTime(&st, &v)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
      EXPECT_EQ(v, 7.0);
    }
  }
  // The top bit is set, giving 2^63 ticks, which is negative when read as a signed number and must
  // be refused.
  FILETIME tooBig{0, 0x80000000u};
  SYSTEMTIME out{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &out));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &out));
}

TEST(TimeConversion, VariantDatesOfKnownMoments) {
  struct Case {
    SYSTEMTIME st;
    // Days since 1899-12-30, with the time of day as the fraction. Before that day the sign covers
    // the day part only: -1.25 is day -1, December 29, plus a quarter of a day, so 06:00.
    double value;
    WORD dayOfWeek;
  } cases[] = {
      {Make(1899, 12, 30), 0.0, 6},
      {Make(2000, 1, 1, 12), 36526.5, 6},
      {Make(1900, 1, 1), 2.0, 1},
      {Make(1899, 12, 29, 6), -1.25, 5},  // days count back, the fraction runs forward
      {Make(1899, 12, 30, 18), 0.75, 6},
      {Make(100, 1, 1), -657434.0, 5},
      {Make(9999, 12, 31), 2958465.0, 5},
  };
  for (const Case& c : cases) {
    double v = 99.0;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &v)) << c.value;
    EXPECT_DOUBLE_EQ(v, c.value);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.value, &back)) << c.value;
    EXPECT_TRUE(Same(back, c.st)) << c.value;
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.value;
  }
}

TEST(TimeConversion, VariantRoundTripKeepsMillisecondsAndRoundsToNearest) {
  SYSTEMTIME samples[] = {Make(2019, 12, 17, 10, 52, 7), Make(2019, 12, 17, 10, 52, 7, 999),
                          Make(1850, 6, 15, 23, 59, 59, 1), Make(9999, 12, 31, 23, 59, 59, 999)};
  // One millisecond is about 1.16e-8 days, while doubles near the year 9999 lie about 4.7e-10
  // apart. The value is therefore rarely exact but close enough for rounding to restore the
  // millisecond; cutting off instead could lose one.
  for (const SYSTEMTIME& st : samples) {
    double v = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &v));
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(v, &back)) << v;
    EXPECT_TRUE(Same(back, st)) << st.wYear << " " << back.wHour << ":" << back.wMinute << ":" << back.wSecond
                                << "." << back.wMilliseconds;
  }
  // A hair before midnight rounds into the next day.
  SYSTEMTIME back{};
  // 1e-10 days is about 8.6 microseconds, far less than half a millisecond, so the carry has to
  // run through the time fields into the date.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 1e-10, &back));
  EXPECT_TRUE(Same(back, Make(1899, 12, 31)));
}

TEST(TimeConversion, VariantValuesOutsideTheRangeAreRejected) {
  // The first two lie one day beyond either end: 100-01-01 is -657434 and 9999-12-31 is 2958465.
  // NaN needs care because its comparisons with a limit are false.
  double cases[] = {-657435.0, 2958466.0, 2958465.9999999999, std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : cases) {
    // Year 1 lies outside the variant range, so it can only remain if the output was left alone.
    SYSTEMTIME out = Make(1, 1, 1);
    EXPECT_FALSE(VariantTimeToSystemTime(v, &out)) << v;
    EXPECT_EQ(out.wYear, 1) << v;
  }
  // The last day before the range, refused in this direction as well.
  SYSTEMTIME year99 = Make(99, 12, 31);
  double v = 0;
  EXPECT_FALSE(SystemTimeToVariantTime(&year99, &v));
}
