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
