// File search: FindFirstFileW, FindNextFileW, FindClose.
//
// The pattern's folder part (everything up to its last separator) is mapped like any device
// or native path; its last component is matched against the folder's entries without regard
// to letter case, '*' standing for any run of characters and '?' for any one. As on the
// platform, a pattern ending in ".*" also matches a name without a dot there ("*.*" matches
// every name, "VQ*.*" matches "VQZip"). The matches are taken at FindFirstFileW, sorted by
// name, so that a search is repeatable and a caller who adds files to the folder while it
// walks (a copy into the searched folder) never meets its own new files. The platform's own
// state folder at the top of the device root is not a file of the board and is never found.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files/HostPath.h"
#include "files/PathText.h"
#include "kernel/HandleTable.h"
#include "sys/StateFolder.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "time/TimeMath.h"
#include "vq/files.h"

namespace {

struct FoundEntry {
  std::string name;
  struct stat st;
};

class CFileSearch : public vq::CKernelObject {
 public:
  explicit CFileSearch(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  // The next entry, or null at the end; callers on several threads get distinct entries.
  const FoundEntry* Next() {
    size_t at = next_.fetch_add(1);
    return at < entries_.size() ? &entries_[at] : nullptr;
  }

 private:
  std::vector<FoundEntry> entries_;
  std::atomic<size_t> next_{0};
};

// A pattern rest of a dot and stars only.
bool IsExtensionWildcard(const char* p) {
  if (p[0] != '.' || p[1] != '*') return false;
  for (p += 1; *p == '*'; ++p) {
  }
  return *p == '\0';
}

// Glob match of name against pattern, case folded; '*' backtracks to its latest position.
bool Matches(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      starName = name;
    } else if (*pattern != '\0' &&
               (*pattern == '?' || vq::FoldNameCase(static_cast<unsigned char>(*pattern)) ==
                                       vq::FoldNameCase(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // "name.*" matches "name" as well.
  return *pattern == '\0' || IsExtensionWildcard(pattern);
}

bool NameBefore(const FoundEntry& a, const FoundEntry& b) {
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = vq::FoldNameCase(static_cast<unsigned char>(a.name[i]));
    unsigned char y = vq::FoldNameCase(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

FILETIME FileTimeOf(const struct timespec& t) {
  // 100-ns intervals from 1601-01-01 to 1970-01-01.
  constexpr int64_t kUnixEpoch = vq::kDays1601To1970 * vq::kMsPerDay * vq::kTicksPerMs;
  int64_t ticks = kUnixEpoch + static_cast<int64_t>(t.tv_sec) * 1000 * vq::kTicksPerMs + t.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

// The file system keeps no creation time that POSIX reports: the status-change time stands in.
void Fill(const FoundEntry& entry, LPWIN32_FIND_DATAW found) {
  memset(found, 0, sizeof *found);
  found->dwFileAttributes = vq::AttributesOf(entry.st.st_mode);
  found->ftCreationTime = FileTimeOf(entry.st.st_ctim);
  found->ftLastAccessTime = FileTimeOf(entry.st.st_atim);
  found->ftLastWriteTime = FileTimeOf(entry.st.st_mtim);
  if (!S_ISDIR(entry.st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(entry.st.st_size);
    found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    found->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  size_t i = 0;
  for (; i < entry.name.size() && i + 1 < MAX_PATH; ++i) {
    found->cFileName[i] = static_cast<unsigned char>(entry.name[i]);
  }
  found->cFileName[i] = 0;
}

// Splits pattern into the host folder to read and the name pattern. False with the last
// error set when the folder part cannot be mapped.
bool SplitPattern(const char* pattern, char (&folder)[vq::kMaxHostPath], std::string& name, bool& deviceRoot) {
  bool device = pattern[0] == '\\';
  const char* cut = nullptr;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '/' || (device && *p == '\\')) cut = p;
  }
  deviceRoot = false;
  if (cut == nullptr) {
    name = pattern;
    strcpy(folder, ".");
    return true;
  }
  name = cut + 1;
  std::string folderText(pattern, static_cast<size_t>(cut - pattern) + 1);
  if (VQMapPath(folderText.c_str(), folder, sizeof folder) < 0) return false;
  deviceRoot = device && vq::IsDeviceRoot(folder);
  return true;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  char narrow[vq::kMaxHostPath];
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (vq::NarrowPlatformText(pattern, narrow, sizeof narrow) < 0) return INVALID_HANDLE_VALUE;
  if (narrow[0] == '\\' && strlen(narrow) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  char folder[vq::kMaxHostPath];
  std::string name;
  bool deviceRoot = false;
  if (!SplitPattern(narrow, folder, name, deviceRoot)) return INVALID_HANDLE_VALUE;

  DIR* dir = vq::sys::OpenDirectory(folder);
  if (dir == nullptr) {
    int err = errno;
    // The folder is missing, or is a file: the path is not found.
    SetLastError(err == ENOENT || err == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : vq::Win32FromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundEntry> entries;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  const size_t folderLength = path.size();
  while (dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    if (deviceRoot && strcmp(n, vq::kStateFolderName) == 0) continue;
    if (name.empty() || !Matches(name.c_str(), n)) continue;
    FoundEntry entry;
    entry.name = n;
    path.resize(folderLength);
    path += n;
    // An entry that went away since the folder was read is not reported; a link that leads
    // nowhere is reported as itself.
    if (vq::sys::Stat(path.c_str(), &entry.st) != 0 && vq::sys::Lstat(path.c_str(), &entry.st) != 0) continue;
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(entries.begin(), entries.end(), NameBefore);
  auto search = std::make_shared<CFileSearch>(std::move(entries));
  const FoundEntry* first = search->Next();
  HANDLE handle = vq::AddHandle(vq::HandleType::kFind, search);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  Fill(*first, found);
  return handle;
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW found) {
  auto object = vq::Lookup<CFileSearch>(search, vq::HandleType::kFind);
  if (object == nullptr) return FALSE;
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const FoundEntry* entry = object->Next();
  if (entry == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(*entry, found);
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  if (vq::LookupHandle(search, vq::HandleType::kFind) == nullptr) return FALSE;
  return vq::RemoveHandle(search) ? TRUE : FALSE;
}
