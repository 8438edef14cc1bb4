// File identity from stat(2): device, inode, size, ctime and mtime with their nanoseconds.
#include "vq/fileid.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"

namespace {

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
  out->distinctStamps = FALSE;
  return TRUE;
}

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

// Linux 6.13 and later stamp a change that follows a look at an inode's times (a stat) with
// the fine clock, so that the look and the change never show the same times, on the file
// systems that take part. A look always comes first here: the identity itself is one.
bool KernelHasMultigrainStamps() {
  static const bool yes = [] {
    utsname name{};
    int major = 0, minor = 0;
    if (vq::sys::Uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 6 || (major == 6 && minor >= 13);
  }();
  return yes;
}

bool MultigrainFileSystem(int fd) {
  struct statfs fs;
  if (vq::sys::Fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
      return true;
    default:
      return false;
  }
}

}  // namespace

BOOL VQGetFileIdentity(const char* path, VQFileIdentity* out) {
  if (path == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  vq::CRootPath resolved;
  if (!resolved.Resolve(path, vq::CRootPath::kFollowLast)) return FALSE;
  struct stat st;
  if (vq::sys::FstatAt(resolved.Folder(), resolved.Name(), &st, resolved.StatFlags()) != 0) {
    resolved.SetErrorFor(errno);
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
  if (fd < 0 || vq::sys::Fstat(fd, &st) != 0) {
    vq::SetErrorFromErrno(fd < 0 ? EBADF : errno);
    return FALSE;
  }
  if (!FromStat(st, out)) return FALSE;
  out->distinctStamps = KernelHasMultigrainStamps() && MultigrainFileSystem(fd) ? TRUE : FALSE;
  return TRUE;
}

BOOL VQSameFileIdentity(const VQFileIdentity* a, const VQFileIdentity* b) {
  if (a == nullptr || b == nullptr) return FALSE;
  return a->device == b->device && a->file == b->file && a->size == b->size &&
         a->changeSeconds == b->changeSeconds && a->changeNanoseconds == b->changeNanoseconds &&
         a->modifySeconds == b->modifySeconds && a->modifyNanoseconds == b->modifyNanoseconds;
}

BOOL VQFileIdentitySettled(const VQFileIdentity* id) {
  if (id == nullptr) return FALSE;
  if (id->distinctStamps) return TRUE;
  // File time stamps come from the real clock, never from the platform's driven one.
  timespec now{};
  if (vq::sys::ClockGetTime(CLOCK_REALTIME, &now) != 0) return FALSE;
  // Sub-second stamps tick with the kernel's coarse clock (at most 10 ms); stamps without any
  // nanoseconds come from a file system that keeps whole or even seconds.
  bool fine = id->changeNanoseconds != 0 || id->modifyNanoseconds != 0;
  int64_t margin = fine ? 100000000 : 3000000000;
  int64_t limit = Nanoseconds(now.tv_sec, now.tv_nsec) - margin;
  return Nanoseconds(id->changeSeconds, id->changeNanoseconds) < limit &&
         Nanoseconds(id->modifySeconds, id->modifyNanoseconds) < limit;
}
