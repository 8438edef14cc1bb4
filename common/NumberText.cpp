// Number texts: integers by hand; fixed decimals by hand where the rounding can be decided
// exactly in double arithmetic (values of moderate size, up to 17 decimals), otherwise through
// std::to_chars, which the C++ standard defines as printf's conversion in the C locale (digits of
// the exact binary value, rounded as printf rounds), so the texts are those of snprintf on every
// platform the code builds for.
#include "NumberText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

constexpr uint32_t kTens[] = {1u,      10u,      100u,      1000u,      10000u,
                              100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// "00", "01", ... "99": two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many digits value has in decimal: from its bit count (log10(2) ~ 1233 / 4096), one
// less where value is below the power of ten that guess reaches.
size_t DigitCount(uint32_t value) {
  value |= 1u;  // as many digits as 0 has
  size_t guess = (static_cast<size_t>(std::bit_width(value)) * 1233u >> 12) + 1u;
  return guess - (value < kTens[guess - 1] ? 1u : 0u);
}

// The lowest count digits of value (with leading zeros), ending at end; what is left of value
// above them.
template <typename Unsigned>
Unsigned LowDigits(Unsigned value, char* end, size_t count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2u * (value % 100u), 2);
    value /= 100u;
  }
  if (count != 0) {
    *--end = static_cast<char>('0' + value % 10u);
    value /= 10u;
  }
  return value;
}

// All digits of value, at least one, ending at end; where they start.
char* Digits(uint64_t value, char* end) {
  while (value >= 100u) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2u * (value % 100u), 2);
    value /= 100u;
  }
  if (value >= 10u) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2u * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

uint32_t Magnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// "%d", "%<width>d" or "%0<width>d" (width 0 to 9) of value at out, which has room for
// kIntTextSize - 1 bytes; the length written.
size_t PutInt(char* out, int32_t value, size_t width, bool zeros) {
  uint32_t magnitude = Magnitude(value);
  size_t digits = DigitCount(magnitude);
  size_t length = digits + (value < 0 ? 1 : 0);
  size_t pad = width > length ? width - length : 0;
  char* at = out;
  if (!zeros) {
    for (size_t i = 0; i < pad; ++i) *at++ = ' ';
  }
  if (value < 0) *at++ = '-';
  if (zeros) {
    for (size_t i = 0; i < pad; ++i) *at++ = '0';
  }
  LowDigits(magnitude, at + digits, digits);
  return length + pad;
}

// text (of length bytes) into out as snprintf leaves it: whole, or cut to size - 1 bytes.
void PutCut(char* out, size_t size, const char* text, size_t length) {
  if (size == 0) return;
  size_t kept = length < size ? length : size - 1;
  std::memcpy(out, text, kept);
  out[kept] = '\0';
}

// The decimals FixedDigits writes itself, and the powers of ten it scales by (all exact).
constexpr int kFixedDecimals = 17;
constexpr double kDecimalScales[kFixedDecimals + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                                      1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
// Room for the longest text FixedDigits writes: a sign, 16 digits before the point and 17 after.
constexpr size_t kFixedTextSize = 40;

// "%.<decimals>f" of a finite value into the end of text (kFixedTextSize bytes), where the
// digits can be decided exactly: the integer nearest to value * 10^decimals, halfway cases to
// the even one, as printf rounds the exact binary value. Where that text starts; null for a
// value out of reach (the caller asks the library).
//
// The product is y + e exactly, y its double and e = fma(value, 10^decimals, -y), with
// |e| <= ulp(y) / 2. Below 2^52 the ulp of y is at most a half and the part of y below the
// point, r = y - floor(y), is a multiple of it: r < 1/2 keeps r + e below a half and r > 1/2
// keeps it above, so only r = 1/2 needs e, and e = 0 there is a true halfway case.
char* FixedDigits(double value, int decimals, char* text) {
  if (decimals < 0 || decimals > kFixedDecimals) return nullptr;
  double magnitude = std::fabs(value);
  uint64_t scaled = 0;
  // Below 2^-60 the product is under 2^-3 for any of these scales: it rounds to zero. Above,
  // fma's e is exact (far from the subnormals).
  if (magnitude >= 0x1p-60) {
    double scale = kDecimalScales[decimals];
    double y = magnitude * scale;
    if (!(y < 0x1p52)) return nullptr;
    double e = std::fma(magnitude, scale, -y);
    scaled = static_cast<uint64_t>(static_cast<int64_t>(y));
    double r = y - static_cast<double>(scaled);
    if (r > 0.5 || (r == 0.5 && (e > 0.0 || (e == 0.0 && (scaled & 1u) != 0)))) ++scaled;
  }
  char* at = text + kFixedTextSize;
  scaled = LowDigits(scaled, at, static_cast<size_t>(decimals));
  at -= decimals;
  if (decimals > 0) *--at = '.';
  at = Digits(scaled, at);
  if (std::signbit(value)) *--at = '-';
  return at;
}

}  // namespace

size_t IntText(int32_t value, char (&out)[kIntTextSize]) {
  char* at = out;
  if (value < 0) *at++ = '-';
  uint32_t magnitude = Magnitude(value);
  size_t digits = 1;
  if (magnitude < 10u) {  // most values of the file: flags, small counts and numbers
    *at = static_cast<char>('0' + magnitude);
  } else {
    digits = DigitCount(magnitude);
    LowDigits(magnitude, at + digits, digits);
  }
  at[digits] = '\0';
  return static_cast<size_t>(at + digits - out);
}

size_t FixedText(double value, int decimals, char* out, size_t size) {
  if (std::isfinite(value)) {
    char digits[kFixedTextSize];
    if (char* first = FixedDigits(value, decimals, digits)) {
      size_t length = static_cast<size_t>(digits + sizeof digits - first);
      PutCut(out, size, first, length);
      return length;
    }
  }
  // The longest fixed text of a finite double: 309 integer digits, sign, point and decimals.
  char text[400];
  if (std::isfinite(value) && decimals >= 0 && decimals <= 40) {
    std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
      size_t length = static_cast<size_t>(result.ptr - text);
      PutCut(out, size, text, length);
      return length;
    }
  }
  // Infinities and NaNs (and anything else) as the C library writes them.
  int n = std::snprintf(out, size, "%.*f", decimals, value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

int FormatText(char* out, size_t size, const char* format, va_list args) {
  // Written straight into out, the literal parts a run at a time, while the text leaves room
  // for the terminator. A directive of another kind, or a text that outgrows out, goes to
  // vsnprintf as it is, which writes out again from its start.
  size_t at = 0;
  va_list again;
  va_copy(again, args);
  const char* p = format;
  const char* end = format + std::strlen(format);
  bool written = size > 0;
  while (written) {
    const void* percent = std::memchr(p, '%', static_cast<size_t>(end - p));
    const char* stop = percent != nullptr ? static_cast<const char*>(percent) : end;
    size_t run = static_cast<size_t>(stop - p);
    written = run < size - at;
    if (!written) break;
    std::memcpy(out + at, p, run);
    at += run;
    if (stop == end) break;
    p = stop + 1;
    if (*p == '%') {
      written = at + 1 < size;
      if (written) out[at++] = '%';
    } else if (*p == 's') {
      const char* value = va_arg(args, const char*);
      if (value == nullptr) value = "(null)";
      size_t length = std::strlen(value);
      written = length < size - at;
      if (written) {
        std::memcpy(out + at, value, length);
        at += length;
      }
    } else {
      bool zeros = *p == '0';
      if (zeros) ++p;
      size_t width = 0;
      if (*p >= '1' && *p <= '9' && p[1] == 'd') {
        width = static_cast<size_t>(*p++ - '0');
      } else if (zeros || *p != 'd') {
        written = false;
        break;
      }
      // Room for any int at the widest width (9), and the terminator.
      written = at + kIntTextSize <= size;
      if (written) at += PutInt(out + at, va_arg(args, int), width, zeros);
    }
    ++p;
  }
  int n = 0;
  if (written) {
    out[at] = '\0';
    n = static_cast<int>(at);
  } else {
    n = std::vsnprintf(out, size, format, again);
  }
  va_end(again);
  return n;
}

int NameText(char* out, size_t size, NameFormat format, int value) {
  char number[kIntTextSize];
  size_t numberLength = format.number_ ? PutInt(number, value, format.width_, format.zeros_) : 0;
  size_t length = format.prefixLength_ + numberLength + format.suffixLength_;
  if (length < size) {
    char* at = out;
    std::memcpy(at, format.prefix_, format.prefixLength_);
    at += format.prefixLength_;
    std::memcpy(at, number, numberLength);
    at += numberLength;
    std::memcpy(at, format.suffix_, format.suffixLength_);
    at[format.suffixLength_] = '\0';
  } else if (size > 0) {
    // Cut to size - 1 bytes.
    size_t room = size - 1;
    size_t at = 0;
    for (const auto& [part, partLength] : {std::pair<const char*, size_t>{format.prefix_, format.prefixLength_},
                                           std::pair<const char*, size_t>{number, numberLength},
                                           std::pair<const char*, size_t>{format.suffix_, format.suffixLength_}}) {
      size_t kept = partLength < room - at ? partLength : room - at;
      std::memcpy(out + at, part, kept);
      at += kept;
    }
    out[at] = '\0';
  }
  return static_cast<int>(length);
}
