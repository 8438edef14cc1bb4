// Internal: the one place where a POSIX errno value becomes a Win32 error code.
#pragma once

#include "vq/errors.h"

namespace vq {

// The Win32 code for errno value err (ERROR_GEN_FAILURE for anything without a closer match).
DWORD Win32FromErrno(int err);
// SetLastError(Win32FromErrno(err)).
void SetErrorFromErrno(int err);
// Sets the last error from errno for a call that failed on path: ENOENT becomes
// ERROR_PATH_NOT_FOUND when the folder holding path is missing, ERROR_FILE_NOT_FOUND otherwise,
// as the platform tells the two apart.
void SetErrorFromErrnoForPath(int err, const char* hostPath);

}  // namespace vq
