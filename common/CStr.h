// CStr: the text type of the whole system. UTF-16 text with an explicit length, 1-based
// positions, absent versus empty, and a cached 8-bit view for files, console and logs.
//
// The wide buffer holds the length in element 0, the text from element 1 and a 0 terminator
// after it; capacity grows in steps of 32 elements and never shrinks. The longest text is
// 32,734 characters; longer input is cut to that length.
//
// Narrow bytes are widened as unsigned values: 0x80-0xFF become the Latin-1 characters
// U+0080-U+00FF, which is what the case and accent tables work on. The narrow view keeps the
// low 8 bits of each character, so narrow text comes back out exactly as it went in.
//
// When memory runs out an operation leaves the string as it was (an Append appends nothing,
// an Assign keeps the old text); a narrow view that cannot grow is cut to its old buffer.
// Copies are deep: each CStr owns its two buffers.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include <windows.h>
#include "vq/compiler.h"

class CStr {
 public:
  static constexpr int16_t kMaxLength = 32734;

  CStr();
  CStr(const char* text);
  CStr(const WCHAR* text);
  CStr(const CStr& other);
  explicit CStr(UINT resourceId);
  ~CStr();
  CStr& operator=(const CStr& other) { return Assign(other); }

  int16_t Length() const { return wide_ != nullptr ? static_cast<int16_t>(wide_[0]) : 0; }
  const char* Narrow();
  const WCHAR* Wide() const;
  WCHAR At(int16_t position) const;
  bool IsAbsent() const { return wide_ == nullptr; }
  // Number of 16-bit elements in the wide buffer (length slot and terminator included).
  int16_t Capacity() const { return capacity_; }

  CStr& Assign(const char* text);
  CStr& Assign(const WCHAR* text);
  CStr& Assign(const WCHAR* text, int16_t count);
  CStr& Assign(const CStr& other);
  CStr& Append(const CStr& other);
  CStr& Append(const char* text);
  CStr& Append(WCHAR character);

  CStr& Mid(int16_t start, int16_t count);
  int16_t Find(const CStr& needle, int16_t start) const;
  int CompareNoCase(const CStr& other) const;
  bool EqualsNoCase(const CStr& other) const { return !DiffersNoCase(other); }
  // CompareNoCase(other) != 0, told sooner: names that differ mostly differ in their last
  // characters (Client001, Client002), so the characters are compared from the end.
  bool DiffersNoCase(const CStr& other) const;
  int CompareNarrow(const char* text) const;

  CStr& TrimLeft();
  CStr& TrimRight();
  CStr& MakeUpper();
  CStr& MakeLower();
  CStr& StripAccents();
  CStr& HexEncode();

  int32_t ToInt() const;
  int64_t ToInt64() const;
  double ToDouble() const;
  uint32_t HexToInt() const;

  // printf-style narrow formatting through a 4096-byte work buffer; longer results are cut.
  // A null format makes the string absent, as a null text does.
  CStr& Format(const char* format, ...) VQ_PRINTF_FORMAT(2, 3);
  CStr& FormatV(const char* format, va_list args) VQ_PRINTF_FORMAT(2, 0);
  // printf-style wide formatting through a 4096-character work buffer (see WideFormat.h).
  CStr& FormatWide(const WCHAR* format, ...);

  // A new OLE Automation string of the text; an absent string gives a new empty one.
  // The caller frees it with SysFreeString.
  BSTR ToBSTR() const;

  // Loads string resource id of module (room for 256 characters is reserved; the buffer
  // offered is capacity - 1 elements, so a longer resource is cut). True when a non-empty
  // string was loaded; otherwise the string is present and empty.
  bool LoadResource(UINT id, HINSTANCE module);
  // Room for count characters (cut to kMaxLength): capacity ((count + 1) / 32 + 1) x 32 when
  // the buffer must grow, the text kept when keep is set.
  CStr& Reserve(int16_t count, bool keep);
  CStr& Release();

  static int32_t LiveCount();

 private:
  int16_t capacity_ = 0;
  WCHAR* wide_ = nullptr;
  int16_t narrowCapacity_ = 0;
  char* narrow_ = nullptr;

  // Informational only; atomic so that strings made on several threads keep it exact.
  static std::atomic<int32_t> liveCount_;

  // Reserve with the count in int. False when a larger buffer was needed and could not be
  // allocated; the string is then unchanged, and so is every operation that needed the room.
  bool Room(int count, bool keep);
};

// Compares two 0-terminated narrow texts ignoring the case of ASCII letters: negative, zero or
// positive. A null text sorts before any other.
int NarrowCompareNoCase(const char* a, const char* b);

// ToInt and ToDouble of the text that these length bytes give (each byte one character, as
// Assign widens them), without making a CStr of them.
int32_t NarrowToInt(const char* text, int length);
double NarrowToDouble(const char* text, int length);
