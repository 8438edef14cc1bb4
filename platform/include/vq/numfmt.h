// Number and currency formatting for the user's locale (taken from the environment).
#pragma once

#include "vq/types.h"

struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;
};

struct CURRENCYFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;
  UINT PositiveOrder;
  LPWSTR lpCurrencySymbol;
};

// value: an optional '-', digits, optionally '.' and more digits (ERROR_INVALID_PARAMETER
// otherwise). It is rounded to NumDigits (at most 9) half away from zero on its decimal digits;
// a value that rounds to zero shows no sign. Grouping is read digit by digit, the last size
// repeating (3: 1,234,567; 32: 12,34,567; 0: none). Negative orders 0..4 for numbers, 0..15
// for currency, positive currency orders 0..3, as the platform numbers them.
// A null format uses the user's locale from the environment (LC_ALL, then LC_NUMERIC or
// LC_MONETARY, then LANG): its separators, grouping and, for currency, symbol, decimals and
// orders; numbers get 2 decimals, leading zero, negative order 1. In the "C" locale, or one that
// is not installed: 2 decimals, ".", groups of 3 with ",", "-1.1", "$1.1" and "($1.1)".
// Flags must be 0 beside a format (ERROR_INVALID_FLAGS); without one, LOCALE_NOUSEROVERRIDE is
// allowed. Same result convention as GetDateFormatW; the locale argument is not looked at.
VQAPI int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format,
                           LPWSTR out, int cchOut);
VQAPI int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value,
                             const CURRENCYFMTW* format, LPWSTR out, int cchOut);
