// Files and folders by device path: delete, rename, attributes, make and remove folders.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "files/HostPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/files.h"

namespace vq {

bool IsDeviceRoot(const char* host) {
  struct stat a, b;
  return sys::LookupStat(host, &a) == 0 && sys::LookupStat(VQDeviceRoot(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace vq

namespace {

using vq::kMaxHostPath;
using vq::MapHostPath;

BOOL FailErrno(int err, const char* host) {
  vq::SetErrorFromErrnoForPath(err, host);
  return FALSE;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR path) {
  char host[kMaxHostPath];
  if (!MapHostPath(path, host)) return FALSE;
  struct stat st;
  if (vq::sys::Lstat(host, &st) != 0) return FailErrno(errno, host);
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (vq::sys::Unlink(host) != 0) return FailErrno(errno, host);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  char hostFrom[kMaxHostPath], hostTo[kMaxHostPath];
  if (!MapHostPath(from, hostFrom) || !MapHostPath(to, hostTo)) return FALSE;
  struct stat st;
  if (vq::sys::Lstat(hostFrom, &st) != 0) return FailErrno(errno, hostFrom);
  if (vq::IsDeviceRoot(hostFrom)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // No replacing: the check and the rename are one step where the file system allows it.
  if (vq::sys::RenameNoReplace(hostFrom, hostTo) == 0) return TRUE;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (vq::sys::Lstat(hostTo, &st) == 0) err = EEXIST;
    else if (vq::sys::Rename(hostFrom, hostTo) == 0) return TRUE;
    else err = errno;
  }
  if (err == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // the source exists: the target's folder is missing
    return FALSE;
  }
  return FailErrno(err, hostTo);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  char host[kMaxHostPath];
  if (!MapHostPath(path, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (vq::sys::Stat(host, &st) != 0) {
    vq::SetErrorFromErrnoForPath(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return vq::AttributesOf(st.st_mode);
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*securityAttributes*/) {
  char host[kMaxHostPath];
  if (!MapHostPath(path, host)) return FALSE;
  if (vq::sys::Mkdir(host, 0777) != 0) return FailErrno(errno, host);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  char host[kMaxHostPath];
  if (!MapHostPath(path, host)) return FALSE;
  if (vq::IsDeviceRoot(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (vq::sys::Rmdir(host) != 0) {
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      if (vq::sys::Lstat(host, &st) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
      }
    }
    if (err == EEXIST) err = ENOTEMPTY;
    return FailErrno(err, host);
  }
  return TRUE;
}
