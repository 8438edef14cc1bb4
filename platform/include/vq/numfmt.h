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

// value: an optional '-', digits, optionally '.' and more digits. A null format uses the
// locale's. Same result convention as GetDateFormatW.
VQAPI int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format,
                           LPWSTR out, int cchOut);
VQAPI int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value,
                             const CURRENCYFMTW* format, LPWSTR out, int cchOut);
