// C streams on device paths. Every descriptor is opened close-on-exec, whether or not the
// mode asks for it with 'N', so that no child process inherits one by accident.
//
// A stream is a C library stream over our own read, write, seek and close functions
// (fopencookie), so that every transfer of the stream goes through the system-call table and
// a planned fault reaches the stream's caller as a failing fwrite, fflush, fgets or fclose.
// fileno() still names the descriptor beneath (see AttachDescriptor), so that callers may
// truncate, sync or inspect it as with any stream.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/RootPath.h"
#include "files/StreamCookie.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"
namespace {

// Parses mode: one of r, w, a, then any of '+', 'b', 'N', each at most once.
bool ParseMode(const char* mode, int& flags, const char*& streamMode) {
  if (mode == nullptr) return false;
  bool plus = false, binary = false, noInherit = false;
  for (const char* p = mode + 1; *mode != '\0' && *p != '\0'; ++p) {
    bool* seen = *p == '+' ? &plus : *p == 'b' ? &binary : *p == 'N' ? &noInherit : nullptr;
    if (seen == nullptr || *seen) return false;
    *seen = true;
  }
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      streamMode = plus ? "r+" : "r";
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      streamMode = plus ? "w+" : "w";
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      streamMode = plus ? "a+" : "a";
      break;
    default:
      return false;
  }
  flags |= O_CLOEXEC;
  return true;
}

}  // namespace

FILE* VQOpenStream(const char* path, const char* mode) {
  int flags = 0;
  const char* streamMode = nullptr;
  if (path == nullptr || !ParseMode(mode, flags, streamMode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  vq::CRootPath resolved;
  int fd = vq::OpenResolved(resolved, path, vq::CRootPath::kFollowLast, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (vq::sys::Fstat(fd, &st) != 0) {
    int err = errno;
    vq::sys::Close(fd);
    vq::SetErrorFromErrno(err);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    vq::sys::Close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // An appending stream that cannot read starts at the end, as fdopen places it, so that
  // ftell tells the file's size before the first write.
  if (mode[0] == 'a' && streamMode[1] != '+' && vq::sys::Lseek(fd, 0, SEEK_END) < 0) {
    int err = errno;
    vq::sys::Close(fd);
    vq::SetErrorFromErrno(err);
    return nullptr;
  }
  FILE* stream = vq::OpenDescriptorStream(fd, streamMode, &st);
  if (stream == nullptr) {
    int err = errno;
    vq::sys::Close(fd);
    vq::SetErrorFromErrno(err);
    return nullptr;
  }
  return stream;
}
