// printf-style formatting of 16-bit wide text. The C library's wide functions work on 32-bit
// wchar_t on this platform, so wide formats go through this formatter instead.
//
// Directives follow the board's wide printf: %[flags][width][.precision][length]conversion
//   flags       - + space 0 #
//   width       digits or * (an int argument; a negative one means '-' and its magnitude)
//   precision   .digits or .* (a negative * argument counts as no precision)
//   length      hh h l ll L I64 I32 I z j t w
//   conversion  d i u o x X   integers; as on the board, 'l' is 32-bit (LONG, DWORD) and
//                             ll / I64 are 64-bit, z and I are size_t, j intmax_t, t ptrdiff_t
//               c             a wide character (int argument); %hc and %C take a narrow one
//               s             a wide text (const WCHAR*); %hs and %S take narrow text, %ls and
//                             %ws wide text. Narrow bytes widen as unsigned (Latin-1). A null
//                             pointer prints "(null)".
//               f F e E g G a A  a double (long double with L), rendered by the C library
//               p             a pointer, as 16 upper-case hexadecimal digits
//               %             a percent sign
// Anything else (including %n, which is never supported) is copied to the output as written
// and takes no argument.
//
// The output is always 0-terminated and never exceeds capacity elements; a result that does
// not fit is cut. A single number rendering longer than 1023 characters is cut as well and
// ends the output there.
#pragma once

#include <cstdarg>
#include <cstddef>

#include <windows.h>

// Formats into out (capacity elements including the terminator). Returns the number of
// characters written, without the terminator; 0 when out is null or capacity is 0. A null
// format gives an empty result.
int WideFormatV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args);
int WideFormat(WCHAR* out, size_t capacity, const WCHAR* format, ...);
