// Internal: calendar arithmetic shared by the clock, the conversions and the formatters.
// Moments are counted in milliseconds since 1601-01-01 00:00 (the FILETIME epoch), as plain
// calendar values without any zone.
#pragma once

#include <cstdint>

#include "vq/types.h"

namespace vq {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerMs = 10000;  // FILETIME counts 100-ns intervals
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil.
constexpr void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

constexpr bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned DaysInMonth(int64_t y, unsigned m) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Sunday = 0, for days since 1970-01-01 (a Thursday).
constexpr WORD DayOfWeek(int64_t days1970) {
  int64_t r = (days1970 + 4) % 7;
  return static_cast<WORD>(r < 0 ? r + 7 : r);
}

// Checks the calendar fields (month, day for the month and year, hour, minute, second,
// millisecond) for years minYear..maxYear; the day of week is not looked at.
bool IsValidSystemTime(const SYSTEMTIME& st, int minYear, int maxYear);

// Milliseconds since 1601 of a broken-down time whose fields are already checked.
int64_t SystemTimeToMs(const SYSTEMTIME& st);
// The broken-down time, day of week included, of a millisecond count (may be negative).
void MsToSystemTime(int64_t ms, SYSTEMTIME& out);

}  // namespace vq
