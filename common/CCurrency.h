// CCurrency: a fixed-point decimal number with exactly four implied decimals, passed around by
// value. One field: a signed 64-bit count holding the quantity times 10,000 (the scaling of the
// platform's CURRENCY type): 1.5 is 15000, -0.0001 is -1.
//
// Decimal counts: several members take d, the number of decimals of an outside integer, digit
// string or BCD field. For d from -4 to 4 the scale factor is 10^(4-d); d below -4 counts as
// -4 and above 4 as 4. ScaleFrom and ScaleTo also take d from 5 to 12 (factor 10^(d-4) the
// other way) and leave the integer unchanged for d outside -4..12.
//
// Arithmetic never overflows: a result beyond the signed 64-bit range saturates at its end.
// Digit and BCD fields hold at most 20 digits; the members that write them take the caller's
// buffer size and never write past it.
#pragma once

#include <cstddef>
#include <cstdint>

class CCurrency {
 public:
  static constexpr int64_t kScale = 10000;
  static constexpr int kMaxDigits = 20;
  // Bytes a FormatLocale buffer needs for the longest result (20 characters and terminator).
  static constexpr size_t kFormatLocaleSize = 21;

  CCurrency() = default;
  explicit CCurrency(int64_t count) : count_(count) {}

  int64_t Count() const { return count_; }
  void SetCount(int64_t count) { count_ = count; }

  // x rounded half away from zero at the fourth decimal: floor(x * 10000 + 0.5) for x >= 0,
  // ceil(x * 10000 - 0.5) below. Meant for |x| below about 9.2e14; larger magnitudes
  // saturate at the ends of the range, and NaN gives 0.
  CCurrency& FromDouble(double x);
  // The count divided by 10,000.
  double ToDouble() const;

  // value holds d decimals: d <= 4 multiplies by 10^(4-d), d from 5 to 12 divides by 10^(d-4)
  // truncating toward zero; other d (below -4, above 12) take value unchanged.
  CCurrency& ScaleFrom(int64_t value, int d);
  // The inverse: the value as an integer with d decimals, dividing with truncation toward zero.
  int64_t ScaleTo(int d) const;

  // n ASCII digits (1..20) of the magnitude of the value rounded to d decimals (half a unit
  // added, then truncating division), no sign, then a 0 byte; only the lowest n digits are
  // kept, leading zeros fill. reverse puts the least significant digit first. Needs n + 1
  // bytes; returns false (out made empty when it has room) for n outside 1..20 or a buffer
  // too small.
  bool ToDigits(char* out, size_t outSize, int n, int d, bool reverse) const;
  // The same n digits packed two to a byte, the less significant digit of each pair in the low
  // nibble; (n - 1) / 2 + 1 bytes. The digits are right-aligned: with an odd n the unused
  // nibble (the most significant one) is 0. reverse puts the least significant pair first.
  bool ToBcd(unsigned char* out, size_t outSize, int n, int d, bool reverse) const;
  // Reads n digits (1..20) with d decimals; characters other than '1'..'9' count as 0, and
  // reading stops at a 0 byte (the positions behind it count as 0), so a short text is never
  // overrun. Returns false, value unchanged, for a null text or n outside 1..20.
  bool FromDigits(const char* digits, int n, int d, bool reverse);
  // Reads n packed digits ((n - 1) / 2 + 1 bytes, layout as ToBcd); a nibble above 9 counts
  // as 0. Returns false, value unchanged, for null bytes or n outside 1..20.
  bool FromBcd(const unsigned char* bcd, int n, int d, bool reverse);

  // Rounded half away from zero (truncated toward zero) to d decimals, kept in the four-decimal
  // scale.
  CCurrency& RoundTo(int d);
  CCurrency& TruncateTo(int d);
  // Keeps only the lowest n digits (1..8, any other n meaning 8) of the value counted at d
  // decimals, optionally rounding half a unit away from zero first; the sign stays.
  CCurrency& LowDigits(int n, int d, bool round);

  // The value formatted by the platform for the user's locale: currency (GetCurrencyFormatW)
  // or plain number (GetNumberFormatW), with decimals digits after the separator (negative:
  // the locale's count) and the thousands separator only when asked for. Written as narrow
  // text (characters above U+00FF become '?') into out, at most 20 characters, cut to
  // outSize - 1 when out is smaller; out returned. A result longer than 20 characters gives
  // the empty text. The locale's other settings (separators, grouping, sign orders, symbol)
  // are read back from the platform's own formatting of probe values, since the platform
  // offers no call that reads them directly.
  const char* FormatLocale(char* out, size_t outSize, bool currency, int decimals,
                           bool thousands) const;

 private:
  int64_t count_ = 0;
};
