// CLegacyIniFile: the settings-file class as it was before it kept a copy of the file, kept
// for the differential test only (tests/common/inifile_diff_test.cpp); not part of any product.
// An INI settings file worked directly on a buffered file stream. There is no model
// of the file in memory: every lookup reads the file again (from the remembered section when
// reads stay in one section), and writers edit the file in place.
//
// Syntax: "[Name]" headers (leading blanks allowed, anything after ']' ignored), "Key = value"
// lines (the value without trailing CR, LF and blanks), blank = space only, names compared
// ignoring ASCII case, no comments. Lines are read through a 1024-byte buffer, so a longer
// line is seen as several lines.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CStr.h"

class CLegacyIniFile {
 public:
  static constexpr int kLineSize = 1024;
  static constexpr int kHeaderSize = 80;  // "[%s]" of a section name of at most 77 characters

  // keepOpen: open read-write ("r+bN", creating a missing file) and stay open after reads;
  // otherwise open read-only ("rbN") and close after every read.
  CLegacyIniFile(const char* fileName, bool keepOpen);
  ~CLegacyIniFile();
  CLegacyIniFile(const CLegacyIniFile&) = delete;
  CLegacyIniFile& operator=(const CLegacyIniFile&) = delete;

  void SetSection(const char* section);
  bool Open();
  // Closes the stream if one is open. False when a read or write on it failed since it was
  // opened, or the close itself did (a full disk, say): the file may not hold what was written.
  bool Close();
  bool IsOpen() const;

  bool FindSection(const CStr& name);
  bool FindKey(const char* key);

  int32_t ReadString(const char* key, CStr& out);
  int32_t ReadInt(const char* key);
  double ReadDecimal(const char* key);
  bool ReadBool(const char* key);
  bool KeyExists(const char* key);

  // Appends "key=value" at the stream position, with a header when the section changed.
  // Builds a new file from its start; an object used with it is used for nothing else.
  int32_t AppendString(const char* key, CStr& value);
  // Replaces the key's line, or adds the key or the whole section; closes the file.
  int32_t WriteString(const char* key, CStr& value);

  // The name of the n-th section header (from 1) in file order.
  bool GetSectionName(int32_t n, CStr& out);

 private:
  bool ReadLine();
  // Puts the stream at the end of the file, after a line end (adding "\r\n" when the last
  // line has none).
  bool EndWithLineEnd();
  // Holds the file from heldFrom to its end, writes "key=value\r\n", gap and the held text at
  // lineStart_, and cuts the file there.
  bool Rewrite(const char* key, const char* value, const char* gap, long heldFrom);

  FILE* file_ = nullptr;
  char line_[kLineSize] = {};
  char* value_ = nullptr;
  long lineStart_ = 0;
  CStr fileName_;
  CStr section_;
  long sectionPos_ = 0;
  CStr sectionCache_;
  bool keepOpen_ = false;
  long walkPos_ = 0;
  int32_t walkIndex_ = -1;
  // How the last FindKey ended without the key: at the next section's header (which began at
  // headerStart_), or at the end of the file.
  bool stoppedAtHeader_ = false;
  long headerStart_ = 0;
};
