// Opening a file confined to the device root: every component of the path, ".." and symbolic
// links included, resolves beneath the root, as if the root were "/".
#pragma once

#include <sys/types.h>

namespace vq {

// Opens a device path (or, inside the board, any path) confined to the device root. flags as
// open(2) takes them (O_PATH allowed); returns a descriptor, or -1 with errno set.
int OpenInRoot(const char* path, int flags, mode_t mode = 0);

}  // namespace vq
