// Truncation of a file under an open C stream: flush what the stream holds, then cut the
// descriptor beneath it.
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"

BOOL VQTruncateStream(FILE* stream, long length) {
  if (stream == nullptr || length < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fflush(stream) != 0) {
    vq::SetErrorFromErrno(errno);
    return FALSE;
  }
  int fd = fileno(stream);
  if (fd < 0 || vq::sys::Ftruncate(fd, static_cast<off_t>(length)) != 0) {
    vq::SetErrorFromErrno(fd < 0 ? EBADF : errno);
    return FALSE;
  }
  return TRUE;
}
