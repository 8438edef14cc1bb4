// 16-bit wide printf-style formatter. Integers, characters, texts and pointers are rendered
// here; a floating-point conversion is handed to snprintf with one of a fixed set of literal
// formats (precision as an argument), and flags and width are applied around its result, so
// no text from the caller ever reaches the C library as a format.
#include "WideFormat.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

// Width and precision beyond this are taken as this; output is bounded by capacity anyway.
constexpr int kMaxField = 1 << 20;
// Room for one rendered floating-point number (DBL_MAX with %f and default precision needs 316).
constexpr int kNumberBuffer = 1024;

// A null text pointer is printed through PutText like any other text, so width and precision still
// apply: "%.3s" of a null pointer gives "(nu".
const WCHAR kNullText[] = TEXT("(null)");

// Run sets this from the letters after the precision. FetchSigned and FetchUnsigned choose the
// argument type by it, PutFloat looks only for kLongDouble, and for characters and texts only
// kShort, kChar, kLong and kWide matter.
enum class LengthMod { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kSize, kIntMax, kPtrDiff, kWide };

// One parsed conversion. The Put functions take it as const; those that must change a setting work
// on a copy.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  LengthMod length = LengthMod::kNone;
};

// Writes into the caller's buffer, always leaving room for the terminator. Once a character
// does not fit the sink is full and takes nothing more.
struct Sink {
  WCHAR* out;
  // Counts elements, including the one kept for the terminator. WideFormatV turns away 0, since
  // not even the terminator would fit.
  size_t capacity;
  size_t length = 0;
  // Stays false when the text fits exactly. PutFloat also sets it, to end the output after a cut
  // number.
  bool full = false;

  // With capacity 4, characters go in at lengths 0, 1 and 2; at length 3 the test 4 < 4 fails and
  // the last element stays free for the terminator.
  void Put(WCHAR c) {
    if (full) return;
    if (length + 1 < capacity) {
      out[length++] = c;
    } else {
      full = true;
    }
  }
  // A zero or negative count writes nothing. Stopping at full keeps a width of a million from
  // looping on after a small buffer has filled.
  void Repeat(WCHAR c, long count) {
    for (; count > 0 && !full; --count) Put(c);
  }
};

// Moves p past the whole run of digits, even those that no longer count, so parsing resumes at the
// right character. With no digits the result is 0.
int ParseNumber(const WCHAR*& p) {
  int value = 0;
  while (*p >= TEXT('0') && *p <= TEXT('9')) {
    // The test comes before the multiplication, so value never exceeds 1048575 * 10 + 9, which
    // fits an int. "99999999" stops growing at 9999999 and is returned as 1048576.
    if (value < kMaxField) value = value * 10 + (*p - TEXT('0'));
    ++p;
  }
  return value < kMaxField ? value : kMaxField;
}

// Takes exactly one argument, in the type it was passed as; a wrong type here would also spoil the
// arguments after it. Types shorter than int arrive promoted and are cut back: "%hhd" of 300 gives
// 44. The list comes by pointer so that the caller sees it advance.
int64_t FetchSigned(va_list* ap, LengthMod length) {
  switch (length) {
    case LengthMod::kChar: return static_cast<signed char>(va_arg(*ap, int));
    case LengthMod::kShort: return static_cast<short>(va_arg(*ap, int));
    case LengthMod::kLongLong: return va_arg(*ap, long long);
    case LengthMod::kSize: return va_arg(*ap, ptrdiff_t);
    case LengthMod::kIntMax: return va_arg(*ap, intmax_t);
    case LengthMod::kPtrDiff: return va_arg(*ap, ptrdiff_t);
    default: return va_arg(*ap, int);  // none, and 'l': long is 32-bit on the board
  }
}

// The unsigned twin of FetchSigned. Values are widened with zeros, so "%x" of a 32-bit -1 gives
// ffffffff and not sixteen f's.
uint64_t FetchUnsigned(va_list* ap, LengthMod length) {
  switch (length) {
    case LengthMod::kChar: return static_cast<unsigned char>(va_arg(*ap, unsigned int));
    case LengthMod::kShort: return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case LengthMod::kLongLong: return va_arg(*ap, unsigned long long);
    case LengthMod::kSize: return va_arg(*ap, size_t);
    case LengthMod::kIntMax: return va_arg(*ap, uintmax_t);
    case LengthMod::kPtrDiff: return static_cast<uint64_t>(va_arg(*ap, ptrdiff_t));
    default: return va_arg(*ap, unsigned int);
  }
}

// Sign or base prefix, leading zeros, digits, with the field padded to width.
void PutNumberField(Sink& sink, const Directive& d, const char* prefix, int prefixLength, int zeros,
                    const char* digits, int digitCount, bool zeroPadAllowed) {
  long total = static_cast<long>(prefixLength) + zeros + digitCount;
  long pad = d.width > total ? d.width - total : 0;
  long zeroPad = 0;
  // The zeros go between prefix and digits, the spaces outside both: 42 under "%+06d" has total 3
  // and pad 3 and gives "+00042", under "%+6d" it gives "   +42". A '-' flag overrides '0'.
  if (pad > 0 && d.zero && !d.left && zeroPadAllowed) {
    zeroPad = pad;
    pad = 0;
  }
  if (!d.left) sink.Repeat(TEXT(' '), pad);
  for (int i = 0; i < prefixLength; ++i) sink.Put(static_cast<unsigned char>(prefix[i]));
  sink.Repeat(TEXT('0'), zeroPad + zeros);
  for (int i = 0; i < digitCount; ++i) sink.Put(static_cast<unsigned char>(digits[i]));
  if (d.left) sink.Repeat(TEXT(' '), pad);
}

// Takes the sign apart from the magnitude, so that the most negative 64-bit value needs no special
// case. Digits, precision zeros and prefix are prepared here; PutNumberField lays them out.
void PutInteger(Sink& sink, const Directive& d, uint64_t magnitude, bool negative, bool isSigned,
                unsigned base, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is a 64-bit value in octal, 22 digits. Precision zeros are only counted,
  // never stored here.
  char reversed[24];
  int count = 0;
  // Zero with an explicit precision of 0 has no digits at all, though a sign and the padding are
  // still written.
  if (!(magnitude == 0 && d.precision == 0)) {
    uint64_t v = magnitude;
    do {
      reversed[count++] = symbols[v % base];
      v /= base;
    } while (v != 0);
  }
  char digits[24];
  // The division yields the lowest digit first, so the order is turned round.
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];

  int zeros = d.precision > count ? d.precision - count : 0;
  // '#' in octal guarantees one leading zero, without doubling one: 8 becomes "010", 0 stays "0",
  // and 0 under "%#.0o" gets back the digit dropped above.
  if (d.alt && base == 8 && zeros == 0 && (count == 0 || digits[0] != '0')) zeros = 1;

  char prefix[3];
  int prefixLength = 0;
  // Unsigned conversions skip this, so "%+u" prints no plus sign.
  if (isSigned) {
    if (negative) {
      prefix[prefixLength++] = '-';
    } else if (d.plus) {
      prefix[prefixLength++] = '+';
    } else if (d.space) {
      prefix[prefixLength++] = ' ';
    }
  }
  if (d.alt && base == 16 && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  // An integer with a precision is not zero-padded: "%08.3d" of 42 gives five spaces and "042".
  PutNumberField(sink, d, prefix, prefixLength, zeros, digits, count, d.precision < 0);
}

// Shared by narrow and wide texts, chosen by the pointer's type. Padding is done with spaces,
// whatever the '0' flag says: "%6.3s" of "Pump" gives three spaces and "Pum".
template <typename Char>
void PutText(Sink& sink, const Directive& d, const Char* text) {
  // The precision is tested before the character is read, so a text without a terminator can be
  // printed if the precision does not exceed its length.
  long count = 0;
  while ((d.precision < 0 || count < d.precision) && text[count] != 0) ++count;
  long pad = d.width > count ? d.width - count : 0;
  if (!d.left) sink.Repeat(TEXT(' '), pad);
  for (long i = 0; i < count && !sink.full; ++i) {
    // Narrow bytes widen as unsigned values (Latin-1); wide characters pass as they are.
    if constexpr (sizeof(Char) == 1) {
      // Where char is signed, byte E9 would otherwise be sign-extended to FFE9 instead of becoming
      // 00E9.
      sink.Put(static_cast<unsigned char>(text[i]));
    } else {
      sink.Put(text[i]);
    }
  }
  if (d.left) sink.Repeat(TEXT(' '), pad);
}

// A character of 0 is stored and counted like any other, so the returned length can then lie
// beyond the first terminator.
void PutCharacter(Sink& sink, const Directive& d, WCHAR c) {
  long pad = d.width > 1 ? d.width - 1 : 0;
  if (!d.left) sink.Repeat(TEXT(' '), pad);
  sink.Put(c);
  if (d.left) sink.Repeat(TEXT(' '), pad);
}

// Every format handed to snprintf is one of these literals; only the precision varies.
#define VQ_RENDER_FLOAT(L)                                                      \
  switch (conversion) {                                                         \
    case TEXT('f'): return alt ? snprintf(buf, size, "%#.*" L "f", precision, value) \
                          : snprintf(buf, size, "%.*" L "f", precision, value); \
    case TEXT('F'): return alt ? snprintf(buf, size, "%#.*" L "F", precision, value) \
                          : snprintf(buf, size, "%.*" L "F", precision, value); \
    case TEXT('e'): return alt ? snprintf(buf, size, "%#.*" L "e", precision, value) \
                          : snprintf(buf, size, "%.*" L "e", precision, value); \
    case TEXT('E'): return alt ? snprintf(buf, size, "%#.*" L "E", precision, value) \
                          : snprintf(buf, size, "%.*" L "E", precision, value); \
    case TEXT('g'): return alt ? snprintf(buf, size, "%#.*" L "g", precision, value) \
                          : snprintf(buf, size, "%.*" L "g", precision, value); \
    case TEXT('G'): return alt ? snprintf(buf, size, "%#.*" L "G", precision, value) \
                          : snprintf(buf, size, "%.*" L "G", precision, value); \
    case TEXT('a'): return alt ? snprintf(buf, size, "%#.*" L "a", precision, value) \
                          : snprintf(buf, size, "%.*" L "a", precision, value); \
    default: return alt ? snprintf(buf, size, "%#.*" L "A", precision, value)   \
                        : snprintf(buf, size, "%.*" L "A", precision, value);   \
  }

// Returns snprintf's result: the length of the whole number even when buf held only part of it, or
// a negative value on error. A precision of -1 counts as none given, which snprintf accepts
// through ".*".
int RenderDouble(char* buf, size_t size, WCHAR conversion, bool alt, int precision, double value) {
  VQ_RENDER_FLOAT("")
}

// Separate from RenderDouble because the "L" in the format and the type of the argument have to
// change together.
int RenderLongDouble(char* buf, size_t size, WCHAR conversion, bool alt, int precision,
                     long double value) {
  VQ_RENDER_FLOAT("L")
}

#undef VQ_RENDER_FLOAT

void PutFloat(Sink& sink, const Directive& d, WCHAR conversion, va_list* ap) {
  char buf[kNumberBuffer];
  int full;
  if (d.length == LengthMod::kLongDouble) {
    long double value = va_arg(*ap, long double);
    full = RenderLongDouble(buf, sizeof buf, conversion, d.alt, d.precision, value);
  } else {
    double value = va_arg(*ap, double);
    full = RenderDouble(buf, sizeof buf, conversion, d.alt, d.precision, value);
  }
  // The argument has been taken by now, so the directives that follow still read their own.
  if (full < 0) return;
  // "%.1100f" of 1.5 is 1102 characters long; buf then holds the first 1023 and its terminator.
  bool cut = full >= kNumberBuffer;
  int have = cut ? kNumberBuffer - 1 : full;

  // The C library gave sign '-' only; '+' and ' ' and the padding are ours.
  char prefix[4];
  int prefixLength = 0;
  const char* body = buf;
  int bodyLength = have;
  // The sign is taken from the text and not from a comparison with 0, which would lose the minus
  // of -0.0.
  if (bodyLength > 0 && body[0] == '-') {
    prefix[prefixLength++] = '-';
    ++body;
    --bodyLength;
  } else if (d.plus) {
    prefix[prefixLength++] = '+';
  } else if (d.space) {
    prefix[prefixLength++] = ' ';
  }
  // The "0x" joins the prefix so that padding zeros come after it: "0x1p+0" in a zero-padded field
  // of 10 becomes "0x00001p+0".
  if ((conversion == TEXT('a') || conversion == TEXT('A')) && bodyLength >= 2 && body[0] == '0' &&
      (body[1] == 'x' || body[1] == 'X')) {
    prefix[prefixLength++] = body[0];
    prefix[prefixLength++] = body[1];
    body += 2;
    bodyLength -= 2;
  }
  // Infinity and NaN are recognised by their letters 'i' and 'n', which no rendered number
  // contains, hexadecimal ones included. They are padded with spaces, as "00000inf" would make no
  // sense.
  bool finite = true;
  for (int i = 0; i < bodyLength; ++i) {
    char c = body[i];
    if (c == 'n' || c == 'N' || c == 'i' || c == 'I') finite = false;
  }
  // Padding is worked out from the whole rendering, also when only its start was kept.
  Directive field = d;
  if (cut) field.width = 0;
  PutNumberField(sink, field, prefix, prefixLength, 0, body, bodyLength, finite);
  // Ends Run's loop, so the text after the directive is not joined to half a number.
  if (cut) sink.full = true;
}

// Fills all the digits from the last to the first, so a null pointer shows as zeros only.
// Precision and the sign and '#' flags have no effect; a larger width pads with spaces.
void PutPointer(Sink& sink, const Directive& d, const void* pointer) {
  uintptr_t v = reinterpret_cast<uintptr_t>(pointer);
  char digits[2 * sizeof(uintptr_t)];
  for (int i = static_cast<int>(sizeof digits) - 1; i >= 0; --i) {
    digits[i] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  }
  Directive field = d;
  field.zero = false;
  PutNumberField(sink, field, "", 0, 0, digits, static_cast<int>(sizeof digits), false);
}

void CopyVerbatim(Sink& sink, const WCHAR* from, const WCHAR* to) {
  for (; from < to; ++from) sink.Put(*from);
}

// Walks the format once, in step with the argument list: a '*' width is taken first, then a '*'
// precision, then the value. It stops early once the sink is full, leaving the remaining arguments
// unread.
void Run(Sink& sink, const WCHAR* f, va_list* ap) {
  while (*f != 0 && !sink.full) {
    if (*f != TEXT('%')) {
      sink.Put(*f++);
      continue;
    }
    // Kept so that a directive that turns out to be unknown or unfinished can be copied from its
    // percent sign on.
    const WCHAR* start = f++;
    // Only a percent sign directly after the first counts; "%5%" ends in the default case below
    // and is copied as it stands.
    if (*f == TEXT('%')) {
      sink.Put(TEXT('%'));
      ++f;
      continue;
    }

    Directive d;
    // Flags may come in any order and repeat. Leading zeros are used up here, so "%08d" gives the
    // zero flag and width 8.
    for (;; ++f) {
      if (*f == TEXT('-')) d.left = true;
      else if (*f == TEXT('+')) d.plus = true;
      else if (*f == TEXT(' ')) d.space = true;
      else if (*f == TEXT('0')) d.zero = true;
      else if (*f == TEXT('#')) d.alt = true;
      else break;
    }
    if (*f == TEXT('*')) {
      int w = va_arg(*ap, int);
      ++f;
      if (w < 0) {
        d.left = true;
        // The limit is tested before the sign is turned, since negating INT_MIN would overflow.
        d.width = w < -kMaxField ? kMaxField : -w;
      } else {
        d.width = w > kMaxField ? kMaxField : w;
      }
    } else {
      d.width = ParseNumber(f);
    }
    // A point without digits means precision 0, unlike no point at all, which leaves -1.
    if (*f == TEXT('.')) {
      ++f;
      if (*f == TEXT('*')) {
        int p = va_arg(*ap, int);
        ++f;
        d.precision = p < 0 ? -1 : (p > kMaxField ? kMaxField : p);
      } else {
        d.precision = ParseNumber(f);
      }
    }
    switch (*f) {
      case TEXT('h'):
        ++f;
        if (*f == TEXT('h')) {
          ++f;
          d.length = LengthMod::kChar;
        } else {
          d.length = LengthMod::kShort;
        }
        break;
      case TEXT('l'):
        ++f;
        if (*f == TEXT('l')) {
          ++f;
          d.length = LengthMod::kLongLong;
        } else {
          d.length = LengthMod::kLong;
        }
        break;
      case TEXT('L'): ++f; d.length = LengthMod::kLongDouble; break;
      case TEXT('z'): ++f; d.length = LengthMod::kSize; break;
      case TEXT('j'): ++f; d.length = LengthMod::kIntMax; break;
      case TEXT('t'): ++f; d.length = LengthMod::kPtrDiff; break;
      case TEXT('w'): ++f; d.length = LengthMod::kWide; break;
      case TEXT('I'):
        // The tests run left to right, so f[2] is read only after f[1] has proved not to be the
        // terminator.
        if (f[1] == TEXT('6') && f[2] == TEXT('4')) {
          f += 3;
          d.length = LengthMod::kLongLong;
        } else if (f[1] == TEXT('3') && f[2] == TEXT('2')) {
          f += 3;
          d.length = LengthMod::kNone;
        } else {
          ++f;
          d.length = LengthMod::kSize;
        }
        break;
      default: break;
    }

    WCHAR conversion = *f;
    // The format ended inside a directive: "100%" prints as "100%". f must not step past the
    // terminator.
    if (conversion == 0) {
      CopyVerbatim(sink, start, f);
      break;
    }
    // Done before the conversion is handled, so that the verbatim copy in the default case
    // includes the conversion character.
    ++f;
    bool narrow = d.length == LengthMod::kShort || d.length == LengthMod::kChar;
    bool wide = d.length == LengthMod::kLong || d.length == LengthMod::kWide;
    switch (conversion) {
      case TEXT('d'):
      case TEXT('i'): {
        int64_t v = FetchSigned(ap, d.length);
        // Negating as unsigned is defined for every value; negating the lowest int64_t directly
        // would overflow.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        PutInteger(sink, d, magnitude, v < 0, true, 10, false);
        break;
      }
      case TEXT('u'): PutInteger(sink, d, FetchUnsigned(ap, d.length), false, false, 10, false); break;
      case TEXT('o'): PutInteger(sink, d, FetchUnsigned(ap, d.length), false, false, 8, false); break;
      case TEXT('x'): PutInteger(sink, d, FetchUnsigned(ap, d.length), false, false, 16, false); break;
      case TEXT('X'): PutInteger(sink, d, FetchUnsigned(ap, d.length), false, false, 16, true); break;
      case TEXT('c'):
      case TEXT('C'): {
        // Narrow and 16-bit wide characters are both promoted to int when passed, so one fetch
        // serves both.
        int c = va_arg(*ap, int);
        // %c is wide and %C narrow, unless a length says otherwise.
        bool asNarrow = narrow || (conversion == TEXT('C') && !wide);
        PutCharacter(sink, d, asNarrow ? static_cast<WCHAR>(static_cast<unsigned char>(c))
                                       : static_cast<WCHAR>(c));
        break;
      }
      case TEXT('s'):
      case TEXT('S'): {
        // %s is wide and %S narrow, unless a length says otherwise.
        bool asNarrow = narrow || (conversion == TEXT('S') && !wide);
        if (asNarrow) {
          const char* text = va_arg(*ap, const char*);
          if (text != nullptr) {
            PutText(sink, d, text);
          } else {
            // The replacement is wide even for a narrow text, and one ?: cannot mix the two
            // pointer types, hence the two calls.
            PutText(sink, d, kNullText);
          }
        } else {
          const WCHAR* text = va_arg(*ap, const WCHAR*);
          PutText(sink, d, text != nullptr ? text : kNullText);
        }
        break;
      }
      case TEXT('f'):
      case TEXT('F'):
      case TEXT('e'):
      case TEXT('E'):
      case TEXT('g'):
      case TEXT('G'):
      case TEXT('a'):
      // PutFloat takes the argument itself, because the length decides between double and long
      // double.
      case TEXT('A'): PutFloat(sink, d, conversion, ap); break;
      case TEXT('p'): PutPointer(sink, d, va_arg(*ap, const void*)); break;
      default: CopyVerbatim(sink, start, f); break;
    }
  }
}

}  // namespace

// Checks the buffer, lets Run fill it and then terminates it. The output must not overlap the
// format or a text argument, as these are still being read while out is written.
int WideFormatV(WCHAR* out, size_t capacity, const WCHAR* format, va_list args) {
  if (out == nullptr || capacity == 0) return 0;
  Sink sink{out, capacity};
  if (format != nullptr) {
    va_list ap;
    // Works on a copy, so the caller's list does not advance. The copy is also a true va_list
    // object: where va_list is an array type, the parameter is only a pointer and its address
    // would have the wrong type for Run.
    va_copy(ap, args);
    Run(sink, format, &ap);
    va_end(ap);
  }
  // Put keeps length at most capacity - 1, so this element exists even when the text was cut.
  out[sink.length] = 0;
  return sink.length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(sink.length);
}

int WideFormat(WCHAR* out, size_t capacity, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int written = WideFormatV(out, capacity, format, args);
  va_end(args);
  return written;
}
