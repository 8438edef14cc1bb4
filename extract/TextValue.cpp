// PutText: a server text as one key line that the reader takes back as that key's value and
// nothing else (see SectionKeys.h).
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "FileBytes.h"
#include "SectionKeys.h"

std::basic_string<WCHAR> FileText(const char* key, BSTR text, bool* controls, bool* cut) {
  *controls = false;
  *cut = false;
  // The whole text, also past a U+0000 inside it (which is a control character like any other).
  UINT length = SysStringLen(text);
  if (length > static_cast<UINT>(CStr::kMaxLength)) length = CStr::kMaxLength;
  // "key=value\r\n" must fit in the reader's line buffer with its terminating 0.
  const int longest = FileTextLongest(key);
  std::basic_string<WCHAR> value(text, length);
  for (WCHAR& c : value) {
    if (IsControlByte(c)) {
      c = TEXT(' ');
      *controls = true;
    }
  }
  *cut = static_cast<int>(value.size()) > longest;
  if (*cut) value.resize(static_cast<size_t>(longest));
  return value;
}

int FileTextLongest(const char* key) { return FileTextLongest(std::strlen(key)); }

void PutText(CRun& run, CIniFile& ini, const char* key, size_t keyLength, BSTR text) {
  if (text == nullptr) {
    CStr absent(static_cast<const WCHAR*>(nullptr));
    ini.AppendString(key, absent);
    return;
  }
  // What FileText gives, narrowed to the low bytes that the file holds, straight into a line
  // buffer: every control character of the whole text is noted, the text is cut after longest.
  UINT length = SysStringLen(text);
  if (length > static_cast<UINT>(CStr::kMaxLength)) length = CStr::kMaxLength;
  const int longest = FileTextLongest(keyLength);
  const bool cut = static_cast<int>(length) > longest;
  size_t kept = cut ? static_cast<size_t>(longest > 0 ? longest : 0) : length;
  char written[CIniFile::kLineSize];
  if (kept > sizeof written) kept = sizeof written;
  bool controls = FileBytes(text, kept, written);
  for (size_t i = kept; i < length && !controls; ++i) controls = IsControlByte(text[i]);
  ini.AppendString(key, keyLength, written, kept);

  if (controls || cut) {
    char cutNote[80] = "";
    if (cut) {
      snprintf(cutNote, sizeof cutNote, "cut to %d characters, all that its line holds",
               longest);
    }
    printf("\n[%s] %s changed in the file: %s%s%s.\n", run.Section(), key,
           controls ? "control characters written as spaces" : "", controls && cut ? "; " : "",
           cutNote);
    fflush(stdout);
  }
}
