// File identity from stat(2): device, inode, size, ctime and mtime with their nanoseconds.
#include "vq/fileid.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"

namespace {

constexpr size_t kMaxNativePath = 4096;

BOOL FromStat(const struct stat& st, VQFileIdentity* out) {
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  out->device = static_cast<uint64_t>(st.st_dev);
  out->file = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<int64_t>(st.st_size);
  out->changeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  out->changeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  out->modifySeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  out->modifyNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return TRUE;
}

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

}  // namespace

BOOL VQGetFileIdentity(const char* path, VQFileIdentity* out) {
  if (path == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[kMaxNativePath];
  if (VQMapPath(path, host, sizeof host) < 0) return FALSE;
  struct stat st;
  if (vq::sys::Stat(host, &st) != 0) {
    vq::SetErrorFromErrnoForPath(errno, host);
    return FALSE;
  }
  return FromStat(st, out);
}

BOOL VQGetStreamIdentity(FILE* stream, VQFileIdentity* out) {
  if (stream == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  int fd = fileno(stream);
  if (fd < 0 || fstat(fd, &st) != 0) {
    vq::SetErrorFromErrno(fd < 0 ? EBADF : errno);
    return FALSE;
  }
  return FromStat(st, out);
}

BOOL VQSameFileIdentity(const VQFileIdentity* a, const VQFileIdentity* b) {
  if (a == nullptr || b == nullptr) return FALSE;
  return a->device == b->device && a->file == b->file && a->size == b->size &&
         a->changeSeconds == b->changeSeconds && a->changeNanoseconds == b->changeNanoseconds &&
         a->modifySeconds == b->modifySeconds && a->modifyNanoseconds == b->modifyNanoseconds;
}

BOOL VQFileIdentitySettled(const VQFileIdentity* id) {
  if (id == nullptr) return FALSE;
  // File time stamps come from the real clock, never from the platform's driven one.
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return FALSE;
  // Sub-second stamps tick with the kernel's coarse clock (at most 10 ms); stamps without any
  // nanoseconds come from a file system that keeps whole or even seconds.
  bool fine = id->changeNanoseconds != 0 || id->modifyNanoseconds != 0;
  int64_t margin = fine ? 100000000 : 3000000000;
  int64_t limit = Nanoseconds(now.tv_sec, now.tv_nsec) - margin;
  return Nanoseconds(id->changeSeconds, id->changeNanoseconds) < limit &&
         Nanoseconds(id->modifySeconds, id->modifyNanoseconds) < limit;
}
