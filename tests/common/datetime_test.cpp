/*
 * Checks CDateTime, a 64-bit tick count starting at 1601-01-01, by converting values in and out
 * and comparing text, counts or fields. At builds a SYSTEMTIME and Stamp turns it into the value
 * under test, so most conversion tests depend on FromSystemTime working first. Tests that read the
 * clock use the DateTimeTest fixture, which drives the local time to a known instant and releases
 * it afterwards. Two counts stand for "no time", kUnset and 0, and the tests pin down where these
 * behave differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <windows.h>
#include <vq/testing.h>

#include "CDateTime.h"

namespace {

// Nothing is range-checked here, so a test can pass an impossible date such as 29 February 2019.
// wDayOfWeek stays 0.
SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

CDateTime Stamp(const SYSTEMTIME& t) {
  CDateTime value;
  value.FromSystemTime(t);
  return value;
}

// The platform's own rendering of a part with the user's default picture, narrowed.
std::string DefaultPart(bool date, const SYSTEMTIME& t) {
  WCHAR wide[80];
  int n = date ? GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, wide, 80)
               : GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, wide, 80);
  std::string narrow;
  // On success n counts the terminating null, hence i + 1 < n; on failure n is 0 and the result is
  // an empty string, which callers must check for. Characters above 0xFF have no single-byte form
  // here and become '?'.
  for (int i = 0; i + 1 < n; ++i) narrow += wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?';
  return narrow;
}

class DateTimeTest : public ::testing::Test {
 protected:
  void Drive(const SYSTEMTIME& t) { VQDriveLocalTime(&t); }
  // Runs even after a failed ASSERT in the test body, so a driven clock does not leak into the
  // next test.
  void TearDown() override { VQReleaseClock(); }
};

// Text inside single quotes is copied literally, which keeps the expected strings independent of
// the user's locale.
const char* const kDate = "dd'/'MM'/'yyyy";
const char* const kTime = "HH':'mm':'ss";

TEST(DateTime, FormatPictures) {
  CDateTime value = Stamp(At(2019, 12, 17, 10, 52, 7, 450));
  // An empty picture drops its part together with the joining space, so no result starts or ends
  // with a blank. The h in HH'h'mm is quoted because a bare h would be read as an hour field.
  struct Case {
    const char* date;
    const char* time;
    const char* expected;
  } cases[] = {
      {kDate, kTime, "17/12/2019 10:52:07"},
      {"", kTime, "10:52:07"},
      {kDate, "", "17/12/2019"},
      {"", "", ""},
      {"yyyy'-'MM'-'dd", "HH'h'mm", "2019-12-17 10h52"},
      // A Latin-1 literal passes through the wide formatting and back unchanged.
      {"dd' \xE9t\xE9'", "", "17 \xE9t\xE9"},
  };
  for (const Case& c : cases) {
    char out[CDateTime::kFormatSize];
    EXPECT_STREQ(c.expected, value.Format(out, c.date, c.time)) << c.date << " | " << c.time;
    EXPECT_EQ(out, value.Format(out, c.date, c.time)) << "returns the caller's buffer";
  }
}

// A null picture asks for the locale's default, whereas an empty one leaves the part out. The
// expected text comes from the platform at run time, since it varies with the user's settings.
TEST(DateTime, FormatAbsentPicturesUseTheLocaleDefaults) {
  SYSTEMTIME t = At(2019, 12, 17, 10, 52, 7);
  CDateTime value = Stamp(t);
  std::string date = DefaultPart(true, t);
  std::string time = DefaultPart(false, t);
  ASSERT_FALSE(date.empty());
  ASSERT_FALSE(time.empty());
  char out[CDateTime::kFormatSize];
  EXPECT_EQ(date + " " + time, value.Format(out, nullptr, nullptr));
  EXPECT_EQ(date, value.Format(out, nullptr, ""));
  EXPECT_EQ("17/12/2019 " + time, value.Format(out, kDate, nullptr));
}

TEST(DateTime, FormatOfAnUnconvertibleValueIsEmpty) {
  char out[CDateTime::kFormatSize];
  // The fill shows that Format itself wrote the empty string, instead of the buffer happening to
  // start with a null.
  std::memset(out, 'x', sizeof out);
  EXPECT_STREQ("", CDateTime().Format(out, kDate, kTime));
  // The platform's file time conversion rejects counts with the top bit set.
  EXPECT_STREQ("", CDateTime(uint64_t{1} << 63).Format(out, kDate, kTime));
  // Zero is empty but still a time: 1601-01-01.
  EXPECT_STREQ("01/01/1601", CDateTime(0).Format(out, kDate, ""));
}

TEST(DateTime, FormatStaysInsideASmallBuffer) {
  CDateTime value = Stamp(At(2019, 12, 17, 10, 52, 7));
  char out[8];
  std::memset(out, 'x', sizeof out);
  // The size passed is 6: five characters, "17/12", plus the terminator. The last two bytes lie
  // outside that size and must keep their fill.
  EXPECT_STREQ("17/12", value.Format(out, sizeof out - 2, kDate, kTime));
  EXPECT_EQ('x', out[6]);
  EXPECT_EQ('x', out[7]);
  EXPECT_EQ(nullptr, value.Format(nullptr, 10, kDate, kTime));
}

TEST(DateTime, FormatSkipsAPictureItCannotTake) {
  CDateTime value = Stamp(At(2019, 12, 17, 10, 52, 7));
  // 100 literal characters: more than the 80 a part may fill, so the date part is left out.
  std::string longPicture = "'" + std::string(100, 'x') + "'";
  char out[CDateTime::kFormatSize];
  EXPECT_STREQ("10:52:07", value.Format(out, longPicture.c_str(), kTime));
  // 79 characters are the most a part holds; with both parts full the result is 159.
  std::string longest = "'" + std::string(79, 'y') + "'";
  // 79 + 1 + 79 = 159 characters, so kFormatSize must be at least 160 to hold the terminator too.
  std::string both = value.Format(out, longest.c_str(), longest.c_str());
  EXPECT_EQ(std::string(79, 'y') + " " + std::string(79, 'y'), both);
  // A picture of 1000 characters: refused before any conversion.
  std::string huge(1000, 'd');
  EXPECT_STREQ("10:52:07", value.Format(out, huge.c_str(), kTime));
}

TEST_F(DateTimeTest, NowReadsTheLocalClock) {
  Drive(At(2019, 12, 17, 10, 52, 7, 321));
  CDateTime value;
  CDateTime copy = value.Now();
  EXPECT_EQ(copy.Count(), value.Count());
  SYSTEMTIME back = value.ToSystemTime();
  EXPECT_EQ(2019, back.wYear);
  EXPECT_EQ(12, back.wMonth);
  EXPECT_EQ(17, back.wDay);
  // At left this field 0, so the 2 was worked out from the date.
  EXPECT_EQ(2, back.wDayOfWeek);  // a Tuesday
  EXPECT_EQ(10, back.wHour);
  EXPECT_EQ(52, back.wMinute);
  EXPECT_EQ(7, back.wSecond);
  EXPECT_EQ(321, back.wMilliseconds);
}

TEST_F(DateTimeTest, NowUtcDiffersFromLocalByTheZoneOffsetOnly) {
  Drive(At(2019, 12, 17, 10, 52, 7));
  CDateTime local;
  CDateTime utc;
  local.Now();
  utc.NowUtc();
  ASSERT_FALSE(utc.IsEmpty());
  // The unsigned subtraction wraps when local time is behind UTC; the cast turns that back into a
  // negative difference.
  int64_t difference = static_cast<int64_t>(local.Count() - utc.Count());
  int64_t quarterHour = 15 * 60 * static_cast<int64_t>(CDateTime::kTicksPerSecond);
  EXPECT_EQ(0, difference % quarterHour);
  // 15 * 4 quarter hours allow an offset of up to 15 hours either way.
  EXPECT_LE(std::llabs(difference), 15 * 4 * quarterHour);
}

TEST_F(DateTimeTest, ElapsedTruncatesToWholeUnits) {
  Drive(At(2019, 12, 17, 10, 52, 7));
  CDateTime start;
  start.Now();
  uint64_t stored = start.Count();
  EXPECT_EQ(0u, start.ElapsedSeconds());
  VQAdvanceClock(59900);
  // 59900 ms is 59.9 s, which truncates to 59; the next 100 ms complete the minute.
  EXPECT_EQ(59u, start.ElapsedSeconds());
  EXPECT_EQ(59900u, start.ElapsedMilliseconds());
  VQAdvanceClock(100);
  EXPECT_EQ(60u, start.ElapsedSeconds());
  EXPECT_EQ(60000u, start.ElapsedMilliseconds());
  EXPECT_EQ(stored, start.Count()) << "the stored value is not changed";
}

TEST_F(DateTimeTest, ElapsedAfterTheClockWasSetBackWraps) {
  Drive(At(2019, 12, 17, 10, 52, 7));
  CDateTime start;
  start.Now();
  Drive(At(2019, 12, 17, 10, 52, 6));  // one second earlier
  // Now minus start is minus one second, which in unsigned 64-bit arithmetic is 2^64 -
  // kTicksPerSecond. It is written as the largest value minus the ticks plus 1 because 2^64 itself
  // does not fit.
  const uint64_t wrapped = ~uint64_t{0} - CDateTime::kTicksPerSecond + 1;
  EXPECT_EQ(wrapped / CDateTime::kTicksPerSecond, start.ElapsedSeconds());
  EXPECT_EQ(wrapped / CDateTime::kTicksPerMillisecond, start.ElapsedMilliseconds());
}

TEST_F(DateTimeTest, EmptyValues) {
  CDateTime fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_EQ(CDateTime::kUnset, fresh.Count());
  fresh.Now();
  EXPECT_FALSE(fresh.IsEmpty());
  CDateTime copy = fresh.MakeUnset();
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_TRUE(CDateTime(0).IsEmpty());
  EXPECT_FALSE(CDateTime(1).IsEmpty());
  // The neighbours of both empty counts, 1 and kUnset - 1, must still count as set.
  EXPECT_FALSE(CDateTime(CDateTime::kUnset - 1).IsEmpty());
}

TEST_F(DateTimeTest, SetSystemClockMovesTheDeviceClock) {
  Drive(At(2019, 12, 17, 10, 52, 7));
  CDateTime wanted = Stamp(At(2021, 3, 4, 5, 6, 7));
  EXPECT_EQ(wanted.Count(), wanted.SetSystemClock().Count());
  CDateTime now;
  now.Now();
  EXPECT_EQ(wanted.Count(), now.Count());
  // An unset value sets nothing.
  CDateTime().SetSystemClock();
  now.Now();
  EXPECT_EQ(wanted.Count(), now.Count());
}

TEST(DateTime, SystemTimeConversions) {
  // Every date and time field starts non-zero, so the zeroing on failure is visible.
  SYSTEMTIME out = At(1, 1, 1, 1, 1, 1);
  EXPECT_FALSE(CDateTime().ToSystemTime(&out));
  EXPECT_EQ(0, out.wYear) << "a failed conversion zeroes the record";
  EXPECT_FALSE(CDateTime().ToSystemTime(nullptr));
  EXPECT_TRUE(CDateTime(0).ToSystemTime(&out));
  EXPECT_EQ(1601, out.wYear);

  EXPECT_TRUE(CDateTime().FromSystemTime(At(2019, 2, 29, 0, 0, 0)).IsEmpty());
  EXPECT_TRUE(CDateTime().FromSystemTime(At(2019, 12, 17, 24, 0, 0)).IsEmpty());
  // One day after the start of the count: 86400000 milliseconds' worth of ticks.
  EXPECT_EQ(CDateTime::kTicksPerMillisecond * 86400000ull,
            CDateTime().FromSystemTime(At(1601, 1, 2, 0, 0, 0)).Count());
}

TEST(DateTime, JulianDates) {
  CDateTime y2k = Stamp(At(2000, 1, 1, 0, 0, 0));
  // Julian days begin at noon, so midnight falls on a half and noon on a whole number.
  EXPECT_DOUBLE_EQ(2451544.5, y2k.ToJulianDate());
  EXPECT_DOUBLE_EQ(2451545.0, Stamp(At(2000, 1, 1, 12, 0, 0)).ToJulianDate());
  EXPECT_DOUBLE_EQ(2305813.5 + 0.25, CDateTime(0).FromSystemTime(At(1601, 1, 1, 6, 0, 0))
                                         .ToJulianDate());
  EXPECT_EQ(0.0, CDateTime().ToJulianDate());
  // Count 0 gives 0.0 and not 2305813.5, the Julian date of 1601-01-01, although ToSystemTime does
  // convert it.
  EXPECT_EQ(0.0, CDateTime(0).ToJulianDate());

  CDateTime back;
  EXPECT_EQ(y2k.Count(), back.FromJulianDate(2451544.5).Count());
  // Milliseconds survive, and the time of day is rounded to the nearest one.
  CDateTime precise = Stamp(At(2019, 12, 17, 10, 52, 7, 999));
  EXPECT_EQ(precise.Count(), back.FromJulianDate(precise.ToJulianDate()).Count());
  // Doubles near 2451544.5 are 2^-31 day apart, about 0.04 ms, fine enough to tell 0.3 ms from 0.7
  // ms.
  const double ms = 1.0 / 86400000.0;
  EXPECT_EQ(y2k.Count() + CDateTime::kTicksPerMillisecond,
            back.FromJulianDate(2451544.5 + 0.7 * ms).Count());
  EXPECT_EQ(y2k.Count(), back.FromJulianDate(2451544.5 + 0.3 * ms).Count());
  // Rounding up across midnight moves to the next day.
  EXPECT_EQ(Stamp(At(2000, 1, 2, 0, 0, 0)).Count(),
            back.FromJulianDate(2451545.5 - 0.2 * ms).Count());

  for (double rejected : {2305813.0, -1.0, std::nan(""), HUGE_VAL, 1e12}) {
    // Starts from a set value each time, so an empty result must come from the rejected call.
    // 2305813.0 is half a day before the count begins.
    back.FromJulianDate(2451544.5);
    EXPECT_TRUE(back.FromJulianDate(rejected).IsEmpty()) << rejected;
  }
}

TEST(DateTime, VariantDates) {
  // 2019-12-17 is day 43816 after 1899-12-30.
  const double date = 43816.0 + (10 * 3600 + 52 * 60 + 7) / 86400.0;
  CDateTime value;
  value.FromVariantDate(date);
  char out[CDateTime::kFormatSize];
  EXPECT_STREQ("17/12/2019 10:52:07", value.Format(out, kDate, kTime));
  // 1e-9 day is about 0.09 ms, so an error of a whole millisecond would fail.
  EXPECT_NEAR(date, value.ToVariantDate(), 1e-9);
  EXPECT_NEAR(0.0, value.FromVariantDate(0.0).ToVariantDate(), 1e-12);
  EXPECT_STREQ("30/12/1899", value.Format(out, kDate, ""));

  EXPECT_TRUE(value.FromVariantDate(std::nan("")).IsEmpty());
  EXPECT_TRUE(value.FromVariantDate(1e10).IsEmpty());
  // 0100-01-01 is a variant date but lies before the count's start.
  EXPECT_TRUE(value.FromVariantDate(-657434.0).IsEmpty());
  EXPECT_EQ(0.0, CDateTime().ToVariantDate());
}

TEST(DateTime, CBrokenDownTime) {
  struct tm in {};
  in.tm_sec = 7;
  in.tm_min = 52;
  in.tm_hour = 10;
  in.tm_mday = 17;
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 119 mean December 2019.
  in.tm_mon = 11;
  in.tm_year = 119;
  CDateTime value;
  value.FromTm(in);
  EXPECT_EQ(Stamp(At(2019, 12, 17, 10, 52, 7)).Count(), value.Count());
  struct tm out = value.ToTm();
  EXPECT_EQ(7, out.tm_sec);
  EXPECT_EQ(52, out.tm_min);
  EXPECT_EQ(10, out.tm_hour);
  EXPECT_EQ(17, out.tm_mday);
  EXPECT_EQ(11, out.tm_mon);
  EXPECT_EQ(119, out.tm_year);
  EXPECT_EQ(2, out.tm_wday);
  // tm_yday counts from 0: 334 days before December, plus 17, minus 1. The leap year pair below
  // gives 31 + 29 - 1 = 59, then 60.
  EXPECT_EQ(350, out.tm_yday);
  EXPECT_EQ(59, Stamp(At(2020, 2, 29, 0, 0, 0)).ToTm().tm_yday);
  EXPECT_EQ(60, Stamp(At(2020, 3, 1, 0, 0, 0)).ToTm().tm_yday);

  // Fields out of range, including ones that would wrap in a 16-bit field.
  struct tm bad = in;
  bad.tm_mon = 12;
  EXPECT_TRUE(value.FromTm(bad).IsEmpty());
  bad = in;
  // Adding 1900 gives 67555, which cut to 16 bits would be 2019 and pass as valid; the range has
  // to be checked before narrowing.
  bad.tm_year = 65536 - 1900 + 2019;
  EXPECT_TRUE(value.FromTm(bad).IsEmpty());
  bad = in;
  bad.tm_mday = 31;
  bad.tm_mon = 10;  // 31 November
  EXPECT_TRUE(value.FromTm(bad).IsEmpty());

  struct tm none = CDateTime().ToTm();
  EXPECT_EQ(0, none.tm_year);
  EXPECT_EQ(0, none.tm_mday);
}

}  // namespace
