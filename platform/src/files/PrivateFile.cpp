// Creation of a file that only its owner may read or write, for files that hold secrets
// (the exported configuration carries attendant and card passwords that the import needs).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"

BOOL VQCreatePrivateFile(const char* path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // O_EXCL never follows a link as the last component: one there is a name taken.
  vq::CRootPath resolved;
  int fd = vq::OpenResolved(resolved, path, 0, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return FALSE;
  vq::sys::Close(fd);  // nothing was written: the file is made whatever close reports
  return TRUE;
}

BOOL VQCreatePrivateProgram(const char* path, const void* bytes, size_t size) {
  if (path == nullptr || (bytes == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  vq::CRootPath resolved;
  int fd = vq::OpenResolved(resolved, path, 0, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return FALSE;
  const char* at = static_cast<const char*>(bytes);
  size_t left = size;
  int err = 0;
  while (left > 0) {
    const ssize_t n = vq::sys::Write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  if (vq::sys::Close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    vq::sys::UnlinkAt(resolved.Folder(), resolved.Name());
    resolved.SetErrorFor(err);
    return FALSE;
  }
  return TRUE;
}
