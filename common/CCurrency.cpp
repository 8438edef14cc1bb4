/*
 * Converts a count of ten-thousandths to and from doubles, scaled integers, digit text and packed
 * BCD, and rounds or cuts it in place. Writing digits goes through DigitsOf and reading them
 * through CountOfDigits; both use an array with the least significant digit first, so the public
 * members handle only order, packing and argument checks. Rounding works on the unsigned magnitude
 * and Signed puts the sign back, which treats halves alike on both sides of zero and copes with
 * the lowest count.
 */
#include "CCurrency.h"

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr uint64_t kMaxMagnitude = static_cast<uint64_t>(1) << 63;  // |kMin|

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// 10^(4 - d) with d limited to -4..4: the factor between a value with d decimals and the count.
uint64_t FactorOf(int d) {
  if (d < -4) d = -4;
  if (d > 4) d = 4;
  return kPow10[4 - d];
}

// Negates in unsigned arithmetic because the magnitude of kMin, 2^63, does not fit in int64_t.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                   : static_cast<uint64_t>(value);
}

// The signed value of a magnitude, saturating at the ends of the range.
int64_t Signed(uint64_t magnitude, bool negative) {
  if (negative) {
    // The test includes 2^63 itself, which has no positive int64_t form that the line below could
    // negate.
    if (magnitude >= kMaxMagnitude) return kMin;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(kMax)) return kMax;
  return static_cast<int64_t>(magnitude);
}

// The factor must fit in int64_t; the callers pass at most 10^8. As it is positive, the sign of
// value alone tells which end an overflow passed.
int64_t SaturatingMultiply(int64_t value, uint64_t factor) {
  int64_t result;
  if (__builtin_mul_overflow(value, static_cast<int64_t>(factor), &result)) {
    return value < 0 ? kMin : kMax;
  }
  return result;
}

bool ValidDigitCount(int n) { return n >= 1 && n <= CCurrency::kMaxDigits; }

// Rounds up to whole bytes: 5 digits and 6 digits both take 3.
size_t BcdBytes(int n) { return static_cast<size_t>((n - 1) / 2 + 1); }

// The lowest n digits of the magnitude rounded to d decimals, least significant first.
void DigitsOf(int64_t count, int n, int d, unsigned char* digits) {
  // With d = 2 the factor is 100, so a count of 12350 (1.235) becomes (12350 + 50) / 100 = 124,
  // while 12349 becomes 123.
  uint64_t factor = FactorOf(d);
  // At most 2^63 + 5 * 10^7: no overflow.
  uint64_t value = (Magnitude(count) + factor / 2) / factor;
  for (int i = 0; i < n; ++i) {
    digits[i] = static_cast<unsigned char>(value % 10);
    value /= 10;
  }
}

// The count of n digits (least significant first) with d decimals, saturating.
int64_t CountOfDigits(const unsigned char* digits, int n, int d) {
  uint64_t value = 0;
  bool overflow = false;
  for (int i = n - 1; i >= 0; --i) {
    // Twenty digits can exceed 2^64 - 1, so both the multiplication and the added digit are
    // checked.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, digits[i], &value)) {
      overflow = true;
      break;
    }
  }
  uint64_t count = 0;
  // The digits carry no sign, so an overflow can only pass the upper end.
  if (overflow || __builtin_mul_overflow(value, FactorOf(d), &count)) return kMax;
  return Signed(count, false);
}

}  // namespace

CCurrency& CCurrency::FromDouble(double x) {
  double rounded = x >= 0.0 ? std::floor(x * 10000.0 + 0.5) : std::ceil(x * 10000.0 - 0.5);
  // NaN fails both range tests below and would reach the integer cast, which is undefined for it.
  // The limits are plus and minus 2^63, both exact as doubles; the upper one is already out of
  // range, the lower one is still a valid count.
  if (std::isnan(rounded)) {
    count_ = 0;
  } else if (rounded >= 9223372036854775808.0) {
    count_ = kMax;
  } else if (rounded < -9223372036854775808.0) {
    count_ = kMin;
  } else {
    count_ = static_cast<int64_t>(rounded);
  }
  return *this;
}

double CCurrency::ToDouble() const {
  return static_cast<double>(count_) / static_cast<double>(kScale);
}

CCurrency& CCurrency::ScaleFrom(int64_t value, int d) {
  if (d >= -4 && d <= 4) {
    // 150 with d = 2 gives 150 * 100 = 15000, and 1500000 with d = 6 gives 1500000 / 100 = 15000;
    // both are 1.5.
    count_ = SaturatingMultiply(value, kPow10[4 - d]);
  } else if (d >= 5 && d <= 12) {
    count_ = value / static_cast<int64_t>(kPow10[d - 4]);
  } else {
    count_ = value;
  }
  return *this;
}

int64_t CCurrency::ScaleTo(int d) const {
  if (d >= -4 && d <= 4) return count_ / static_cast<int64_t>(kPow10[4 - d]);
  if (d >= 5 && d <= 12) return SaturatingMultiply(count_, kPow10[d - 4]);
  return count_;
}

bool CCurrency::ToDigits(char* out, size_t outSize, int n, int d, bool reverse) const {
  if (out == nullptr) return false;
  if (!ValidDigitCount(n) || outSize < static_cast<size_t>(n) + 1) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  unsigned char digits[kMaxDigits];
  DigitsOf(count_, n, d, digits);
  for (int i = 0; i < n; ++i) {
    // For 1.5 with n = 5 and d = 2 the digits are 0, 5, 1, 0, 0, written as "00150", or as "05100"
    // when reversed.
    out[reverse ? i : n - 1 - i] = static_cast<char>('0' + digits[i]);
  }
  out[n] = 0;
  return true;
}

bool CCurrency::ToBcd(unsigned char* out, size_t outSize, int n, int d, bool reverse) const {
  if (out == nullptr || !ValidDigitCount(n) || outSize < BcdBytes(n)) return false;
  // Zero-filled because an odd n makes the last pair read digits[n], which DigitsOf does not
  // write. The value 150 with n = 3 packs to 0x01 0x50, or to 0x50 0x01 when reversed.
  unsigned char digits[kMaxDigits + 1] = {};
  DigitsOf(count_, n, d, digits);
  size_t bytes = BcdBytes(n);
  for (size_t pair = 0; pair < bytes; ++pair) {
    unsigned char packed =
        static_cast<unsigned char>(digits[2 * pair] | (digits[2 * pair + 1] << 4));
    out[reverse ? pair : bytes - 1 - pair] = packed;
  }
  return true;
}

bool CCurrency::FromDigits(const char* text, int n, int d, bool reverse) {
  if (text == nullptr || !ValidDigitCount(n)) return false;
  unsigned char digits[kMaxDigits] = {};
  // In normal order a short text leaves the low digits at 0: "15" with n = 3 and d = 2 reads as
  // 150, which is 1.5. Reversed, the high digits stay 0 and the same text reads as 51, which is
  // 0.51.
  for (int i = 0; i < n && text[i] != 0; ++i) {
    char c = text[i];
    unsigned char digit = c >= '1' && c <= '9' ? static_cast<unsigned char>(c - '0') : 0;
    digits[reverse ? i : n - 1 - i] = digit;
  }
  count_ = CountOfDigits(digits, n, d);
  return true;
}

bool CCurrency::FromBcd(const unsigned char* bcd, int n, int d, bool reverse) {
  if (bcd == nullptr || !ValidDigitCount(n)) return false;
  unsigned char digits[kMaxDigits + 1] = {};
  size_t bytes = BcdBytes(n);
  for (size_t pair = 0; pair < bytes; ++pair) {
    unsigned char packed = bcd[reverse ? pair : bytes - 1 - pair];
    unsigned char low = packed & 0x0F;
    unsigned char high = packed >> 4;
    digits[2 * pair] = low <= 9 ? low : 0;
    digits[2 * pair + 1] = high <= 9 ? high : 0;
  }
  // With an odd n the top nibble is padding and is not read.
  count_ = CountOfDigits(digits, n, d);
  return true;
}

CCurrency& CCurrency::RoundTo(int d) {
  uint64_t factor = FactorOf(d);
  // With d = 2, -12350 becomes -12400. Near the ends of the range the rounded magnitude can pass
  // the limit; Signed then saturates, and the result is no longer a multiple of the factor.
  uint64_t rounded = (Magnitude(count_) + factor / 2) / factor * factor;
  count_ = Signed(rounded, count_ < 0);
  return *this;
}

CCurrency& CCurrency::TruncateTo(int d) {
  int64_t factor = static_cast<int64_t>(FactorOf(d));
  // Signed division drops the remainder toward zero, so -12350 with d = 2 becomes -12300. The
  // magnitude cannot grow, so no saturation is needed.
  count_ = count_ / factor * factor;
  return *this;
}

CCurrency& CCurrency::LowDigits(int n, int d, bool round) {
  if (n < 1 || n > 8) n = 8;
  uint64_t factor = FactorOf(d);
  // For 123.4567 with n = 2 and d = 2, rounding gives 12346, of which 46 is kept, so the count
  // becomes 4600 (0.46); without rounding it is 4500.
  uint64_t value = (Magnitude(count_) + (round ? factor / 2 : 0)) / factor;
  // At most (10^8 - 1) * 10^8: no overflow.
  count_ = Signed(value % kPow10[n] * factor, count_ < 0);
  return *this;
}
