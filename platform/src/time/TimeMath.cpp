// Calendar arithmetic: broken-down time <-> milliseconds since 1601.
#include "time/TimeMath.h"

namespace vq {

bool IsValidSystemTime(const SYSTEMTIME& st, int minYear, int maxYear) {
  if (st.wYear < minYear || st.wYear > maxYear) return false;
  if (st.wMonth < 1 || st.wMonth > 12) return false;
  // The limit follows the leap-year rule, so 29 February passes for 2000 and fails for 1900.
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return false;
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

int64_t SystemTimeToMs(const SYSTEMTIME& st) {
  // The count is negative for a date before 1601; wDayOfWeek plays no part.
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  return days * kMsPerDay + ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000LL +
         st.wMilliseconds;
}

void MsToSystemTime(int64_t ms, SYSTEMTIME& out) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // Division truncates toward zero, so a moment before 1601 borrows a day: -1 ms gives day 0, rest
  // -1, which becomes day -1, rest 86399999, or 1600-12-31 23:59:59.999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDays1601To1970, y, m, d);
  out.wYear = static_cast<WORD>(y);
  out.wMonth = static_cast<WORD>(m);
  out.wDay = static_cast<WORD>(d);
  // DayOfWeek counts from 1970, hence the shift: day 0 goes in as -134774 and gives 1, Monday.
  out.wDayOfWeek = DayOfWeek(days - kDays1601To1970);
  out.wHour = static_cast<WORD>(rest / 3600000);
  out.wMinute = static_cast<WORD>(rest / 60000 % 60);
  out.wSecond = static_cast<WORD>(rest / 1000 % 60);
  out.wMilliseconds = static_cast<WORD>(rest % 1000);
}

}  // namespace vq
