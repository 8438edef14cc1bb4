// Device-path mapping and the device root on Windows (see PathsWin.h).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PathsWin.h"
#include "vq/devpath.h"

namespace vqwin {

// The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return out;
}

// On false, out holds the characters before the refused one, so it is of use only after true.
bool Narrow(const std::wstring& text, std::string& out) {
  out.clear();
  for (wchar_t c : text) {
    if (static_cast<unsigned>(c) >= 0x100u) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// The result is borrowed: it points into the environment or into this thread's string, which a
// later call on the thread may rewrite. VQ_ROOT is read anew on each call, and an empty value
// counts as unset.
const char* DeviceRoot() {
  static thread_local std::string root;
  const char* set = std::getenv("VQ_ROOT");
  if (set != nullptr && *set != '\0') return set;
  const char* home = std::getenv("USERPROFILE");
  root = std::string(home != nullptr && *home != '\0' ? home : "C:") + "\\vqroot";
  return root.c_str();
}

bool MapPath(const char* path, std::wstring& out) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // "\\server\share" and "\\?\..." are native; one leading backslash is the device.
  if (path[0] != '\\' || path[1] == '\\') {
    out = Widen(path);
    return true;
  }
  // The limit applies to the path as given, before the root is put in front: 259 characters pass,
  // 260 do not.
  if (std::strlen(path) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    // The terminator counts as a separator, so the last component is handled before the loop ends.
    // For "\a\..\..\b" a is pushed and popped, the second ".." finds nothing to pop, and b
    // remains.
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
      if (*p == '\0') break;
    } else {
      part.push_back(*p);
    }
  }
  // With no components left the result is the bare root, without a trailing backslash.
  std::string mapped = DeviceRoot();
  for (const std::string& name : parts) mapped += "\\" + name;
  out = Widen(mapped.c_str());
  return true;
}

// A file that is missing because its folder is: ERROR_PATH_NOT_FOUND, as the board says it.
void TellMissingFolder(const std::wstring& path) {
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return;
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return;
  const DWORD folder = GetFileAttributesW(path.substr(0, cut).c_str());
  // A plain file standing where the folder should be counts as a missing folder too.
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
    SetLastError(ERROR_PATH_NOT_FOUND);
}

}  // namespace vqwin

// Returns the length without the terminator, or -1 with out untouched. The terminator needs room
// as well: a 10-character result takes an outSize of at least 11.
int VQMapPath(const char* path, char* out, size_t outSize) {
  std::wstring mapped;
  if (!vqwin::MapPath(path, mapped)) return -1;
  std::string narrow;
  vqwin::Narrow(mapped, narrow);
  if (out == nullptr || narrow.size() + 1 > outSize) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  std::memcpy(out, narrow.c_str(), narrow.size() + 1);
  return static_cast<int>(narrow.size());
}

int VQMapPathW(LPCWSTR path, char* out, size_t outSize) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::string narrow;
  if (!vqwin::Narrow(path, narrow)) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  return VQMapPath(narrow.c_str(), out, outSize);
}

const char* VQDeviceRoot(void) { return vqwin::DeviceRoot(); }

// A technician's PC is never inside the board.
BOOL VQInsideBoard(void) { return FALSE; }
