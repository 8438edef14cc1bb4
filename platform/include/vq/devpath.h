// Device paths. A path that begins with a backslash names the board's file system, which
// lives under the device root: the folder named by the environment variable VQ_ROOT.
// Backslashes become '/', and each component that does not exist with its exact name is
// matched without regard to letter case. Any other path is a native path, used as it is.
#pragma once

#include <cstdio>

#include "vq/types.h"

// Maps path into out (outSize bytes). Returns the length written, or -1 when the result does
// not fit or the path is null (last error ERROR_FILENAME_EXCED_RANGE / ERROR_INVALID_PARAMETER).
VQAPI int VQMapPath(const char* path, char* out, size_t outSize);
VQAPI int VQMapPathW(LPCWSTR path, char* out, size_t outSize);
// The device root in use (VQ_ROOT, or the documented default).
VQAPI const char* VQDeviceRoot(void);

// Opens a C stream on a device or native path. Mode letters as the C library takes them,
// plus 'N': the handle is not inherited by child processes. Accepted: "r", "rb", "r+", "r+b",
// "w", "wb", "w+", "a", "a+", with an optional 'N' anywhere after the first letter.
// Null with last error set on failure.
VQAPI FILE* VQOpenStream(const char* path, const char* mode);
