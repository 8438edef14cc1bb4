/*
 * Converts a 64-bit FILETIME count to and from calendar fields, variant dates, struct tm and
 * Julian dates, and formats it for the user's locale. Calendar conversions pass through
 * SYSTEMTIME, with CountOf on the way in and ToSystemTime on the way out, while Julian dates are
 * computed from the count directly. Input that cannot be converted stores kUnset, and a count that
 * cannot be broken down gives zeros or empty text. The setters change the object and return a copy
 * of it. No time zone is stored, so the caller must know whether a count is local or UTC.
 */
#include "CDateTime.h"

#include <cmath>
#include <cstring>

namespace {

// Counts from 2^63 up cannot be broken down (the platform's limit for FILETIME values).
constexpr uint64_t kFirstInvalid = static_cast<uint64_t>(1) << 63;
constexpr uint64_t kMillisecondsPerDay = 86400000;
// Julian date of 1601-01-01 00:00, the start of the count.
constexpr double kJulianDateOfEpoch = 2305813.5;
// Characters the platform formats a date or a time part into.
constexpr int kPartChars = 80;
// Longest picture taken; a longer one leaves its part out rather than being cut mid-quote.
constexpr size_t kMaxPictureChars = 255;

FILETIME ToFileTime(uint64_t count) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(count & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(count >> 32);
  return ft;
}

uint64_t FromFileTime(const FILETIME& ft) {
  // The high half is widened first, because shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t CountOf(const SYSTEMTIME& time) {
  FILETIME ft;
  // The platform refuses impossible dates such as 30 February and years before 1601, so callers
  // need not check for them.
  if (!SystemTimeToFileTime(&time, &ft)) return CDateTime::kUnset;
  return FromFileTime(ft);
}

using FormatFunction = int (*)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int);

// Formats one part into out (kPartChars characters); returns its length, 0 when the part is
// left out (empty picture, picture too long, platform failure or nothing produced).
int FormatPart(FormatFunction format, const SYSTEMTIME& time, const char* picture, WCHAR* out) {
  WCHAR widePicture[kMaxPictureChars + 1];
  // A null picture stays null, which selects the locale's default format; an empty one leaves the
  // part out instead.
  const WCHAR* pictureArg = nullptr;
  if (picture != nullptr) {
    size_t length = std::strlen(picture);
    if (length == 0 || length > kMaxPictureChars) return 0;
    for (size_t i = 0; i < length; ++i) {
      // Going through unsigned char maps bytes from 0x80 up to U+0080..U+00FF instead of
      // sign-extending them.
      widePicture[i] = static_cast<WCHAR>(static_cast<unsigned char>(picture[i]));
    }
    widePicture[length] = 0;
    pictureArg = widePicture;
  }
  int written = format(LOCALE_USER_DEFAULT, 0, &time, pictureArg, out, kPartChars);
  // The returned length includes the terminator, so 1 means empty text.
  if (written <= 1 || written > kPartChars) return 0;
  out[kPartChars - 1] = 0;
  int length = 0;
  while (length < written - 1 && out[length] != 0) ++length;
  return length;
}

// The month must be 1 to 12. For March 2024 the result is 59 + 1 = 60.
int DaysBeforeMonth(int year, int month) {
  static const int kDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (leap && month > 2 ? 1 : 0);
}

}  // namespace

CDateTime CDateTime::MakeUnset() {
  count_ = kUnset;
  return *this;
}

CDateTime CDateTime::Now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  count_ = CountOf(time);
  return *this;
}

CDateTime CDateTime::NowUtc() {
  SYSTEMTIME time;
  GetSystemTime(&time);
  count_ = CountOf(time);
  return *this;
}

// The count must hold local time, as Now stores it, because SetLocalTime expects that. A count
// that cannot be broken down leaves the clock alone.
CDateTime CDateTime::SetSystemClock() const {
  SYSTEMTIME time;
  if (ToSystemTime(&time)) SetLocalTime(&time);
  return *this;
}

// Compares with the local clock, so the count must come from local time too, and it must not lie
// in the future because the result is unsigned.
uint64_t CDateTime::ElapsedSeconds() const {
  CDateTime now;
  now.Now();
  return (now.count_ - count_) / kTicksPerSecond;
}

uint64_t CDateTime::ElapsedMilliseconds() const {
  CDateTime now;
  now.Now();
  return (now.count_ - count_) / kTicksPerMillisecond;
}

const char* CDateTime::Format(char* out, size_t outSize, const char* datePicture,
                              const char* timePicture) const {
  if (out == nullptr || outSize == 0) return out;
  // Emptied before anything can fail, so the early return below still leaves a terminated string.
  out[0] = 0;
  SYSTEMTIME time;
  if (!ToSystemTime(&time)) return out;

  WCHAR datePart[kPartChars];
  WCHAR timePart[kPartChars];
  int dateLength = FormatPart(GetDateFormatW, time, datePicture, datePart);
  int timeLength = FormatPart(GetTimeFormatW, time, timePicture, timePart);

  // At most 79 + 1 + 79 = 159 characters.
  WCHAR whole[2 * kPartChars];
  int length = 0;
  for (int i = 0; i < dateLength; ++i) whole[length++] = datePart[i];
  // The space is added only between two parts, so a single part has no stray blank.
  if (dateLength > 0 && timeLength > 0) whole[length++] = TEXT(' ');
  for (int i = 0; i < timeLength; ++i) whole[length++] = timePart[i];

  size_t used = 0;
  // Keeps one byte free for the terminator; longer text is cut.
  for (int i = 0; i < length && used + 1 < outSize; ++i) {
    WCHAR c = whole[i];
    out[used++] = c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?';
  }
  out[used] = 0;
  return out;
}

bool CDateTime::ToSystemTime(SYSTEMTIME* out) const {
  if (out == nullptr) return false;
  if (count_ < kFirstInvalid) {
    FILETIME ft = ToFileTime(count_);
    if (FileTimeToSystemTime(&ft, out)) return true;
  }
  // Cleared so that the overload returning by value, which ignores the result, yields all zeros on
  // failure.
  std::memset(out, 0, sizeof *out);
  return false;
}

SYSTEMTIME CDateTime::ToSystemTime() const {
  SYSTEMTIME time;
  ToSystemTime(&time);
  return time;
}

CDateTime CDateTime::FromSystemTime(const SYSTEMTIME& time) {
  count_ = CountOf(time);
  return *this;
}

CDateTime CDateTime::FromVariantDate(double date) {
  SYSTEMTIME time;
  // Variant dates count days from 30 December 1899, so 2.5 is noon on 1 January 1900. They can
  // reach back before 1601; CountOf turns such dates into kUnset.
  if (std::isfinite(date) && VariantTimeToSystemTime(date, &time)) {
    count_ = CountOf(time);
  } else {
    count_ = kUnset;
  }
  return *this;
}

double CDateTime::ToVariantDate() const {
  SYSTEMTIME time;
  double date = 0.0;
  // The 0.0 returned on failure is also the variant date of 30 December 1899 at midnight.
  if (!ToSystemTime(&time) || !SystemTimeToVariantTime(&time, &date)) return 0.0;
  return date;
}

CDateTime CDateTime::FromTm(const struct tm& time) {
  // Checked before narrowing to the 16-bit fields, so an out-of-range field cannot wrap
  // into a valid one.
  long year = static_cast<long>(time.tm_year) + 1900;
  // A leap second (tm_sec of 60) is refused. Days up to 31 pass for every month here; CountOf then
  // rejects one the month does not have, such as 31 April.
  if (year < 1601 || year > 30827 || time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1 ||
      time.tm_mday > 31 || time.tm_hour < 0 || time.tm_hour > 23 || time.tm_min < 0 ||
      time.tm_min > 59 || time.tm_sec < 0 || time.tm_sec > 59) {
    count_ = kUnset;
    return *this;
  }
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(time.tm_mon + 1);
  // The platform ignores the weekday when converting, so a bad one is replaced by 0 instead of
  // failing the whole date.
  st.wDayOfWeek = static_cast<WORD>(time.tm_wday >= 0 && time.tm_wday <= 6 ? time.tm_wday : 0);
  st.wDay = static_cast<WORD>(time.tm_mday);
  st.wHour = static_cast<WORD>(time.tm_hour);
  st.wMinute = static_cast<WORD>(time.tm_min);
  st.wSecond = static_cast<WORD>(time.tm_sec);
  st.wMilliseconds = 0;
  count_ = CountOf(st);
  return *this;
}

struct tm CDateTime::ToTm() const {
  struct tm result {};
  SYSTEMTIME st;
  if (!ToSystemTime(&st)) return result;
  result.tm_sec = st.wSecond;
  result.tm_min = st.wMinute;
  result.tm_hour = st.wHour;
  result.tm_mday = st.wDay;
  result.tm_mon = st.wMonth - 1;
  result.tm_year = st.wYear - 1900;
  result.tm_wday = st.wDayOfWeek;
  // Zero-based as struct tm requires: 1 March 2024 gives 60 + 1 - 1 = 60.
  result.tm_yday = DaysBeforeMonth(st.wYear, st.wMonth) + st.wDay - 1;
  // A negative value lets mktime work out daylight saving itself.
  result.tm_isdst = -1;
  return result;
}

double CDateTime::ToJulianDate() const {
  if (IsEmpty()) return 0.0;
  // Ticks below a millisecond are dropped. A day and a half after the epoch gives 2305813.5 + 1 +
  // 0.5 = 2305815.0.
  uint64_t milliseconds = count_ / kTicksPerMillisecond;
  uint64_t days = milliseconds / kMillisecondsPerDay;
  uint64_t ofDay = milliseconds % kMillisecondsPerDay;
  return kJulianDateOfEpoch + static_cast<double>(days) +
         static_cast<double>(ofDay) / static_cast<double>(kMillisecondsPerDay);
}

CDateTime CDateTime::FromJulianDate(double julianDate) {
  // Set first, so each early return below leaves the object unset.
  count_ = kUnset;
  if (!std::isfinite(julianDate)) return *this;
  double sinceEpoch = julianDate - kJulianDateOfEpoch;
  // The integer divisions cut the limit down to whole days, so the part-day before 2^63 is
  // refused. The bound also keeps the cast to uint64_t and the later multiplication in range.
  constexpr double kMaxDays = static_cast<double>(kFirstInvalid / kTicksPerMillisecond /
                                                  kMillisecondsPerDay);
  if (sinceEpoch < 0.0 || sinceEpoch >= kMaxDays) return *this;
  double wholeDays = std::floor(sinceEpoch);
  uint64_t days = static_cast<uint64_t>(wholeDays);
  // A double of this size resolves well under a millisecond, so rounding recovers the milliseconds
  // ToJulianDate put in, where truncation could lose one.
  uint64_t ofDay = static_cast<uint64_t>(
      std::llround((sinceEpoch - wholeDays) * static_cast<double>(kMillisecondsPerDay)));
  // A fraction within half a millisecond of midnight rounds to 86400000, which becomes 0 on the
  // next day.
  if (ofDay >= kMillisecondsPerDay) {
    ++days;
    ofDay -= kMillisecondsPerDay;
  }
  uint64_t count = (days * kMillisecondsPerDay + ofDay) * kTicksPerMillisecond;
  if (count < kFirstInvalid) count_ = count;
  return *this;
}
