// CLegacyIniFile: the settings-file class as it was before it kept a copy of the file, kept for
// the differential test only. Every operation works on the file itself. Lines come in through line_ (fgets, so a
// line longer than the buffer arrives as several lines), positions are C stream offsets.
#include "LegacyIniFile.h"

#include <cstring>
#include <string>

#include <windows.h>
#include "vq/devpath.h"

#include "CCurrency.h"

namespace {

char* SkipBlanks(char* p) {
  while (*p == ' ') ++p;
  return p;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text begins with the first n characters of prefix, ignoring ASCII case. Stops at the
// text's terminator, which never equals a character of the prefix.
bool BeginsWithNoCase(const char* text, const char* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\0' || FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// "[name]" in a buffer of CLegacyIniFile::kHeaderSize bytes. False, with nothing usable in out, for
// an empty name or one too long for the buffer: such a section is never found nor written.
bool BuildHeader(const CStr& name, char (&out)[CLegacyIniFile::kHeaderSize]) {
  out[0] = '\0';
  if (name.Length() == 0) return false;
  CStr text(name);
  int n = std::snprintf(out, sizeof out, "[%s]", text.Narrow());
  if (n < 0 || n >= static_cast<int>(sizeof out)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// The value as it goes into the file: an empty or absent value is nothing after the "=".
const char* ValueText(CStr& value) { return value.Length() > 0 ? value.Narrow() : ""; }

bool IsTrue(CStr& text) {
  static const char* const kTrue[] = {"Y", "YES", "S", "SIM", "1", "TRUE"};
  for (const char* word : kTrue) {
    if (text.CompareNarrow(word) == 0) return true;
  }
  return false;
}

}  // namespace

CLegacyIniFile::CLegacyIniFile(const char* fileName, bool keepOpen) : fileName_(fileName), keepOpen_(keepOpen) {
  section_.Assign("");
  sectionCache_.Assign("");
}

CLegacyIniFile::~CLegacyIniFile() { Close(); }

void CLegacyIniFile::SetSection(const char* section) { section_.Assign(section); }

bool CLegacyIniFile::Open() {
  Close();
  if (fileName_.Length() == 0) return false;
  const char* name = fileName_.Narrow();
  if (!keepOpen_) {
    file_ = VQOpenStream(name, "rbN");
    return file_ != nullptr;
  }
  file_ = VQOpenStream(name, "r+bN");
  if (file_ == nullptr) {
    // A missing file is created empty; a file without write access stays unopened.
    FILE* created = VQOpenStream(name, "a+N");
    if (created != nullptr) {
      std::fclose(created);
      file_ = VQOpenStream(name, "r+bN");
    }
  }
  return file_ != nullptr;
}

bool CLegacyIniFile::Close() {
  if (file_ == nullptr) return true;
  bool ok = std::ferror(file_) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

bool CLegacyIniFile::IsOpen() const { return file_ != nullptr; }

bool CLegacyIniFile::ReadLine() {
  if (file_ == nullptr || std::fgets(line_, kLineSize, file_) == nullptr) {
    line_[0] = '\0';
    return false;
  }
  return true;
}

bool CLegacyIniFile::FindSection(const CStr& name) {
  if (name.Length() == 0) {
    sectionCache_.Assign("");
    return false;
  }
  char header[kHeaderSize];
  if (!BuildHeader(name, header)) {
    // A name too long for the header buffer: the section counts as absent, and with the
    // stream closed no writer adds it either.
    Close();
    sectionCache_.Assign("");
    return false;
  }
  if (!Open()) {
    sectionCache_.Assign("");
    return false;
  }
  if (sectionCache_.EqualsNoCase(name)) {
    if (std::fseek(file_, sectionPos_, SEEK_SET) == 0) return true;
    sectionCache_.Assign("");
    return false;
  }
  size_t headerLength = std::strlen(header);
  lineStart_ = std::ftell(file_);
  while (ReadLine()) {
    if (BeginsWithNoCase(SkipBlanks(line_), header, headerLength)) {
      sectionCache_.Assign(name);
      sectionPos_ = std::ftell(file_);
      return true;
    }
  }
  sectionCache_.Assign("");
  return false;
}

bool CLegacyIniFile::FindKey(const char* key) {
  stoppedAtHeader_ = false;
  if (key == nullptr || *key == '\0' || file_ == nullptr) return false;
  size_t keyLength = std::strlen(key);
  long pos = std::ftell(file_);
  lineStart_ = pos;
  for (;;) {
    long lineBegin = pos;
    if (!ReadLine()) return false;
    pos = std::ftell(file_);
    char* p = SkipBlanks(line_);
    // Empty lines leave the line start where it is, so that it stays just after the last
    // non-empty line of the section.
    if (*p == '\r' || *p == '\n') continue;
    if (*p == '[') {
      value_ = p;
      headerStart_ = lineBegin;
      stoppedAtHeader_ = true;
      return false;
    }
    if (BeginsWithNoCase(p, key, keyLength)) {
      char* q = SkipBlanks(p + keyLength);
      if (*q == '=') {
        q = SkipBlanks(q + 1);
        char* end = q + std::strlen(q);
        while (end > q && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) --end;
        *end = '\0';
        value_ = q;
        // The key's own line is what WriteString replaces, empty lines before it stay.
        lineStart_ = lineBegin;
        return true;
      }
    }
    lineStart_ = pos;
  }
}

int32_t CLegacyIniFile::ReadString(const char* key, CStr& out) {
  out.Assign("");
  if (!FindSection(section_)) {
    Close();
    return 0;
  }
  if (FindKey(key)) out.Assign(value_);
  int16_t length = out.Length();
  if (length >= 1 && out.At(1) == u'"' && out.At(length) == u'"') {
    if (length == 1) {
      out.Assign("");
    } else {
      out.Mid(2, static_cast<int16_t>(length - 2));
    }
  }
  if (!keepOpen_) Close();
  return out.Length();
}

int32_t CLegacyIniFile::ReadInt(const char* key) {
  CStr text;
  ReadString(key, text);
  return text.ToInt();
}

double CLegacyIniFile::ReadDecimal(const char* key) {
  CStr text;
  ReadString(key, text);
  CCurrency rounded;
  rounded.FromDouble(text.ToDouble());
  return rounded.ToDouble();
}

bool CLegacyIniFile::ReadBool(const char* key) {
  CStr text;
  ReadString(key, text);
  text.MakeUpper();
  return IsTrue(text);
}

bool CLegacyIniFile::KeyExists(const char* key) { return FindSection(section_) && FindKey(key); }

int32_t CLegacyIniFile::AppendString(const char* key, CStr& value) {
  if (key == nullptr || *key == '\0') return 0;
  if (!IsOpen()) {
    bool opened = Open();
    sectionCache_.Assign("");
    if (!opened) return 0;
    // The file is built from its start: whatever an earlier file left there must not remain
    // behind the new text (the export deletes the file first, so this normally cuts nothing).
    if (!VQTruncateStream(file_, 0)) return 0;
  }
  // An update stream needs a positioning call between reading and writing.
  if (std::fseek(file_, 0, SEEK_CUR) != 0) return 0;
  // The value's narrow form: an absent value (a null text from the server) reads "<null>".
  const char* text = value.Narrow();
  if (section_.DiffersNoCase(sectionCache_)) {
    char header[kHeaderSize];
    if (!BuildHeader(section_, header)) return 0;
    if (std::fprintf(file_, "\r\n%s\r\n%s=%s\r\n", header, key, text) < 0) return 0;
    sectionCache_.Assign(section_);
  } else if (std::fprintf(file_, "%s=%s\r\n", key, text) < 0) {
    return 0;
  }
  return value.Length();
}

bool CLegacyIniFile::EndWithLineEnd() {
  // A last line without a line end gets one first, so that it stays a line of its own.
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file_);
  if (size < 0) return false;
  if (size > 0) {
    if (std::fseek(file_, size - 1, SEEK_SET) != 0) return false;
    int last = std::fgetc(file_);
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    if (last != '\n' && std::fputs("\r\n", file_) < 0) return false;
  }
  return true;
}

bool CLegacyIniFile::Rewrite(const char* key, const char* value, const char* gap, long heldFrom) {
  std::string held;
  if (std::fseek(file_, heldFrom, SEEK_SET) != 0) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) held.append(chunk, n);
  if (std::ferror(file_)) return false;
  if (std::fseek(file_, lineStart_, SEEK_SET) != 0) return false;
  if (std::fprintf(file_, "%s=%s\r\n%s", key, value, gap) < 0) return false;
  if (!held.empty() && std::fwrite(held.data(), 1, held.size(), file_) != held.size()) return false;
  if (std::fflush(file_) != 0) return false;
  long end = std::ftell(file_);
  return end >= 0 && VQTruncateStream(file_, end);
}

int32_t CLegacyIniFile::WriteString(const char* key, CStr& value) {
  if (key == nullptr || *key == '\0' || section_.Length() == 0) {
    Close();
    return 0;
  }
  const char* text = ValueText(value);
  bool written = false;
  if (!FindSection(section_)) {
    if (!IsOpen()) return 0;
    written = EndWithLineEnd() &&
              std::fprintf(file_, "\r\n[%s]\r\n%s=%s\r\n", section_.Narrow(), key, text) >= 0;
  } else if (FindKey(key)) {
    // The key's line gives way to the new one; everything after it follows unchanged.
    written = Rewrite(key, text, "", std::ftell(file_));
  } else if (stoppedAtHeader_) {
    // The key goes after the section's last non-empty line, one empty line before the next
    // header; trailing empty lines of the section collapse into it.
    written = Rewrite(key, text, "\r\n", headerStart_);
  } else {
    // The section is the file's last one.
    written = EndWithLineEnd() && std::fprintf(file_, "%s=%s\r\n", key, text) >= 0;
  }
  if (written && std::fflush(file_) != 0) written = false;
  // Positions have moved: neither the section position nor the walk position holds any more.
  sectionCache_.Assign("");
  walkPos_ = 0;
  walkIndex_ = -1;
  Close();
  return written ? value.Length() : 0;
}

bool CLegacyIniFile::GetSectionName(int32_t n, CStr& out) {
  sectionCache_.Assign("");
  out.Assign("");
  if (!Open()) return false;
  int32_t count = 0;
  if (walkIndex_ > 0 && n > walkIndex_ && std::fseek(file_, walkPos_, SEEK_SET) == 0) {
    count = walkIndex_;
  }
  while (ReadLine()) {
    char* p = SkipBlanks(line_);
    if (*p != '[') continue;
    ++count;
    if (count == n) {
      char* name = p + 1;
      char* close = std::strchr(name, ']');
      if (close != nullptr) *close = '\0';
      out.Assign(name);
      walkIndex_ = n;
      walkPos_ = std::ftell(file_);
      return true;
    }
  }
  walkPos_ = 0;
  walkIndex_ = -1;
  return false;
}
