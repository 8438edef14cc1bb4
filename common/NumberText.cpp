// Number texts: integers by hand, fixed decimals through std::to_chars, which the C++ standard
// defines as printf's conversion in the C locale (digits of the exact binary value, rounded as
// printf rounds), so the texts are those of snprintf on every platform the code builds for.
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// The digits of value, most significant first, into the end of digits; where they start.
char* UnsignedDigits(uint32_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  return end;
}

// Copies length bytes of text to out at *at, as far as size - 1 bytes go; counts them all.
void Put(char* out, size_t size, size_t* at, const char* text, size_t length) {
  if (*at + 1 < size) {
    size_t room = size - 1 - *at;
    std::memcpy(out + *at, text, length < room ? length : room);
  }
  *at += length;
}

// Whether every directive of format is one that FormatText writes itself.
bool Simple(const char* format) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%' || *p == 's' || *p == 'd') continue;
    if (*p == '0') ++p;
    if (*p >= '1' && *p <= '9' && p[1] == 'd') {
      ++p;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

size_t IntText(int32_t value, char (&out)[kIntTextSize]) {
  char digits[kIntTextSize];
  char* end = digits + sizeof digits;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char* first = UnsignedDigits(magnitude, end);
  if (value < 0) *--first = '-';
  size_t length = static_cast<size_t>(end - first);
  std::memcpy(out, first, length);
  out[length] = '\0';
  return length;
}

size_t FixedText(double value, int decimals, char* out, size_t size) {
  // The longest fixed text of a finite double: 309 integer digits, sign, point and decimals.
  char text[400];
  if (std::isfinite(value) && decimals >= 0 && decimals <= 40) {
    std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
      size_t length = static_cast<size_t>(result.ptr - text);
      size_t at = 0;
      Put(out, size, &at, text, length);
      if (size > 0) out[at < size ? at : size - 1] = '\0';
      return length;
    }
  }
  // Infinities and NaNs (and anything else) as the C library writes them.
  int n = std::snprintf(out, size, "%.*f", decimals, value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

int FormatText(char* out, size_t size, const char* format, va_list args) {
  if (!Simple(format)) return std::vsnprintf(out, size, format, args);
  size_t at = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      const char* literal = p;
      while (p[1] != '\0' && p[1] != '%') ++p;
      Put(out, size, &at, literal, static_cast<size_t>(p - literal) + 1);
      continue;
    }
    ++p;
    if (*p == '%') {
      Put(out, size, &at, "%", 1);
    } else if (*p == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) text = "(null)";
      Put(out, size, &at, text, std::strlen(text));
    } else {
      bool zeros = *p == '0';
      if (zeros) ++p;
      size_t width = 0;
      if (*p != 'd') width = static_cast<size_t>(*p++ - '0');
      int value = va_arg(args, int);
      char digits[kIntTextSize];
      char* end = digits + sizeof digits;
      uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
      char* first = UnsignedDigits(magnitude, end);
      size_t length = static_cast<size_t>(end - first) + (value < 0 ? 1 : 0);
      size_t pad = width > length ? width - length : 0;
      if (!zeros) {
        for (size_t i = 0; i < pad; ++i) Put(out, size, &at, " ", 1);
      }
      if (value < 0) Put(out, size, &at, "-", 1);
      if (zeros) {
        for (size_t i = 0; i < pad; ++i) Put(out, size, &at, "0", 1);
      }
      Put(out, size, &at, first, static_cast<size_t>(end - first));
    }
  }
  if (size > 0) out[at < size ? at : size - 1] = '\0';
  return static_cast<int>(at);
}
