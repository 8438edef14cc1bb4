// Internal: C streams whose transfers go through the system-call table.
#pragma once

#include <cstdio>

namespace vq {

// A stream over the open descriptor fd with the C library mode streamMode ("r", "r+", "w",
// "w+", "a" or "a+"; the descriptor's own flags decide truncation and appending). The stream
// owns the descriptor from then on: fclose closes it. Null with errno set on failure, the
// descriptor still open and the caller's.
FILE* OpenDescriptorStream(int fd, const char* streamMode);

}  // namespace vq
