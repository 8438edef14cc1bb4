// C streams on device paths. Every descriptor is opened close-on-exec, whether or not the
// mode asks for it with 'N', so that no child process inherits one by accident.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/Win32Error.h"
#include "vq/devpath.h"

namespace {

constexpr size_t kMaxNativePath = 4096;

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
  char host[kMaxNativePath];
  if (VQMapPath(path, host, sizeof host) < 0) return nullptr;
  int fd = open(host, flags, 0666);
  if (fd < 0) {
    vq::SetErrorFromErrnoForPath(errno, host);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  FILE* stream = fdopen(fd, streamMode);
  if (stream == nullptr) {
    int err = errno;
    close(fd);
    vq::SetErrorFromErrno(err);
    return nullptr;
  }
  return stream;
}
