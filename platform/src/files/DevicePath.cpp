// Device path mapping: "\Hard Disk\VQSetup.scp" -> "<device root>/Hard Disk/VQSetup.scp".
//
// Each component is looked up in the folder reached so far: the exact name when it exists,
// otherwise the first entry (in byte order) that matches without regard to letter case
// (ASCII and Latin-1 letters), as the board's file system matches names. A component that
// matches nothing is kept as written (a file or folder about to be made), and so is
// everything below it. Empty components and "." are dropped; ".." goes up one folder but
// never above the device root, so a device path cannot leave the device.
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files/PathText.h"
#include "sys/Syscalls.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace {

constexpr size_t kMaxNativePath = 4096;

using vq::FoldNameCase;

bool EqualNoCase(const char* a, const char* b, size_t bLen) {
  size_t i = 0;
  for (; i < bLen; ++i) {
    if (a[i] == '\0') return false;
    if (FoldNameCase(static_cast<unsigned char>(a[i])) != FoldNameCase(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return a[i] == '\0';
}

// Finds in folder the entry named like name[0..len) ignoring case; empty when none.
std::string FindNoCase(const std::string& folder, const char* name, size_t len) {
  std::string best;
  DIR* dir = vq::sys::LookupDirectory(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return best;
  while (dirent* entry = readdir(dir)) {
    if (EqualNoCase(entry->d_name, name, len) && (best.empty() || strcmp(entry->d_name, best.c_str()) < 0)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return vq::sys::LookupLstat(path.c_str(), &st) == 0;
}

int CopyOut(const char* text, size_t len, char* out, size_t outSize) {
  if (len >= outSize) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  memcpy(out, text, len);
  out[len] = '\0';
  return static_cast<int>(len);
}

}  // namespace

const char* VQDeviceRoot(void) {
  const char* root = getenv("VQ_ROOT");
  if (root != nullptr && root[0] != '\0') return root;
  thread_local char fallback[kMaxNativePath];
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != '\0' && strlen(home) + sizeof "/vqroot" <= sizeof fallback) {
    strcpy(fallback, home);
    strcat(fallback, "/vqroot");
  } else {
    strcpy(fallback, "/tmp/vqroot");
  }
  return fallback;
}

BOOL VQInsideBoard(void) {
  const char* board = getenv("VQ_BOARD");
  return board != nullptr && strcmp(board, "1") == 0 ? TRUE : FALSE;
}

int VQMapPath(const char* path, char* out, size_t outSize) {
  if (path == nullptr || out == nullptr || outSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  size_t pathLen = strlen(path);
  if (path[0] != '\\') return CopyOut(path, pathLen, out, outSize);
  if (pathLen >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }

  std::string result = VQDeviceRoot();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  if (result == "/") result.clear();

  struct Level {
    size_t length;  // of result before this component
    bool parentExists;
  };
  std::vector<Level> levels;
  bool parentExists = true;
  const char* p = path;
  while (*p != '\0') {
    while (*p == '\\' || *p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '\\' && *p != '/') ++p;
    size_t len = static_cast<size_t>(p - start);
    if (len == 0 || (len == 1 && start[0] == '.')) continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      if (!levels.empty()) {
        result.resize(levels.back().length);
        parentExists = levels.back().parentExists;
        levels.pop_back();
      }
      continue;
    }
    levels.push_back(Level{result.size(), parentExists});
    std::string folder = result;
    result += '/';
    result.append(start, len);
    if (parentExists && !Exists(result)) {
      std::string match = FindNoCase(folder, start, len);
      result.resize(folder.size() + 1);
      if (match.empty()) {
        result.append(start, len);
        parentExists = false;
      } else {
        result += match;
      }
    }
    if (result.size() >= kMaxNativePath) break;
  }
  // assign(1, c), not = "/": GCC 12 at -O3 warns falsely (-Wrestrict) on assigning a
  // literal to a string here.
  if (result.empty()) result.assign(1, '/');
  return CopyOut(result.data(), result.size(), out, outSize);
}

int VQMapPathW(LPCWSTR path, char* out, size_t outSize) {
  char narrow[kMaxNativePath];
  if (vq::NarrowPlatformText(path, narrow, sizeof narrow) < 0) return -1;
  return VQMapPath(narrow, out, outSize);
}
