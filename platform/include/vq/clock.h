// Wall clock, tick count and the time conversions. Both clocks can be driven by tests;
// setting the clock never touches the host's clock.
#pragma once

#include "vq/types.h"
#include "vq/oleauto.h"

VQAPI void GetLocalTime(LPSYSTEMTIME out);
VQAPI void GetSystemTime(LPSYSTEMTIME out);
// Moves the local clock of the device (an offset kept under the device root).
VQAPI BOOL SetLocalTime(const SYSTEMTIME* in);
// Milliseconds since an arbitrary start; wraps every 2^32 ms.
VQAPI DWORD GetTickCount(void);

VQAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* in, LPFILETIME out);
VQAPI BOOL FileTimeToSystemTime(const FILETIME* in, LPSYSTEMTIME out);
// OLE Automation date: days since 1899-12-30, the fraction the time of day.
// Both return non-zero on success, 0 for an out-of-range value.
VQAPI INT SystemTimeToVariantTime(const SYSTEMTIME* in, double* out);
VQAPI INT VariantTimeToSystemTime(double in, LPSYSTEMTIME out);

// Test control of the clocks. A driven clock stands still until advanced.
// VQDriveLocalTime fixes the local clock at a moment (the UTC clock follows with the host's
// zone offset); VQAdvanceClock moves a driven clock (and a driven tick count) by ms.
VQAPI void VQDriveLocalTime(const SYSTEMTIME* local);
VQAPI void VQDriveTickCount(DWORD tick);
VQAPI void VQAdvanceClock(DWORD ms);
// Back to the real clocks.
VQAPI void VQReleaseClock(void);
