// CDateTime: a wall-clock time stamp passed around by value. One field, an unsigned 64-bit
// count of 100-ns intervals since 1601-01-01 00:00 (the FILETIME layout) that always holds
// LOCAL wall-clock time: conversions to and from broken-down time are plain calendar
// conversions and never apply a time-zone offset.
//
// The unset value has all 64 bits set; a new CDateTime is unset. IsEmpty is true for the unset
// value and for zero.
//
// Thread safety: a plain value without locks. Every text or record result lands in storage the
// caller owns (the caller's buffer, or a returned copy), so several threads may format time
// stamps at once.
//
// Choices where the system leaves things open:
// - Format of a value that cannot be broken down (the unset value, counts of 2^63 and above)
//   yields the empty text.
// - FromVariantDate, FromTm, FromSystemTime and FromJulianDate of a date the conversion
//   rejects leave the value unset.
// - The final wide-to-narrow conversion of Format keeps characters U+0000-U+00FF as the byte of
//   the same value (Latin-1) and writes '?' for every character above U+00FF.
// - The user's default date and time formats come from the platform's formatting with a null
//   picture (the platform takes them from the environment's locale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <windows.h>

class CDateTime {
 public:
  static constexpr uint64_t kUnset = ~static_cast<uint64_t>(0);
  // Bytes a Format buffer needs for the longest result (159 characters and the terminator).
  static constexpr size_t kFormatSize = 160;
  static constexpr uint64_t kTicksPerMillisecond = 10000;
  static constexpr uint64_t kTicksPerSecond = 10000000;

  CDateTime() = default;
  explicit CDateTime(uint64_t count) : count_(count) {}

  uint64_t Count() const { return count_; }
  void SetCount(uint64_t count) { count_ = count; }
  bool IsEmpty() const { return count_ == kUnset || count_ == 0; }

  // Sets all 64 bits; returns a copy of the (unset) value.
  CDateTime MakeUnset();
  // Reads the local clock (GetLocalTime), stores it and returns a copy.
  CDateTime Now();
  // As Now, from the UTC clock (GetSystemTime).
  CDateTime NowUtc();
  // Sets the device's local clock (SetLocalTime) to this value; returns a copy of the value.
  // Sets nothing for a value that cannot be broken down.
  CDateTime SetSystemClock() const;

  // Whole seconds (milliseconds) from the stored value to the current local time: unsigned
  // 64-bit difference, truncating. A stored value later than now (clock set back) wraps to a
  // very large result, which callers take as a long interval. The stored value is unchanged.
  uint64_t ElapsedSeconds() const;
  uint64_t ElapsedMilliseconds() const;

  // Date part, one space when both parts are present, time part; written into out (outSize
  // bytes, kFormatSize is always enough; a longer result is cut, always 0-terminated) and out
  // returned. A null picture uses the user's default short date (time) format, an empty
  // picture leaves that part out, a part the platform cannot format is left out.
  // Pictures: GetDateFormatW/GetTimeFormatW language ("dd'/'MM'/'yyyy", "HH':'mm':'ss").
  const char* Format(char* out, size_t outSize, const char* datePicture,
                     const char* timePicture) const;
  template <size_t N>
  const char* Format(char (&out)[N], const char* datePicture, const char* timePicture) const {
    return Format(out, N, datePicture, timePicture);
  }

  // Broken-down record of the value. The bool form returns false (record zeroed) when the
  // value cannot be broken down; the record form then gives an all-zero record.
  bool ToSystemTime(SYSTEMTIME* out) const;
  SYSTEMTIME ToSystemTime() const;
  // Sets the value from a broken-down record (wDayOfWeek ignored); unset when rejected.
  CDateTime FromSystemTime(const SYSTEMTIME& time);

  // OLE Automation date (days since 1899-12-30). ToVariantDate gives 0.0 when the value
  // cannot be converted.
  CDateTime FromVariantDate(double date);
  double ToVariantDate() const;

  // C broken-down time: tm_sec, tm_min, tm_hour, tm_mday, tm_mon (from 0), tm_year (since
  // 1900), tm_wday; milliseconds 0. ToTm also fills tm_yday and sets tm_isdst to -1 (unknown);
  // an unconvertible value gives an all-zero record.
  CDateTime FromTm(const struct tm& time);
  struct tm ToTm() const;

  // Astronomical Julian date of the wall-clock value (2000-01-01 00:00 is 2451544.5),
  // millisecond resolution; an empty value gives 0. FromJulianDate rounds the time of day to
  // the nearest millisecond; a date before 1601 or not a number leaves the value unset.
  double ToJulianDate() const;
  CDateTime FromJulianDate(double julianDate);

 private:
  uint64_t count_ = kUnset;
};
