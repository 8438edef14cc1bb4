// The replacing rename: a new file takes an old one's place in one step.
#include <cerrno>
#include <sys/stat.h>

#include "files/HostPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/files.h"

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if ((flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return MoveFileW(from, to);

  char hostFrom[vq::kMaxHostPath], hostTo[vq::kMaxHostPath];
  if (!vq::MapHostPath(from, hostFrom) || !vq::MapHostPath(to, hostTo)) return FALSE;
  struct stat source, target;
  if (vq::sys::Lstat(hostFrom, &source) != 0) {
    vq::SetErrorFromErrnoForPath(errno, hostFrom);
    return FALSE;
  }
  if (vq::IsDeviceRoot(hostFrom)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // rename() would put a folder over an empty folder: only files are replaced.
  if (vq::sys::Lstat(hostTo, &target) == 0 && (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (vq::sys::Rename(hostFrom, hostTo) == 0) return TRUE;
  int err = errno;
  if (err == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // the source exists: the target's folder is missing
    return FALSE;
  }
  if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) {
    SetLastError(ERROR_ACCESS_DENIED);  // a folder came into the target's place meanwhile
    return FALSE;
  }
  vq::SetErrorFromErrnoForPath(err, hostTo);
  return FALSE;
}
