// Internal: the user's locale as the formatting functions need it, taken from the
// environment (LC_ALL, then LC_TIME / LC_NUMERIC / LC_MONETARY, then LANG) through the C
// library's locale data. A locale that is not installed counts as "C".
//
// Texts of the locale are decoded from its character set: UTF-8 properly, any other set byte
// by byte (exact for Latin-1).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vq/types.h"

namespace vq {

struct TimeLocale {
  std::u16string shortDate;  // pictures
  std::u16string longDate;
  std::u16string time;
  std::u16string months[12];
  std::u16string monthsShort[12];
  std::u16string days[7];  // Sunday first
  std::u16string daysShort[7];
  std::u16string am;
  std::u16string pm;
};

// Grouping of integer digits from the right: sizes[0] first; the last size repeats unless
// repeatLast is false; an empty list means no grouping.
struct DigitGrouping {
  std::vector<unsigned> sizes;
  bool repeatLast = true;
};

struct NumberLocale {
  unsigned digits = 2;
  unsigned leadingZero = 1;
  DigitGrouping grouping;
  std::u16string decimalSep;
  std::u16string thousandSep;
  unsigned negativeOrder = 1;
  // Currency only.
  std::u16string currencySymbol;
  unsigned positiveOrder = 0;
};

// The current user's time locale (cached per environment setting).
std::shared_ptr<const TimeLocale> UserTimeLocale();
// The current user's number (currency == false) or currency format.
NumberLocale UserNumberLocale(bool currency);

// Translates a strftime format into a picture of the picture language (see datefmt.h).
// With dateOnly, the time conversions and the literal text before each are left out.
std::u16string PictureFromStrftime(const char* format, bool utf8, bool dateOnly);

// Decodes locale text: UTF-8 when utf8, otherwise byte by byte.
std::u16string DecodeLocaleText(const char* text, bool utf8);

}  // namespace vq
