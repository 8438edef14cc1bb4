// Internal: the host's path size, the device-root check and the attributes of a file mode.
#pragma once

#include <cstddef>
#include <sys/stat.h>

#include "vq/devpath.h"
#include "vq/files.h"

namespace vq {

constexpr size_t kMaxHostPath = 4096;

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
