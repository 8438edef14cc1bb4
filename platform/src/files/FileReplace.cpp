// The replacing rename: a new file takes an old one's place in one step. Both paths are
// resolved beneath the device root (files/RootPath.h); a link at either end is moved or
// replaced itself, never what it leads to.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "files/HostPath.h"
#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/files.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if ((flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING)) != 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return MoveFileW(from, to);

  vq::CRootPath source, target;
  if (!source.ResolveW(from, 0)) return FALSE;
  struct stat sourceStat, targetStat;
  if (vq::sys::FstatAt(source.Folder(), source.Name(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0) {
    source.SetErrorFor(errno);
    return FALSE;
  }
  if (vq::IsDeviceRoot(source)) return Fail(ERROR_ACCESS_DENIED);
  if (!target.ResolveW(to, 0)) return FALSE;
  // rename() would put a folder over an empty folder: only files are replaced.
  if (S_ISDIR(sourceStat.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (vq::sys::FstatAt(target.Folder(), target.Name(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(targetStat.st_mode)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (vq::sys::RenameAt(source.Folder(), source.Name(), target.Folder(), target.Name()) == 0) return TRUE;
  int err = errno;
  // The source exists: a missing name is the target's folder.
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  // A folder came into the target's place meanwhile.
  if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) return Fail(ERROR_ACCESS_DENIED);
  target.SetErrorFor(err);
  return FALSE;
}
