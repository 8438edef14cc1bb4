// Wall clock, tick count and the time conversions. Both clocks can be driven by tests;
// setting the clock never touches the host's clock.
#pragma once

#include "vq/types.h"
#include "vq/oleauto.h"

// The device's clock: the host's, moved by the offset that SetLocalTime keeps in
// "<device root>/.vqplatform/clock-offset" (read again at most once a second), so that every
// process on the device sees the same clock. Local time follows the host's time zone.
VQAPI void GetLocalTime(LPSYSTEMTIME out);
VQAPI void GetSystemTime(LPSYSTEMTIME out);
// Moves the local clock of the device (an offset kept under the device root); FALSE with
// ERROR_INVALID_PARAMETER for an invalid time. While the local clock is driven, it moves the
// driven clock instead and leaves the offset file alone.
VQAPI BOOL SetLocalTime(const SYSTEMTIME* in);
// Milliseconds since an arbitrary start (the host's monotonic clock, the same in every
// process; or the driven tick count, vq/testing.h); wraps every 2^32 ms.
VQAPI DWORD GetTickCount(void);

VQAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* in, LPFILETIME out);
VQAPI BOOL FileTimeToSystemTime(const FILETIME* in, LPSYSTEMTIME out);
// OLE Automation date: days since 1899-12-30, the fraction the time of day.
// Both return non-zero on success, 0 for an out-of-range value (years 100..9999; NaN).
// Milliseconds are kept both ways; the time of day is rounded to the nearest millisecond.
// Before 1899-12-30 the whole days count backwards and the fraction forwards: -1.25 is
// 1899-12-29 06:00.
// SystemTimeToFileTime takes years 1601..30827; all conversions check every field (month, day
// of the month, leap years, hour, minute, second, millisecond), ignore the input's day of week
// and compute the output's. Failures set ERROR_INVALID_PARAMETER.
VQAPI INT SystemTimeToVariantTime(const SYSTEMTIME* in, double* out);
VQAPI INT VariantTimeToSystemTime(double in, LPSYSTEMTIME out);

// Test control of the clocks (VQDriveLocalTime, VQDriveTickCount, VQAdvanceClock,
// VQReleaseClock) is in vq/testing.h.
