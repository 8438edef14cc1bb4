// The tools that every unit of VQExtract uses for the keys of the configuration file's
// sections: an owner for library strings, the key writers of the export (through the export's
// CIniFile: SetSection, then AppendString), and the readers and the 16-bit reduction of the
// import.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>
#include "vq/compiler.h"

#include "CIniFile.h"
#include "CStr.h"
#include "NumberText.h"

class CRun;

// Owns one OLE Automation string: an output of a library call (preset to null, filled by the
// call) or an input made from a file value. Freed whatever the outcome of the call.
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(BSTR text) : text_(text) {}
  ~CBstr() { SysFreeString(text_); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;

  // The address a library call fills; any text held before is freed first.
  BSTR* Out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  BSTR Get() const { return text_; }

 private:
  BSTR text_ = nullptr;
};

// The low 16 bits of a number read from the file, taken as a signed value (40000 -> -25536).
inline int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// The name of the section of an object's identifier ("Pump%02d"), as a text of its own.
VQ_PRINTF_FORMAT(1, 2) inline std::string SectionName(const char* format, ...) {
  char name[CIniFile::kHeaderSize];
  va_list args;
  va_start(args, format);
  FormatText(name, sizeof name, format, args);
  va_end(args);
  return name;
}

// Why an importer passes over a section without a word of its own.
inline const char kNoNumber[] = "no Number of 1 or more";

// Builds a key name that carries a number ("Hose%dID") into a caller's buffer.
constexpr int kKeyNameSize = 48;
inline const char* KeyName(char (&buffer)[kKeyNameSize], NameFormat format, int value) {
  NameText(buffer, sizeof buffer, format, value);
  return buffer;
}

// Appends key=value with a printf-style value to the current section (the text cut to 4,095
// bytes, as CStr::Format cuts it).
VQ_PRINTF_FORMAT(3, 4) inline void PutValue(CIniFile& ini, const char* key,
                                                           const char* format, ...) {
  char value[4096];
  va_list args;
  va_start(args, format);
  if (vsnprintf(value, sizeof value, format, args) < 0) value[0] = '\0';
  va_end(args);
  ini.AppendString(key, value, strlen(value));
}

// key=value with "%d".
inline void PutInt(CIniFile& ini, const char* key, int32_t value) {
  char text[kIntTextSize];
  size_t length = IntText(value, text);
  ini.AppendString(key, text, length);
}

// key=value with "%.<decimals>f".
inline void PutDecimals(CIniFile& ini, const char* key, double value, int decimals) {
  char text[512];
  size_t length = FixedText(value, decimals, text, sizeof text);
  ini.AppendString(key, text, length < sizeof text ? length : sizeof text - 1);
}

// A fixed text of the program's own (the header sections); a null one reads "<null>", as an
// absent CStr does.
inline void PutString(CIniFile& ini, const char* key, const char* text) {
  if (text == nullptr) text = "<null>";
  size_t length = strlen(text);
  if (length > static_cast<size_t>(CStr::kMaxLength)) length = static_cast<size_t>(CStr::kMaxLength);
  ini.AppendString(key, text, length);
}

// A text the library returned, into the current section (chosen with run.SelectSection). One it
// left null stays an absent CStr, whose narrow form, "<null>", is what AppendString writes;
// the import then reads those six characters back.
//
// The file holds the low byte of each character, and the reader ends a line at a line feed
// and after 1,023 bytes, so a server text could otherwise start lines of its own: keys and
// sections that the import would apply. Every character whose low byte is a control code
// (0x00-0x1F, 0x7F: line breaks, tabs, escapes; U+010A as much as U+000A) is written as a
// space, and a value is cut where its line would outgrow the reader's buffer. Either change
// is reported on the console with the section and the key:
//   "[Attendant07] ShortName changed in the file: control characters written as spaces."
void PutText(CRun& run, CIniFile& ini, const char* key, size_t keyLength, BSTR text);
inline void PutText(CRun& run, CIniFile& ini, const char* key, BSTR text) {
  PutText(run, ini, key, strlen(key), text);
}

// The characters PutText writes for a non-null text under key (before the file's narrowing
// to low bytes), and whether it changed control characters or cut the text.
std::basic_string<WCHAR> FileText(const char* key, BSTR text, bool* controls, bool* cut);
// The longest value PutText writes under key (of keyLength bytes).
int FileTextLongest(const char* key);
inline int FileTextLongest(size_t keyLength) {
  return CIniFile::kLineSize - 1 - static_cast<int>(keyLength) - 1 - 2;
}

// A text value of the current section as a new OLE Automation string ("" when absent).
inline BSTR ReadBstr(CIniFile& ini, const char* key) {
  const char* text = "";
  int32_t length = ini.ReadText(key, &text);
  // Each byte one character, as CStr widens narrow text; a value is shorter than a line.
  // Widened straight into the new string, which SysAllocStringLen leaves to be filled.
  if (length < 0) length = 0;
  if (length > CIniFile::kLineSize) length = CIniFile::kLineSize;
  BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (wide == nullptr) return nullptr;
  for (int32_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

inline int16_t ReadShort(CIniFile& ini, const char* key) { return Low16(ini.ReadInt(key)); }
