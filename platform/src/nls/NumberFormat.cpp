// GetNumberFormatW / GetCurrencyFormatW.
//
// The value text is an optional '-', digits, and optionally '.' and more digits (at least one
// digit in all). It is rounded to the number of decimals half away from zero on its digits
// (no binary floating point), grouped, and placed by the negative or positive order. A value
// that rounds to zero shows no minus sign.
//
// Negative number orders: 0 (1.1)  1 -1.1  2 - 1.1  3 1.1-  4 1.1 -
// Positive currency orders: 0 $1.1  1 1.1$  2 $ 1.1  3 1.1 $
// Negative currency orders: 0 ($1.1)  1 -$1.1  2 $-1.1  3 $1.1-  4 (1.1$)  5 -1.1$  6 1.1-$
//   7 1.1$-  8 -1.1 $  9 -$ 1.1  10 1.1 $-  11 $ 1.1-  12 $ -1.1  13 1.1- $  14 ($ 1.1)
//   15 (1.1 $)
// NUMBERFMTW.Grouping is read digit by digit, the last size repeating: 3 -> 1,234,567;
// 32 -> 12,34,567; 0 -> no grouping.
#include <string>

#include "nls/LocaleInfo.h"
#include "vq/datefmt.h"
#include "vq/errors.h"
#include "vq/numfmt.h"

namespace vq {

namespace {

// Upper limit for NumDigits in both caller formats, checked before Round so that the zero padding
// stays short.
constexpr unsigned kMaxDigits = 9;

// Success never returns 0, because Deliver counts the terminator, so 0 always means an error.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

struct Value {
  bool negative = false;
  std::string integer;   // digits, may be empty
  std::string fraction;  // digits, may be empty
};

// Appends to value, so the caller passes a fresh one. Either side of the point may be missing, but
// not both: "5." and ".5" pass, while "-", "." and anything left over after the digits, such as a
// space, fail.
bool ParseValue(LPCWSTR text, Value& value) {
  if (text == nullptr) return false;
  const WCHAR* p = text;
  if (*p == u'-') {
    value.negative = true;
    ++p;
  }
  while (*p >= u'0' && *p <= u'9') value.integer.push_back(static_cast<char>(*p++));
  if (*p == u'.') {
    ++p;
    while (*p >= u'0' && *p <= u'9') value.fraction.push_back(static_cast<char>(*p++));
  }
  return *p == 0 && !(value.integer.empty() && value.fraction.empty());
}

// Rounds to digits decimals, half away from zero; pads the fraction with zeros.
void Round(Value& value, unsigned digits) {
  if (value.fraction.size() > digits) {
    // Only the first dropped digit decides: 2.349 at one decimal looks at the 4 and becomes 2.3.
    bool up = value.fraction[digits] >= '5';
    value.fraction.resize(digits);
    if (up) {
      // Both parts are joined so that a carry can cross the decimal point. 9.96 at one decimal
      // gives "99", which turns to "00", gains a leading 1 and is split again into "10" and "0".
      std::string all = value.integer + value.fraction;
      size_t k = all.size();
      while (k > 0 && all[k - 1] == '9') all[--k] = '0';
      // Reached when all digits were nines, or when there were none: ".5" at zero decimals joins
      // to an empty text and becomes "1".
      if (k == 0) all.insert(all.begin(), '1');
      else ++all[k - 1];
      value.integer = all.substr(0, all.size() - digits);
      value.fraction = all.substr(all.size() - digits);
    }
  }
  // The fraction is at most digits long by now, so the subtraction cannot wrap. Digits relies on
  // the exact length.
  value.fraction.append(digits - value.fraction.size(), '0');
  // Leading zeros go, so a zero integer part becomes empty; Digits takes empty to mean zero.
  size_t first = value.integer.find_first_not_of('0');
  value.integer.erase(0, first == std::string::npos ? value.integer.size() : first);
  // Must follow both rounding and stripping: only then does -0.004 at two decimals show an empty
  // integer and "00", and lose its sign.
  if (value.integer.empty() && value.fraction.find_first_not_of('0') == std::string::npos) value.negative = false;
}

// Turns 32 into the sizes 3 and 2, highest digit first. Zeros are skipped, so 0 leaves the list
// empty, and 30 acts like 3. repeatLast keeps its default of true.
DigitGrouping GroupingFromFormat(UINT grouping) {
  DigitGrouping result;
  std::string digits = std::to_string(grouping);
  for (char d : digits) {
    if (d != '0') result.sizes.push_back(static_cast<unsigned>(d - '0'));
  }
  return result;
}

// The number without sign: grouped integer digits, separator, decimals.
std::u16string Digits(const Value& value, const NumberLocale& format) {
  std::u16string integer;
  const std::string& digits = value.integer;
  if (digits.empty()) {
    // Without a leading zero, 0.5 prints as ".5"; with no decimals the zero stays, or nothing
    // would be left to print.
    if (format.leadingZero != 0 || format.digits == 0) integer = u"0";
  } else {
    // Walk from the right, putting a separator after each completed group.
    std::u16string reversed;
    size_t group = 0;
    unsigned inGroup = 0;
    bool grouping = !format.grouping.sizes.empty();
    for (size_t k = digits.size(); k > 0; --k) {
      // Tested before the digit is added, so a separator appears only when another digit follows:
      // 123 in groups of three gets none.
      if (grouping && inGroup == format.grouping.sizes[group]) {
        // The separator goes in backwards because the whole text is reversed at the end; one of
        // several characters then reads correctly.
        for (size_t s = format.thousandSep.size(); s > 0; --s) reversed.push_back(format.thousandSep[s - 1]);
        inGroup = 0;
        // With sizes 3 and 2, 1234567 becomes 12,34,567, the last size being used again. When the
        // last size does not repeat, grouping stops: size 3 alone gives 1234,567.
        if (group + 1 < format.grouping.sizes.size()) ++group;
        else if (!format.grouping.repeatLast) grouping = false;
      }
      reversed.push_back(static_cast<char16_t>(digits[k - 1]));
      ++inGroup;
    }
    integer.assign(reversed.rbegin(), reversed.rend());
  }
  if (format.digits > 0) {
    integer += format.decimalSep;
    for (char d : value.fraction) integer.push_back(static_cast<char16_t>(d));
  }
  return integer;
}

// Order 1 is the default case; the caller's format is limited to 0 to 4 beforehand.
std::u16string NumberText(const Value& value, const NumberLocale& format) {
  std::u16string n = Digits(value, format);
  if (!value.negative) return n;
  switch (format.negativeOrder) {
    case 0: return u"(" + n + u")";
    case 2: return u"- " + n;
    case 3: return n + u"-";
    case 4: return n + u" -";
    default: return u"-" + n;
  }
}

// The defaults stand for positive order 0 and negative order 15. GetCurrencyFormatW rejects larger
// orders, so no other value from a caller's format ends up there.
std::u16string CurrencyText(const Value& value, const NumberLocale& format) {
  const std::u16string n = Digits(value, format);
  const std::u16string& c = format.currencySymbol;
  if (!value.negative) {
    switch (format.positiveOrder) {
      case 1: return n + c;
      case 2: return c + u" " + n;
      case 3: return n + u" " + c;
      default: return c + n;
    }
  }
  switch (format.negativeOrder) {
    case 0: return u"(" + c + n + u")";
    case 1: return u"-" + c + n;
    case 2: return c + u"-" + n;
    case 3: return c + n + u"-";
    case 4: return u"(" + n + c + u")";
    case 5: return u"-" + n + c;
    case 6: return n + u"-" + c;
    case 7: return n + c + u"-";
    case 8: return u"-" + n + u" " + c;
    case 9: return u"-" + c + u" " + n;
    case 10: return n + u" " + c + u"-";
    case 11: return c + u" " + n + u"-";
    case 12: return c + u" -" + n;
    case 13: return n + u"- " + c;
    case 14: return u"(" + c + u" " + n + u")";
    default: return u"(" + n + u" " + c + u")";
  }
}

// Returns the length with the terminator: "1.50" gives 5. A cchOut of 0 only measures, and a
// buffer that is too small is left untouched.
int Deliver(const std::u16string& text, LPWSTR out, int cchOut) {
  int needed = static_cast<int>(text.size()) + 1;
  if (cchOut == 0) return needed;
  if (cchOut < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (size_t k = 0; k < text.size(); ++k) out[k] = text[k];
  out[text.size()] = 0;
  return needed;
}

// The text must be non-null and end in 0; callers check for null first.
std::u16string Copy(LPCWSTR text) {
  std::u16string s;
  for (const WCHAR* p = text; *p != 0; ++p) s.push_back(*p);
  return s;
}

// Common checks and the format in use; 0 when all is well, else the error.
DWORD Prepare(DWORD flags, LPCWSTR valueText, bool hasFormat, LPWSTR out, int cchOut, Value& value) {
  // A null buffer is fine when cchOut is 0, since that call only asks for the size.
  if (cchOut < 0 || (cchOut > 0 && out == nullptr)) return ERROR_INVALID_PARAMETER;
  // A caller's own format allows no flags at all; without one, LOCALE_NOUSEROVERRIDE alone is
  // accepted.
  if (hasFormat ? flags != 0 : (flags & ~LOCALE_NOUSEROVERRIDE) != 0) return ERROR_INVALID_FLAGS;
  if (!ParseValue(valueText, value)) return ERROR_INVALID_PARAMETER;
  return 0;
}

}  // namespace

}  // namespace vq

int GetNumberFormatW(LCID /*locale*/, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out,
                     int cchOut) {
  vq::Value parsed;
  if (DWORD error = vq::Prepare(flags, value, format != nullptr, out, cchOut, parsed)) return vq::Fail(error);
  vq::NumberLocale use;
  if (format == nullptr) {
    use = vq::UserNumberLocale(false);
  } else {
    // These checks come before any use: Copy would read through a null separator, while an empty
    // one is accepted.
    if (format->NumDigits > vq::kMaxDigits || format->LeadingZero > 1 || format->NegativeOrder > 4 ||
        format->lpDecimalSep == nullptr || format->lpThousandSep == nullptr) {
      return vq::Fail(ERROR_INVALID_PARAMETER);
    }
    use.digits = format->NumDigits;
    use.leadingZero = format->LeadingZero;
    use.grouping = vq::GroupingFromFormat(format->Grouping);
    use.decimalSep = vq::Copy(format->lpDecimalSep);
    use.thousandSep = vq::Copy(format->lpThousandSep);
    use.negativeOrder = format->NegativeOrder;
  }
  // Has to precede NumberText, which expects the fraction at its final length and the sign of a
  // zero already removed.
  vq::Round(parsed, use.digits);
  return vq::Deliver(vq::NumberText(parsed, use), out, cchOut);
}

int GetCurrencyFormatW(LCID /*locale*/, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format, LPWSTR out,
                       int cchOut) {
  vq::Value parsed;
  if (DWORD error = vq::Prepare(flags, value, format != nullptr, out, cchOut, parsed)) return vq::Fail(error);
  vq::NumberLocale use;
  if (format == nullptr) {
    use = vq::UserNumberLocale(true);
  } else {
    // Same checks as for numbers, with wider order ranges and a required symbol.
    if (format->NumDigits > vq::kMaxDigits || format->LeadingZero > 1 || format->NegativeOrder > 15 ||
        format->PositiveOrder > 3 || format->lpDecimalSep == nullptr || format->lpThousandSep == nullptr ||
        format->lpCurrencySymbol == nullptr) {
      return vq::Fail(ERROR_INVALID_PARAMETER);
    }
    use.digits = format->NumDigits;
    use.leadingZero = format->LeadingZero;
    use.grouping = vq::GroupingFromFormat(format->Grouping);
    use.decimalSep = vq::Copy(format->lpDecimalSep);
    use.thousandSep = vq::Copy(format->lpThousandSep);
    use.negativeOrder = format->NegativeOrder;
    use.positiveOrder = format->PositiveOrder;
    use.currencySymbol = vq::Copy(format->lpCurrencySymbol);
  }
  vq::Round(parsed, use.digits);
  return vq::Deliver(vq::CurrencyText(parsed, use), out, cchOut);
}
