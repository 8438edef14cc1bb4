// File search: FindFirstFileW, FindNextFileW, FindClose.
//
// The pattern's folder part (everything up to its last separator) is resolved like any device
// or native path (beneath the device root for a device path, links included); its last component is matched against the folder's entries without regard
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
#include "files/RootPath.h"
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

// Splits pattern into its folder part (up to and with its last separator) and the name
// pattern, and resolves the folder. False with the last error set when the folder cannot be
// resolved.
bool SplitPattern(const char* pattern, std::string& folderText, std::string& name, vq::CRootPath& folder) {
  bool confined = vq::IsConfinedPath(pattern);
  const char* cut = nullptr;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '/' || (confined && *p == '\\')) cut = p;
  }
  if (cut == nullptr) {
    name = pattern;
    folderText = confined ? "\\" : ".";
  } else {
    name = cut + 1;
    folderText.assign(pattern, static_cast<size_t>(cut - pattern) + 1);
  }
  return folder.Resolve(folderText.c_str(), vq::CRootPath::kFollowLast);
}

// The status of entry n of the folder open as dir: of what a link leads to, and for a device
// path only beneath the root; a link that leads nowhere is reported as itself. False when the
// entry went away since the folder was read.
bool EntryStatus(DIR* dir, const std::string& folderText, bool confined, const char* n, struct stat& st) {
  if (!confined) {
    return vq::sys::FstatAt(dirfd(dir), n, &st, 0) == 0 || vq::sys::FstatAt(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (vq::sys::FstatAt(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  DWORD error = GetLastError();
  vq::CRootPath target;
  std::string path = folderText + n;
  struct stat followed;
  if (target.Resolve(path.c_str(), vq::CRootPath::kFollowLast) &&
      vq::sys::FstatAt(target.Folder(), target.Name(), &followed, AT_SYMLINK_NOFOLLOW) == 0) {
    st = followed;
  }
  SetLastError(error);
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
  std::string folderText, name;
  vq::CRootPath folder;
  if (!SplitPattern(narrow, folderText, name, folder)) return INVALID_HANDLE_VALUE;
  const bool deviceRoot = folder.Confined() && folder.IsRoot();

  DIR* dir = vq::sys::OpenDirectoryAt(folder.Folder(), folder.Name(), folder.OpenFlags());
  if (dir == nullptr) {
    int err = errno;
    // The folder is missing, or is a file: the path is not found.
    SetLastError(err == ENOENT || err == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : vq::Win32FromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundEntry> entries;
  // A folder that cannot be read to its end fails the search: a listing cut short would pass
  // for the whole.
  int readError = 0;
  for (;;) {
    errno = 0;
    dirent* e = vq::sys::ReadDirectory(dir);
    if (e == nullptr) {
      readError = errno;
      break;
    }
    const char* n = e->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    if (deviceRoot && strcmp(n, vq::kStateFolderName) == 0) continue;
    // A backslash is a separator of device paths: a host name holding one is no name on the
    // board, and joined to its folder it would name another file.
    if (folder.Confined() && strchr(n, '\\') != nullptr) continue;
    if (name.empty() || !Matches(name.c_str(), n)) continue;
    FoundEntry entry;
    entry.name = n;
    if (!EntryStatus(dir, folderText, folder.Confined(), n, entry.st)) continue;
    entries.push_back(std::move(entry));
  }
  vq::sys::CloseDirectory(dir);
  if (readError != 0) {
    SetLastError(vq::Win32FromErrno(readError));
    return INVALID_HANDLE_VALUE;
  }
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
