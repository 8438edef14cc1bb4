// SYSTEMTIME <-> FILETIME <-> OLE Automation date. Every input is checked; the day of week of
// an input is ignored and computed for every output.
#include <cmath>

#include "time/TimeMath.h"
#include "vq/clock.h"
#include "vq/errors.h"

namespace {

// FILETIME's range as the platform takes it: up to 0x7FFFFFFFFFFFFFFF, years 1601..30827.
constexpr int kFileTimeMinYear = 1601;
constexpr int kFileTimeMaxYear = 30827;
// OLE Automation dates cover the years 100..9999.
constexpr int kVariantMinYear = 100;
constexpr int kVariantMaxYear = 9999;
constexpr double kVariantMin = -657434.0;  // 0100-01-01
constexpr double kVariantEnd = 2958466.0;  // 10000-01-01
constexpr int64_t kVariantEpochDays = vq::DaysFromCivil(1899, 12, 30);

BOOL Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* in, LPFILETIME out) {
  if (in == nullptr || out == nullptr || !vq::IsValidSystemTime(*in, kFileTimeMinYear, kFileTimeMaxYear)) {
    return Fail();
  }
  uint64_t ticks = static_cast<uint64_t>(vq::SystemTimeToMs(*in)) * vq::kTicksPerMs;
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* in, LPSYSTEMTIME out) {
  if (in == nullptr || out == nullptr) return Fail();
  uint64_t ticks = (static_cast<uint64_t>(in->dwHighDateTime) << 32) | in->dwLowDateTime;
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return Fail();
  SYSTEMTIME st{};
  vq::MsToSystemTime(static_cast<int64_t>(ticks / vq::kTicksPerMs), st);
  if (st.wYear > kFileTimeMaxYear) return Fail();
  *out = st;
  return TRUE;
}

// Negative dates count whole days backwards from 1899-12-30 while the fraction still runs
// forwards through the day: -1.25 is 1899-12-29 06:00. Milliseconds are kept, not dropped.
INT SystemTimeToVariantTime(const SYSTEMTIME* in, double* out) {
  if (in == nullptr || out == nullptr || !vq::IsValidSystemTime(*in, kVariantMinYear, kVariantMaxYear)) {
    return Fail();
  }
  int64_t days = vq::DaysFromCivil(in->wYear, in->wMonth, in->wDay) - kVariantEpochDays;
  int64_t msOfDay = ((in->wHour * 60 + in->wMinute) * 60 + in->wSecond) * 1000LL + in->wMilliseconds;
  double fraction = static_cast<double>(msOfDay) / static_cast<double>(vq::kMsPerDay);
  *out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

// The time of day is rounded to the nearest millisecond, so that a value made by
// SystemTimeToVariantTime comes back exactly despite the binary fraction.
INT VariantTimeToSystemTime(double in, LPSYSTEMTIME out) {
  if (out == nullptr || !std::isfinite(in) || in < kVariantMin || in >= kVariantEnd) return Fail();
  double whole = std::trunc(in);
  int64_t days = static_cast<int64_t>(whole);
  int64_t msOfDay = std::llround(std::fabs(in - whole) * static_cast<double>(vq::kMsPerDay));
  if (msOfDay >= vq::kMsPerDay) {
    msOfDay -= vq::kMsPerDay;
    ++days;
  }
  int64_t ms = (days + kVariantEpochDays + vq::kDays1601To1970) * vq::kMsPerDay + msOfDay;
  SYSTEMTIME st{};
  vq::MsToSystemTime(ms, st);
  if (st.wYear > kVariantMaxYear || st.wYear < kVariantMinYear) return Fail();
  *out = st;
  return TRUE;
}
