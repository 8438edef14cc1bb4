// Reading and dispatching the script, rem and the text helpers. The commands live beside it:
// ScriptFileCommands.cpp (copy, del, md, rd), ScriptExec.cpp, ScriptNetwork.cpp (set, get,
// save).
#include "CSetupScript.h"

#include <cstring>

#include "CStr.h"
#include "vq/devpath.h"

CSetupScript::CSetupScript(CReporter& reporter, CNetworkSettings& settings)
    : reporter_(reporter), settings_(settings) {}

void CSetupScript::Run(FILE* script) {
  char line[kScriptLineSize];
  while (ReadScriptLine(script, line)) ExecuteLine(line);
}

void CSetupScript::Run(const char* text, size_t size) {
  char line[kScriptLineSize];
  size_t offset = 0;
  while (ReadScriptLine(text, size, offset, line)) ExecuteLine(line);
}

namespace {

// True when path, as written, begins with the pen drive's folder once "." and ".." are taken
// away: a link on the pen drive counts as the pen drive's whatever it leads to when looked at,
// since the pen drive may make it lead elsewhere by the time the file is used.
bool WrittenOnPenDrive(const char* path) {
  char first[MAX_PATH + 1] = "";
  int depth = 0;
  const char* p = path;
  while (*p != '\0') {
    while (*p == '\\' || *p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '\\' && *p != '/') ++p;
    const size_t len = static_cast<size_t>(p - start);
    if (len == 0 || (len == 1 && start[0] == '.')) continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      if (depth > 0) --depth;
      if (depth == 0) first[0] = '\0';
      continue;
    }
    if (depth == 0) {
      if (len >= sizeof first) return false;
      std::memcpy(first, start, len);
      first[len] = '\0';
    }
    ++depth;
  }
  return depth > 1 ? NarrowCompareNoCase(first, "Hard Disk") == 0 : false;
}

}  // namespace

bool CSetupScript::OnPenDrive(const char* path) {
  if (WrittenOnPenDrive(path)) return true;
  char penDrive[2 * MAX_PATH + 2], mapped[2 * MAX_PATH + 2];
  const int rootLength = VQMapPath("\\Hard Disk", penDrive, sizeof penDrive);
  if (rootLength <= 0 || VQMapPath(path, mapped, sizeof mapped) < 0) return true;
  const size_t n = static_cast<size_t>(rootLength);
  return std::strncmp(mapped, penDrive, n) == 0 && (mapped[n] == '\0' || mapped[n] == '/');
}

bool CSetupScript::Narrow(const WCHAR* text, char (&out)[2 * MAX_PATH + 2]) {
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (n + 1 >= sizeof out || text[n] >= 0x100) return false;
    out[n] = static_cast<char>(text[n]);
  }
  out[n] = '\0';
  return true;
}

void CSetupScript::ExecuteLine(char* line) {
  StripScriptLine(line);
  const char* cursor = line;
  Word command;
  if (!NextToken(cursor, command)) {
    reporter_.ReportLine(false, "empty line!!");
    return;
  }
  struct Entry {
    const char* name;
    void (CSetupScript::*run)(const char* cursor);
  };
  static constexpr Entry kCommands[] = {
      {"rem", &CSetupScript::Rem},   {"exec", &CSetupScript::Exec},
      {"copy", &CSetupScript::Copy}, {"md", &CSetupScript::MakeFolder},
      {"rd", &CSetupScript::RemoveFolder}, {"del", &CSetupScript::Delete},
      {"save", &CSetupScript::Save}, {"set", &CSetupScript::Set},
      {"get", &CSetupScript::Get},
  };
  for (const Entry& entry : kCommands) {
    if (NarrowCompareNoCase(command, entry.name) == 0) {
      (this->*entry.run)(cursor);
      return;
    }
  }
  reporter_.ReportLine(false, "unknown command!!");
}

void CSetupScript::Rem(const char* cursor) {
  Word comment;
  if (!NextToken(cursor, comment)) {
    reporter_.ReportLine(false, "invalid rem!!");
    return;
  }
  reporter_.ReportLine(true, "\n*** %s *** ", comment);
}

void CSetupScript::Widen(const char* text, WideText& out) {
  size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i < kWideMax; ++i) {
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  }
  out[i] = 0;
}

void CSetupScript::PatternFolder(const WCHAR* pattern, WideText& out) {
  size_t end = 0;  // one past the last backslash
  for (size_t i = 0; pattern[i] != 0 && i < kWideMax; ++i) {
    if (pattern[i] == TEXT('\\')) end = i + 1;
  }
  for (size_t i = 0; i < end; ++i) out[i] = pattern[i];
  out[end] = 0;
}
