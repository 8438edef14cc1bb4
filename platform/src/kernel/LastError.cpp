// Per-thread last error and the errno translation.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "sys/Syscalls.h"
#include "sys/Win32Error.h"

namespace {
// Starts at ERROR_SUCCESS in each thread, so a failure in one thread does not disturb the code
// another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError(void) { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

namespace vq {

DWORD Win32FromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT alone cannot tell a missing file from a missing folder; SetErrorFromErrnoForPath
    // makes that distinction.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EAGAIN: return ERROR_NO_DATA;
    case ELOOP: return ERROR_INVALID_NAME;
    case E2BIG:
    case EOVERFLOW:
    case EFBIG: return ERROR_INVALID_PARAMETER;
    // An errno without its own case still gives a nonzero code, so a failure is not reported as
    // ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

void SetErrorFromErrno(int err) { SetLastError(Win32FromErrno(err)); }

void SetErrorFromErrnoForPath(int err, const char* hostPath) {
  if (err == ENOENT && hostPath != nullptr) {
    // Find the folder part; a missing folder is a missing path.
    const char* slash = strrchr(hostPath, '/');
    // With no slash, or only the leading one, there is no folder part to check and the file itself
    // counts as missing.
    if (slash != nullptr && slash != hostPath) {
      char parent[4096];
      size_t n = static_cast<size_t>(slash - hostPath);
      // For "/a/b/c.txt" n is 4 and parent becomes "/a/b". The strict comparison leaves room for
      // the terminator; a longer folder part skips the check and ends as ERROR_FILE_NOT_FOUND.
      if (n < sizeof parent) {
        memcpy(parent, hostPath, n);
        parent[n] = '\0';
        struct stat st;
        // A parent that cannot be examined, or is not a directory, counts as a missing path.
        if (sys::LookupStat(parent, &st) != 0 || !S_ISDIR(st.st_mode)) {
          SetLastError(ERROR_PATH_NOT_FOUND);
          return;
        }
      }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return;
  }
  SetErrorFromErrno(err);
}

}  // namespace vq
