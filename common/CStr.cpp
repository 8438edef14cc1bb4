// CStr: wide text with a length slot, 32-element growth and a narrow view rebuilt on demand.
//
// Every length is worked out in int and clamped to kMaxLength before it reaches a 16-bit
// field, so no sum of two lengths can wrap. Buffers come from new (std::nothrow); when one
// cannot be had the operation leaves the string as it was (see Room).
#include "CStr.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "WideFormat.h"

std::atomic<int32_t> CStr::liveCount_{0};

namespace {

constexpr int kFormatBuffer = 4096;      // bytes, Format
constexpr int kWideFormatBuffer = 4096;  // characters, FormatWide
constexpr int kResourceRoom = 256;       // characters reserved by LoadResource

const char kAbsentView[] = "<null>";
const char kEmptyView[] = "";

template <typename Char>
int BoundedLength(const Char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// The first 0 byte of the limit bytes from text, or null. memchr stops at the first match, so
// a text is read no further than its terminator; where a caller's buffer is shorter than the
// limit, the compiler cannot see that and would warn of a read past it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline const void* FirstZero(const char* text, size_t limit) { return std::memchr(text, 0, limit); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int Clamp(int n) {
  if (n < 0) return 0;
  return n > CStr::kMaxLength ? CStr::kMaxLength : n;
}

WCHAR FoldAscii(WCHAR c) { return (c >= TEXT('a') && c <= TEXT('z')) ? static_cast<WCHAR>(c - 0x20) : c; }

// The Latin-1 lower-case letters that have an upper-case partner 0x20 below them here.
bool IsMappedLower(WCHAR c) {
  return (c >= 224 && c <= 227) || c == 231 || (c >= 232 && c <= 234) || (c >= 236 && c <= 238) ||
         c == 241 || (c >= 242 && c <= 245) || (c >= 249 && c <= 252);
}

bool IsMappedUpper(WCHAR c) { return c >= 192 && c <= 220 && IsMappedLower(static_cast<WCHAR>(c + 0x20)); }

WCHAR BaseLetter(WCHAR c) {
  WCHAR lower = c;
  bool upper = IsMappedUpper(c);
  if (upper) lower = static_cast<WCHAR>(c + 0x20);
  WCHAR base;
  if (lower >= 224 && lower <= 227) base = TEXT('a');
  else if (lower == 231) base = TEXT('c');
  else if (lower >= 232 && lower <= 234) base = TEXT('e');
  else if (lower >= 236 && lower <= 238) base = TEXT('i');
  else if (lower == 241) base = TEXT('n');
  else if (lower >= 242 && lower <= 245) base = TEXT('o');
  else if (lower >= 249 && lower <= 252) base = TEXT('u');
  else return c;
  return upper ? static_cast<WCHAR>(base - 0x20) : base;
}

int HexDigit(WCHAR c) {
  if (c >= TEXT('0') && c <= TEXT('9')) return c - TEXT('0');
  if (c >= TEXT('A') && c <= TEXT('F')) return c - TEXT('A') + 10;
  if (c >= TEXT('a') && c <= TEXT('f')) return c - TEXT('a') + 10;
  return -1;
}

// Spaces and commas are skipped, the last sign wins, digits accumulate modulo 2^bits, anything
// else ends the scan.
template <typename Unsigned, typename Char>
Unsigned ScanInteger(const Char* text, int length) {
  Unsigned value = 0;
  bool negative = false;
  for (int i = 0; i < length; ++i) {
    unsigned c = text[i];
    // Digits first: they are what a number is mostly made of.
    if (c - '0' < 10u) {
      value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(c - '0'));
    } else if (c == ' ' || c == ',') {
      continue;
    } else if (c == '+') {
      negative = false;
    } else if (c == '-') {
      negative = true;
    } else {
      break;
    }
  }
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shape that nearly every number of a file has: an optional leading '-', then digits with
// at most one '.', and nothing else, 15 digits at most. Its value is then the quotient of two
// exact doubles, one correctly rounded division, as ScanDecimal gives it. False for any other
// text, which takes the full scan.
template <typename Char>
bool ScanPlainDecimal(const Char* text, int length, double* out) {
  int i = 0;
  bool negative = false;
  if (length > 0 && text[0] == '-') {
    negative = true;
    i = 1;
  }
  const int first = i;
  if (length - first > 16) return false;  // more than 15 digits and a point
  uint64_t whole = 0;                     // below 10^16: no wrap
  int point = -1;
  for (; i < length; ++i) {
    unsigned digit = static_cast<unsigned>(text[i]) - '0';
    if (digit < 10u) {
      whole = whole * 10u + digit;
    } else if (text[i] == '.' && point < 0) {
      point = i;
    } else {
      return false;
    }
  }
  const int digits = length - first - (point >= 0 ? 1 : 0);
  if (digits > 15) return false;
  const int decimals = point >= 0 ? length - 1 - point : 0;
  double value = static_cast<double>(whole) / kPowersOfTen[decimals];
  *out = negative ? -value : value;
  return true;
}

// The scan decides which digits count; their decimal value is then converted once, correctly
// rounded, rather than summed digit by digit (which drifts in the last bits: 12.345 would not
// come out as the double nearest to 12.345).
template <typename Char>
double ScanDecimal(const Char* text, int length) {
  double plain = 0.0;
  if (ScanPlainDecimal(text, length, &plain)) return plain;

  constexpr int kSignificant = 768;  // more decimal digits never change a double's rounding
  char digits[kSignificant + 16];
  int count = 0;
  int exponent = 0;  // value = digits x 10^exponent
  bool sticky = false;
  bool negative = false;
  bool seenPoint = false;
  bool nonZero = false;  // the value is above 0

  for (int i = 0; i < length; ++i) {
    unsigned c = text[i];
    if (c == ' ' || c == ',') continue;
    if (c == '+') {
      if (nonZero) break;
      negative = false;
    } else if (c == '-') {
      if (nonZero || negative) break;
      negative = true;
    } else if (c == '.') {
      if (seenPoint) break;
      seenPoint = true;
    } else if (c >= '0' && c <= '9') {
      int digit = static_cast<int>(c - '0');
      if (digit != 0) nonZero = true;
      if (count == 0 && digit == 0) {
        if (seenPoint) --exponent;
      } else if (count < kSignificant) {
        digits[count++] = static_cast<char>('0' + digit);
        if (seenPoint) --exponent;
      } else {
        if (!seenPoint) ++exponent;
        if (digit != 0) sticky = true;
      }
    } else {
      break;
    }
  }

  double value = 0.0;
  // Up to 15 digits and 22 decimals, digits and power of ten are both exact doubles, and one
  // division rounds their quotient correctly: the double that the conversion below gives.
  if (count > 0 && count <= 15 && !sticky && exponent <= 0 && exponent >= -22) {
    int64_t whole = 0;
    for (int i = 0; i < count; ++i) whole = whole * 10 + (digits[i] - '0');
    value = static_cast<double>(whole) / kPowersOfTen[-exponent];
    return negative ? -value : value;
  }
  if (count > 0) {
    if (sticky) {
      // Digits beyond those kept still tip a halfway case upwards.
      digits[count++] = '1';
      --exponent;
    }
    digits[count] = 'e';
    char* end = std::to_chars(digits + count + 1, digits + sizeof digits, exponent).ptr;
    auto result = std::from_chars(digits, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      value = count + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
      value = 0.0;
    }
  }
  return negative ? -value : value;
}

}  // namespace

CStr::CStr() { ++liveCount_; }

CStr::CStr(const char* text) {
  ++liveCount_;
  Assign(text);
}

CStr::CStr(const WCHAR* text) {
  ++liveCount_;
  Assign(text);
}

CStr::CStr(const CStr& other) {
  ++liveCount_;
  Assign(other);
}

CStr::CStr(UINT resourceId) {
  ++liveCount_;
  LoadResource(resourceId, GetModuleHandleW(nullptr));
}

CStr::~CStr() {
  Release();
  --liveCount_;
}

int32_t CStr::LiveCount() { return liveCount_.load(std::memory_order_relaxed); }


const WCHAR* CStr::Wide() const { return wide_ != nullptr ? wide_ + 1 : nullptr; }

WCHAR CStr::At(int16_t position) const {
  if (position < 1 || position > Length()) return 0;
  return wide_[position];
}

const char* CStr::Narrow() {
  if (wide_ == nullptr) return kAbsentView;
  int length = wide_[0];
  if (length == 0) return kEmptyView;
  if (length + 1 > narrowCapacity_) {
    char* buffer = new (std::nothrow) char[length + 1];
    if (buffer != nullptr) {
      delete[] narrow_;
      narrow_ = buffer;
      narrowCapacity_ = static_cast<int16_t>(length + 1);
    } else if (narrow_ != nullptr) {
      length = narrowCapacity_ - 1;  // no memory for a larger view: the view is cut
    } else {
      return kEmptyView;
    }
  }
  for (int i = 0; i < length; ++i) narrow_[i] = static_cast<char>(wide_[i + 1] & 0xFF);
  narrow_[length] = 0;
  return narrow_;
}

bool CStr::Room(int count, bool keep) {
  int n = Clamp(count);
  if (capacity_ >= n + 2) return true;
  int capacity = ((n + 1) / 32 + 1) * 32;
  WCHAR* buffer = new (std::nothrow) WCHAR[capacity];
  if (buffer == nullptr) return false;
  if (keep && wide_ != nullptr) {
    memcpy(buffer, wide_, (static_cast<size_t>(wide_[0]) + 2) * sizeof(WCHAR));
  } else {
    buffer[0] = 0;
    buffer[1] = 0;
  }
  delete[] wide_;
  wide_ = buffer;
  capacity_ = static_cast<int16_t>(capacity);
  return true;
}

CStr& CStr::Reserve(int16_t count, bool keep) {
  Room(count, keep);
  return *this;
}

CStr& CStr::Release() {
  delete[] wide_;
  wide_ = nullptr;
  capacity_ = 0;
  delete[] narrow_;
  narrow_ = nullptr;
  narrowCapacity_ = 0;
  return *this;
}

CStr& CStr::Assign(const char* text) {
  if (text == nullptr) return Release();
  const void* end = text[0] == 0 ? text : FirstZero(text, kMaxLength);
  int n = end != nullptr ? static_cast<int>(static_cast<const char*>(end) - text) : kMaxLength;
  if (!Room(n, false)) return *this;
  for (int i = 0; i < n; ++i) wide_[i + 1] = static_cast<unsigned char>(text[i]);
  wide_[0] = static_cast<WCHAR>(n);
  wide_[n + 1] = 0;
  return *this;
}

CStr& CStr::Assign(const WCHAR* text) {
  if (text == nullptr) return Release();
  return Assign(text, static_cast<int16_t>(BoundedLength(text, kMaxLength)));
}

CStr& CStr::Assign(const WCHAR* text, int16_t count) {
  if (text == nullptr) return Release();
  int n = Clamp(count);
  // A text taken from this string's own buffer must not be freed by a reallocation: it is
  // kept within the buffer, which then always has room.
  std::less_equal<const WCHAR*> le;
  if (wide_ != nullptr && le(wide_, text) && !le(wide_ + capacity_, text)) {
    int inside = static_cast<int>(wide_ + capacity_ - text);
    if (n > inside) n = inside;
    if (n > capacity_ - 2) n = capacity_ - 2;
  }
  if (!Room(n, false)) return *this;
  if (n > 0) memmove(wide_ + 1, text, static_cast<size_t>(n) * sizeof(WCHAR));
  wide_[0] = static_cast<WCHAR>(n);
  wide_[n + 1] = 0;
  return *this;
}

CStr& CStr::Assign(const CStr& other) {
  if (&other == this) return *this;
  if (other.wide_ == nullptr) return Release();
  int n = other.wide_[0];
  if (!Room(n, false)) return *this;
  memcpy(wide_, other.wide_, (static_cast<size_t>(n) + 2) * sizeof(WCHAR));
  return *this;
}

CStr& CStr::Append(const CStr& other) {
  int own = Length();
  int total = Clamp(own + other.Length());
  if (!Room(total, true)) return *this;
  // other may be this string: its buffer is read only after the reallocation above.
  int added = total - own;
  if (added > 0) memcpy(wide_ + 1 + own, other.wide_ + 1, static_cast<size_t>(added) * sizeof(WCHAR));
  wide_[0] = static_cast<WCHAR>(total);
  wide_[total + 1] = 0;
  return *this;
}

CStr& CStr::Append(const char* text) {
  if (text == nullptr || text[0] == 0) return *this;
  int own = Length();
  int added = BoundedLength(text, kMaxLength - own);
  int total = own + added;
  if (!Room(total, true)) return *this;
  for (int i = 0; i < added; ++i) wide_[own + 1 + i] = static_cast<unsigned char>(text[i]);
  wide_[0] = static_cast<WCHAR>(total);
  wide_[total + 1] = 0;
  return *this;
}

CStr& CStr::Append(WCHAR character) {
  int own = Length();
  int total = Clamp(own + 1);
  if (!Room(total, true)) return *this;
  if (total > own) wide_[own + 1] = character;
  wide_[0] = static_cast<WCHAR>(total);
  wide_[total + 1] = 0;
  return *this;
}

CStr& CStr::Mid(int16_t start, int16_t count) {
  if (wide_ == nullptr) return *this;
  int length = wide_[0];
  int from = start < 1 ? 1 : start;
  int n = count;
  if (n > length - from + 1) n = length - from + 1;
  if (n < 0) n = 0;
  if (n > 0) memmove(wide_ + 1, wide_ + from, static_cast<size_t>(n) * sizeof(WCHAR));
  wide_[0] = static_cast<WCHAR>(n);
  wide_[n + 1] = 0;
  return *this;
}

int16_t CStr::Find(const CStr& needle, int16_t start) const {
  if (wide_ == nullptr) return 0;
  int m = needle.Length();
  if (m == 0) return start;
  int length = wide_[0];
  const WCHAR first = needle.wide_[1];
  for (int p = start < 1 ? 1 : start; p + m <= length + 1; ++p) {
    if (wide_[p] != first) continue;
    if (memcmp(wide_ + p, needle.wide_ + 1, static_cast<size_t>(m) * sizeof(WCHAR)) == 0) {
      return static_cast<int16_t>(p);
    }
  }
  return 0;
}

int CStr::CompareNoCase(const CStr& other) const {
  int a = Length();
  int b = other.Length();
  int common = a < b ? a : b;
  for (int i = 1; i <= common; ++i) {
    WCHAR x = FoldAscii(wide_[i]);
    WCHAR y = FoldAscii(other.wide_[i]);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  if (a < b) return -1;
  return a > b ? 1 : 0;
}

bool CStr::DiffersNoCase(const CStr& other) const {
  const int length = Length();
  if (length != other.Length()) return true;
  for (int i = length; i >= 1; --i) {
    const WCHAR x = wide_[i];
    const WCHAR y = other.wide_[i];
    if (x != y && FoldAscii(x) != FoldAscii(y)) return true;
  }
  return false;
}

int CStr::CompareNarrow(const char* text) const {
  if (text == nullptr) return -1;
  int length = Length();
  int i = 1;
  for (; i <= length && text[i - 1] != 0; ++i) {
    WCHAR own = wide_[i];
    WCHAR theirs = static_cast<unsigned char>(text[i - 1]);
    if (own < theirs) return -1;
    if (own > theirs) return 1;
  }
  if (text[i - 1] != 0) return -1;
  return i <= length ? 1 : 0;
}

CStr& CStr::TrimLeft() {
  if (wide_ == nullptr) return *this;
  int length = wide_[0];
  int skip = 0;
  while (skip < length && wide_[skip + 1] == TEXT(' ')) ++skip;
  if (skip > 0) {
    // Moves the text and its terminator.
    memmove(wide_ + 1, wide_ + 1 + skip, static_cast<size_t>(length - skip + 1) * sizeof(WCHAR));
    wide_[0] = static_cast<WCHAR>(length - skip);
  }
  return *this;
}

CStr& CStr::TrimRight() {
  if (wide_ == nullptr) return *this;
  int length = wide_[0];
  while (length > 0 && wide_[length] == TEXT(' ')) --length;
  wide_[0] = static_cast<WCHAR>(length);
  wide_[length + 1] = 0;
  return *this;
}

CStr& CStr::MakeUpper() {
  int length = Length();
  for (int i = 1; i <= length; ++i) {
    WCHAR c = wide_[i];
    if ((c >= TEXT('a') && c <= TEXT('z')) || IsMappedLower(c)) wide_[i] = static_cast<WCHAR>(c - 0x20);
  }
  return *this;
}

CStr& CStr::MakeLower() {
  int length = Length();
  for (int i = 1; i <= length; ++i) {
    WCHAR c = wide_[i];
    if ((c >= TEXT('A') && c <= TEXT('Z')) || IsMappedUpper(c)) wide_[i] = static_cast<WCHAR>(c + 0x20);
  }
  return *this;
}

CStr& CStr::StripAccents() {
  int length = Length();
  for (int i = 1; i <= length; ++i) wide_[i] = BaseLetter(wide_[i]);
  return *this;
}

CStr& CStr::HexEncode() {
  if (wide_ == nullptr) return *this;
  // A text longer than half the longest one is encoded as far as the result fits.
  int length = wide_[0];
  if (length > kMaxLength / 2) length = kMaxLength / 2;
  if (!Room(2 * length, true)) return *this;
  static const char kDigits[] = "0123456789ABCDEF";
  // Backwards, so that each character is read before its place is written.
  for (int i = length; i >= 1; --i) {
    unsigned byte = wide_[i] & 0xFF;
    wide_[2 * i - 1] = static_cast<unsigned char>(kDigits[byte >> 4]);
    wide_[2 * i] = static_cast<unsigned char>(kDigits[byte & 0xF]);
  }
  wide_[0] = static_cast<WCHAR>(2 * length);
  wide_[2 * length + 1] = 0;
  return *this;
}

int32_t CStr::ToInt() const {
  return static_cast<int32_t>(ScanInteger<uint32_t>(Wide(), Length()));
}

int64_t CStr::ToInt64() const {
  return static_cast<int64_t>(ScanInteger<uint64_t>(Wide(), Length()));
}

double CStr::ToDouble() const { return ScanDecimal(Wide(), Length()); }

int32_t NarrowToInt(const char* text, int length) {
  return static_cast<int32_t>(ScanInteger<uint32_t>(reinterpret_cast<const unsigned char*>(text), length));
}

double NarrowToDouble(const char* text, int length) {
  return ScanDecimal(reinterpret_cast<const unsigned char*>(text), length);
}

uint32_t CStr::HexToInt() const {
  int length = Length();
  int i = 1;
  while (i <= length && (wide_[i] == TEXT(' ') || wide_[i] == TEXT('0') || wide_[i] == TEXT('X') || wide_[i] == TEXT('x'))) ++i;
  uint32_t value = 0;
  for (; i <= length; ++i) {
    int digit = HexDigit(wide_[i]);
    if (digit < 0) break;
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  return value;
}

CStr& CStr::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return *this;
}

CStr& CStr::FormatV(const char* format, va_list args) {
  if (format == nullptr) return Release();
  char buffer[kFormatBuffer];
  va_list copy;
  va_copy(copy, args);
  // vsnprintf cuts a longer result and always terminates it.
  if (vsnprintf(buffer, sizeof buffer, format, copy) < 0) buffer[0] = 0;
  va_end(copy);
  return Assign(buffer);
}

CStr& CStr::FormatWide(const WCHAR* format, ...) {
  if (format == nullptr) return Release();
  WCHAR buffer[kWideFormatBuffer];
  va_list args;
  va_start(args, format);
  WideFormatV(buffer, kWideFormatBuffer, format, args);
  va_end(args);
  return Assign(buffer);
}

BSTR CStr::ToBSTR() const { return SysAllocStringLen(Wide(), static_cast<UINT>(Length())); }

bool CStr::LoadResource(UINT id, HINSTANCE module) {
  if (!Room(kResourceRoom, false)) return false;
  int loaded = LoadStringW(module, id, wide_ + 1, capacity_ - 1);
  if (loaded < 0) loaded = 0;
  if (loaded > capacity_ - 2) loaded = capacity_ - 2;
  wide_[0] = static_cast<WCHAR>(loaded);
  wide_[loaded + 1] = 0;
  return loaded > 0;
}

int NarrowCompareNoCase(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    int x = FoldAscii(static_cast<unsigned char>(*a));
    int y = FoldAscii(static_cast<unsigned char>(*b));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}
