// CopyFileW: the bytes go into a new file beside the target, which then takes the target's
// name in one rename. A copy that fails part way (disk full, a read error) removes its new
// file and leaves the target as it was, so there is never a half-written target; the target
// is complete and synced before it appears under its name.
//
// As on the platform: the copy keeps the source's permissions (a read-only file gives a
// read-only copy); a read-only target is not replaced (ERROR_ACCESS_DENIED); a file copied
// onto itself is refused (ERROR_SHARING_VIOLATION); a folder at either end is refused
// (ERROR_ACCESS_DENIED); with failIfExists an existing target gives ERROR_FILE_EXISTS.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/HostPath.h"
#include "files/PathText.h"
#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/files.h"

namespace {

std::atomic<unsigned> g_copySerial{0};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Creates the new file beside target: ".vqcopy-<pid>-<n>" in the target's folder. fd, or -1
// with errno.
int CreateBeside(const vq::CRootPath& target, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[64];
    snprintf(leaf, sizeof leaf, ".vqcopy-%ld-%u", static_cast<long>(getpid()), g_copySerial.fetch_add(1));
    name = leaf;
    int fd = vq::sys::OpenAt(target.Folder(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Copies everything from in to out; false with errno set.
bool CopyBytes(int in, int out) {
  char buffer[16384];
  for (;;) {
    ssize_t n = vq::sys::Read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t w = vq::sys::Write(out, buffer + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      if (w == 0) {
        errno = ENOSPC;
        return false;
      }
      done += static_cast<size_t>(w);
    }
  }
}

// Gives the new file the target's name; false with the last error set.
bool Publish(const char* temporary, const vq::CRootPath& target, bool failIfExists) {
  const int folder = target.Folder();
  if (!failIfExists) {
    if (vq::sys::RenameAt(folder, temporary, folder, target.Name()) == 0) return true;
  } else {
    if (vq::sys::RenameAtNoReplace(folder, temporary, folder, target.Name()) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
      struct stat st;
      if (vq::sys::FstatAt(folder, target.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
      else if (vq::sys::RenameAt(folder, temporary, folder, target.Name()) == 0) return true;
    }
  }
  SetLastError(errno == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : vq::Win32FromErrno(errno));
  return false;
}

// With source open: checks the target and makes the copy.
BOOL CopyOpenSource(int source, const struct stat& from, LPCWSTR targetPath, bool failIfExists) {
  // A link as the target is followed (beneath the root for a device path): the copy lands
  // where it leads.
  vq::CRootPath target;
  if (!target.ResolveW(targetPath, vq::CRootPath::kFollowLast)) return FALSE;
  if (target.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
  struct stat to;
  if (vq::sys::FstatAt(target.Folder(), target.Name(), &to, target.StatFlags()) == 0) {
    if (S_ISDIR(to.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if ((to.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISLNK(to.st_mode)) return Fail(ERROR_ACCESS_DENIED);  // swapped in since: not replaced
  } else if (errno != ENOENT) {
    target.SetErrorFor(errno);
    return FALSE;
  }

  std::string temporary;
  int out = CreateBeside(target, from.st_mode & 0777, temporary);
  if (out < 0) {
    target.SetErrorFor(errno);
    return FALSE;
  }
  bool ok = CopyBytes(source, out) && vq::sys::Fsync(out) == 0;
  int err = errno;
  if (vq::sys::Close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    vq::sys::UnlinkAt(target.Folder(), temporary.c_str());
    vq::SetErrorFromErrno(err);
    return FALSE;
  }
  if (!Publish(temporary.c_str(), target, failIfExists)) {
    DWORD error = GetLastError();
    vq::sys::UnlinkAt(target.Folder(), temporary.c_str());
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  char narrow[vq::kMaxHostPath];
  if (vq::NarrowPlatformText(from, narrow, sizeof narrow) < 0) return FALSE;
  vq::CRootPath resolved;
  int source = vq::OpenResolved(resolved, narrow, vq::CRootPath::kFollowLast, O_RDONLY | O_CLOEXEC, 0);
  if (source < 0) return FALSE;
  struct stat st;
  BOOL result;
  if (vq::sys::Fstat(source, &st) != 0) {
    vq::SetErrorFromErrno(errno);
    result = FALSE;
  } else if (S_ISDIR(st.st_mode)) {
    result = Fail(ERROR_ACCESS_DENIED);
  } else {
    result = CopyOpenSource(source, st, to, failIfExists != 0);
  }
  DWORD error = GetLastError();
  vq::sys::Close(source);
  SetLastError(error);
  return result;
}
