// Files and folders by device path.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/Win32Error.h"
#include "vq/devpath.h"
#include "vq/files.h"

namespace {

constexpr size_t kMaxNativePath = 4096;

bool Map(LPCWSTR path, char (&host)[kMaxNativePath]) { return VQMapPathW(path, host, sizeof host) >= 0; }

// The device root itself is never deleted, moved or removed.
bool IsDeviceRoot(const char* host) {
  struct stat a, b;
  return stat(host, &a) == 0 && stat(VQDeviceRoot(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

BOOL FailErrno(int err, const char* host) {
  vq::SetErrorFromErrnoForPath(err, host);
  return FALSE;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR path) {
  char host[kMaxNativePath];
  if (!Map(path, host)) return FALSE;
  struct stat st;
  if (lstat(host, &st) != 0) return FailErrno(errno, host);
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host) != 0) return FailErrno(errno, host);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  char hostFrom[kMaxNativePath], hostTo[kMaxNativePath];
  if (!Map(from, hostFrom) || !Map(to, hostTo)) return FALSE;
  struct stat st;
  if (lstat(hostFrom, &st) != 0) return FailErrno(errno, hostFrom);
  if (IsDeviceRoot(hostFrom)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // No replacing: the check and the rename are one step where the file system allows it.
  if (renameat2(AT_FDCWD, hostFrom, AT_FDCWD, hostTo, RENAME_NOREPLACE) == 0) return TRUE;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (lstat(hostTo, &st) == 0) err = EEXIST;
    else if (rename(hostFrom, hostTo) == 0) return TRUE;
    else err = errno;
  }
  if (err == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // the source exists: the target's folder is missing
    return FALSE;
  }
  return FailErrno(err, hostTo);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  char host[kMaxNativePath];
  if (!Map(path, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(host, &st) != 0) {
    vq::SetErrorFromErrnoForPath(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*securityAttributes*/) {
  char host[kMaxNativePath];
  if (!Map(path, host)) return FALSE;
  if (mkdir(host, 0777) != 0) return FailErrno(errno, host);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  char host[kMaxNativePath];
  if (!Map(path, host)) return FALSE;
  if (IsDeviceRoot(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (rmdir(host) != 0) {
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      if (lstat(host, &st) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
      }
    }
    if (err == EEXIST) err = ENOTEMPTY;
    return FailErrno(err, host);
  }
  return TRUE;
}
