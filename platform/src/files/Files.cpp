// Files and folders by device path: delete, rename, attributes, make and remove folders. Each
// path is resolved beneath the device root (files/RootPath.h) and the call acts on the
// resolved folder and name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "files/HostPath.h"
#include "files/OpenFiles.h"
#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/files.h"
#include "vq/devpath.h"

namespace vq {

bool IsDeviceRoot(const char* host) {
  struct stat a, b;
  return sys::LookupStat(host, &a) == 0 && sys::LookupStat(VQDeviceRoot(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool IsDeviceRoot(const CRootPath& path) {
  return path.Confined() ? path.IsRoot() : IsDeviceRoot(path.Name());
}

}  // namespace vq

namespace {

using vq::CRootPath;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(int err, const CRootPath& path) {
  path.SetErrorFor(err);
  return FALSE;
}

}  // namespace

// As on the board: a folder, a file that this process holds open and a read-only file are
// not deleted. A link is deleted itself, never what it leads to.
BOOL DeleteFileW(LPCWSTR path) {
  CRootPath resolved;
  if (!resolved.ResolveW(path, 0)) return FALSE;
  struct stat st;
  if (vq::sys::FstatAt(resolved.Folder(), resolved.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailErrno(errno, resolved);
  }
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode)) {
    if (vq::IsFileOpen(st.st_dev, st.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
    if ((st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  }
  if (vq::sys::UnlinkAt(resolved.Folder(), resolved.Name()) != 0) return FailErrno(errno, resolved);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  CRootPath source, target;
  if (!source.ResolveW(from, 0)) return FALSE;
  struct stat st;
  if (vq::sys::FstatAt(source.Folder(), source.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailErrno(errno, source);
  }
  if (vq::IsDeviceRoot(source)) return Fail(ERROR_ACCESS_DENIED);
  if (!target.ResolveW(to, 0)) return FALSE;
  // No replacing: the check and the rename are one step where the file system allows it.
  if (vq::sys::RenameAtNoReplace(source.Folder(), source.Name(), target.Folder(), target.Name()) == 0) return TRUE;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (vq::sys::FstatAt(target.Folder(), target.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0) err = EEXIST;
    else if (vq::sys::RenameAt(source.Folder(), source.Name(), target.Folder(), target.Name()) == 0) return TRUE;
    else err = errno;
  }
  // The source exists: a missing name is the target's folder.
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return FailErrno(err, target);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  CRootPath resolved;
  if (!resolved.ResolveW(path, CRootPath::kFollowLast)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (vq::sys::FstatAt(resolved.Folder(), resolved.Name(), &st, resolved.StatFlags()) != 0) {
    resolved.SetErrorFor(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return vq::AttributesOf(st.st_mode);
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*securityAttributes*/) {
  CRootPath resolved;
  if (!resolved.ResolveW(path, 0)) return FALSE;
  if (vq::sys::MkdirAt(resolved.Folder(), resolved.Name(), 0777) != 0) return FailErrno(errno, resolved);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  CRootPath resolved;
  if (!resolved.ResolveW(path, 0)) return FALSE;
  if (vq::IsDeviceRoot(resolved)) return Fail(ERROR_ACCESS_DENIED);
  if (vq::sys::RmdirAt(resolved.Folder(), resolved.Name()) != 0) {
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st;
      if (vq::sys::FstatAt(resolved.Folder(), resolved.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return Fail(ERROR_DIRECTORY);
      }
    }
    if (err == EEXIST) err = ENOTEMPTY;
    return FailErrno(err, resolved);
  }
  return TRUE;
}
