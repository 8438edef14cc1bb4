// Internal: C streams whose transfers go through the system-call table.
#pragma once

#include <cstdio>
#include <sys/stat.h>

namespace vq {

// A stream over the open descriptor fd with the C library mode streamMode ("r", "r+", "w",
// "w+", "a" or "a+"; the descriptor's own flags decide truncation and appending). The stream
// owns the descriptor from then on: fclose closes it. Null with errno set on failure, the
// descriptor still open and the caller's. With identity (the descriptor's status) the file
// counts as open (files/OpenFiles.h) until the stream is closed.
FILE* OpenDescriptorStream(int fd, const char* streamMode, const struct stat* identity = nullptr);

}  // namespace vq
