// Internal: the host path of a wide device or native path, in a buffer of the host's size.
#pragma once

#include <cstddef>
#include <sys/stat.h>

#include "vq/devpath.h"
#include "vq/files.h"

namespace vq {

constexpr size_t kMaxHostPath = 4096;

// False with the last error set (see VQMapPathW) when path cannot be mapped.
inline bool MapHostPath(LPCWSTR path, char (&host)[kMaxHostPath]) { return VQMapPathW(path, host, sizeof host) >= 0; }

class CRootPath;

// True when host names the device root itself, which is never deleted, moved or removed.
bool IsDeviceRoot(const char* host);
// The same for a resolved path: a device path that resolved to the root, or a native path
// that names it.
bool IsDeviceRoot(const CRootPath& path);

// The platform's attributes of a file of this mode: FILE_ATTRIBUTE_DIRECTORY and/or
// FILE_ATTRIBUTE_READONLY (no owner write permission), else FILE_ATTRIBUTE_NORMAL.
inline DWORD AttributesOf(mode_t mode) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace vq
