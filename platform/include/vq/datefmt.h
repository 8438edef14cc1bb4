// Date and time formatting with the platform's picture language
// (d dd ddd dddd M MM MMM MMMM y yy yyyy h hh H HH m mm s ss t tt, 'quoted text').
#pragma once

#include "vq/types.h"

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

// Writes the formatted text into out (cchOut characters including the terminator) and returns
// the character count including the terminator; with cchOut 0 returns the size needed.
// A null picture uses the user's default short date (DATE_LONGDATE: long date) or time
// format, taken from the environment's locale (LC_ALL, LC_TIME, LANG): the C library's date
// and time formats of that locale translated into pictures (see VQTranslateTimeFormat), and
// its month and day names and AM/PM markers. A locale that is not installed counts as "C"
// (short date MM/dd/yy, time HH:mm:ss, English names). 0 on failure (ERROR_INSUFFICIENT_BUFFER
// with nothing written, ERROR_INVALID_PARAMETER for a bad date or time, ERROR_INVALID_FLAGS for
// flags beside a picture). A null time means the current local time. The day of week is
// computed from the date. The locale argument is not looked at: every LCID means the user's.
// Every letter run of a picture counts as its longest form (ddddd = dddd, hhh = hh).
VQAPI int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture,
                         LPWSTR out, int cchOut);
VQAPI int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture,
                         LPWSTR out, int cchOut);
