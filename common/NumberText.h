// Number texts as the C library's printf writes them in the C locale, without going through
// printf: for the writers of many values in a row (the export's key lines, key and section
// names with a number in them), where printf's parsing and locking cost more than the text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vq/compiler.h"

// Room for "%d" of any int32_t and its terminator.
constexpr size_t kIntTextSize = 12;

// "%d" of value into out; the text's length.
size_t IntText(int32_t value, char (&out)[kIntTextSize]);

// "%.<decimals>f" of value into out (size bytes with the terminator), as snprintf writes it:
// the same text, or the same text cut to size - 1 bytes. The text's length before any cut.
size_t FixedText(double value, int decimals, char* out, size_t size);

// vsnprintf into out, the same text, cut the same way. Formats whose directives are all of
// "%d", "%0<digit>d", "%<digit>d", "%s" and "%%" are written here; any other goes to vsnprintf.
// Returns what vsnprintf returns: the length of the whole text, or a negative value on error.
int FormatText(char* out, size_t size, const char* format, va_list args) VQ_PRINTF_FORMAT(3, 0);

// A section or key name with at most one number in it, its format taken apart when the program
// is compiled: a plain name ("Application") or one "%d", "%<digit>d" or "%0<digit>d" between
// two plain parts ("Pump%02d", "Hose%dPrice1"). Any other format does not compile. NameText
// writes it as snprintf does, without looking at the format again.
class NameFormat {
 public:
  consteval NameFormat(const char* format) : prefix_(format) {
    const char* p = format;
    while (*p != '\0' && *p != '%') ++p;
    prefixLength_ = static_cast<size_t>(p - format);
    suffix_ = p;
    if (*p == '\0') return;
    ++p;
    if (*p == '0') {
      zeros_ = true;
      ++p;
    }
    if (*p >= '1' && *p <= '9') width_ = static_cast<size_t>(*p++ - '0');
    if (*p != 'd' || (zeros_ && width_ == 0)) NotANameFormat();
    number_ = true;
    suffix_ = ++p;
    while (*p != '\0') {
      if (*p == '%') NotANameFormat();
      ++p;
    }
    suffixLength_ = static_cast<size_t>(p - suffix_);
  }

 private:
  friend int NameText(char* out, size_t size, NameFormat format, int value);
  // Not constexpr: a format that calls it is an error at compile time.
  static void NotANameFormat();

  const char* prefix_;
  size_t prefixLength_ = 0;
  bool number_ = false;
  bool zeros_ = false;
  size_t width_ = 0;
  const char* suffix_ = nullptr;
  size_t suffixLength_ = 0;
};

// snprintf(out, size, format, value) of a name format: the same text, cut the same way, and
// the length of the whole text. A plain name ignores value.
int NameText(char* out, size_t size, NameFormat format, int value);
