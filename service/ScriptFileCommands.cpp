// The script's file commands: copy and del over the platform's file search, md and rd.
#include "CSetupScript.h"

#include <cstdio>
#include "vq/devpath.h"

namespace {

// Buffer of a path built from a folder (a word, at most 99 characters), a backslash and a
// found name (under 260): always large enough, so nothing is ever cut; a result of 260
// characters or more is refused by the platform like any over-long path.
constexpr size_t kJoinedSize = 2 * MAX_PATH + 2;

// out = a, then "\" when separate and a is not empty and does not end with one, then b.
void Join(const WCHAR* a, bool separate, const WCHAR* b, WCHAR (&out)[kJoinedSize]) {
  size_t n = 0;
  for (const WCHAR* p = a; *p != 0 && n + 1 < kJoinedSize; ++p) out[n++] = *p;
  if (separate && n > 0 && out[n - 1] != TEXT('\\') && n + 1 < kJoinedSize) out[n++] = TEXT('\\');
  for (const WCHAR* p = b; *p != 0 && n + 1 < kJoinedSize; ++p) out[n++] = *p;
  out[n] = 0;
}

}  // namespace

void CSetupScript::Copy(const char* cursor) {
  Word source, destination;
  if (!NextToken(cursor, source)) {
    reporter_.ReportLine(false, "copy source invalid!!");
    return;
  }
  if (!NextToken(cursor, destination)) {
    reporter_.ReportLine(false, "copy destination invalid !!");
    return;
  }
  WideText wideSource, wideDestination, folder;
  Widen(source, wideSource);
  Widen(destination, wideDestination);
  PatternFolder(wideSource, folder);

  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wideSource, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      WCHAR from[kJoinedSize], to[kJoinedSize];
      Join(folder, false, found.cFileName, from);
      Join(wideDestination, true, found.cFileName, to);
      reporter_.ReportLineW(false, TEXT("copying %s to %s."), from, to);
      char narrowFrom[kJoinedSize], narrowTo[kJoinedSize];
      if (trust_ != nullptr && (!Narrow(from, narrowFrom) || OnPenDrive(narrowFrom))) {
        if (!Narrow(from, narrowFrom) || !Narrow(to, narrowTo)) {
          reporter_.ReportLineW(true, TEXT("copying %s refused: its name cannot be checked."), from);
        } else if (CopySigned(narrowFrom, narrowTo)) {
          ++count;
        }
        continue;
      }
      if (CopyFileW(from, to, FALSE)) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  reporter_.ReportLine(true, "%2d file(s) copied.  [%s -> %s]", count, source, destination);
}

bool CSetupScript::CopySigned(const char* from, const char* to) {
  CFileBytes bytes;
  char reason[kSignatureReasonSize];
  if (!bytes.Read(from, kSignedFileMax, reason, sizeof reason) ||
      !VerifyFileSignature(*trust_, from, bytes.Data(), bytes.Size(), reason, sizeof reason)) {
    reporter_.ReportLine(true, "copying %s refused: it is not signed by a key this board trusts (%s).", from,
                         reason);
    return false;
  }
  // Written beside the target and put in its place only once whole, so a full flash leaves the
  // target as it was (a copy that fails is not counted, as with the plain copy).
  char temporary[kJoinedSize + 8];
  if (std::snprintf(temporary, sizeof temporary, "%s.new", to) >= static_cast<int>(sizeof temporary)) return false;
  WCHAR wideTemporary[sizeof temporary], wideTo[sizeof temporary];
  size_t i = 0;
  for (; temporary[i] != '\0'; ++i) wideTemporary[i] = static_cast<unsigned char>(temporary[i]);
  wideTemporary[i] = 0;
  for (i = 0; to[i] != '\0'; ++i) wideTo[i] = static_cast<unsigned char>(to[i]);
  wideTo[i] = 0;
  FILE* out = VQOpenStream(temporary, "wbN");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.Data(), 1, bytes.Size(), out) == bytes.Size();
  const bool closed = std::fclose(out) == 0;
  if (written && closed && MoveFileExW(wideTemporary, wideTo, MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(wideTemporary);
  return false;
}

void CSetupScript::Delete(const char* cursor) {
  Word pattern;
  if (!NextToken(cursor, pattern)) {
    reporter_.ReportLine(false, "del pattern invalid!!");
    return;
  }
  WideText widePattern, folder;
  Widen(pattern, widePattern);
  PatternFolder(widePattern, folder);

  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(widePattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      WCHAR name[kJoinedSize];
      Join(folder, false, found.cFileName, name);
      reporter_.ReportLineW(false, TEXT("deleting %s."), name);
      if (DeleteFileW(name)) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  reporter_.ReportLine(true, "%2d file(s) deleted. [%s]", count, pattern);
}

void CSetupScript::MakeFolder(const char* cursor) {
  Word folder;
  if (!NextToken(cursor, folder)) {
    reporter_.ReportLine(false, "md directory invalid!!");
    return;
  }
  WideText wide;
  Widen(folder, wide);
  if (CreateDirectoryW(wide, nullptr)) {
    reporter_.ReportLine(false, "directory %s created.", folder);
  } else {
    reporter_.ReportLine(false, "directory %s failed to create!!", folder);
  }
}

void CSetupScript::RemoveFolder(const char* cursor) {
  Word folder;
  if (!NextToken(cursor, folder)) {
    reporter_.ReportLine(false, "rd directory invalid!!");
    return;
  }
  WideText wide;
  Widen(folder, wide);
  if (RemoveDirectoryW(wide)) {
    reporter_.ReportLine(true, "directory %s removed.", folder);
  } else {
    reporter_.ReportLine(true, "directory %s failed to remove!!", folder);
  }
}
