// Interim OpenInRoot, until the confined resolution of the files layer takes its place: the
// path is mapped lexically (VQMapPath: ".." never climbs above the root) and a symbolic link
// anywhere below the root is refused (ELOOP) instead of followed: the folders on the way are
// looked at before the open, the last component is opened with O_NOFOLLOW. Between the look
// and the open a link could still be put in place; the confined resolution closes that.
#include "files/RootPath.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/Syscalls.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace vq {

int OpenInRoot(const char* path, int flags, mode_t mode) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  std::string device;
  if (path[0] == '\\') {
    device = path;
  } else if (VQInsideBoard()) {
    // Inside the board "/usr/bin/x" names "\usr\bin\x" under the root.
    device = "\\";
    for (const char* c = path; *c != '\0'; ++c) device += *c == '/' ? '\\' : *c;
  } else {
    errno = EINVAL;  // a native path outside the board is no path of the root
    return -1;
  }
  char host[4096];
  if (VQMapPath(device.c_str(), host, sizeof host) < 0) {
    errno = GetLastError() == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : EINVAL;
    return -1;
  }
  std::string mapped = host;
  std::string root = VQDeviceRoot();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (mapped.compare(0, root.size(), root) == 0) {
    for (size_t at = mapped.find('/', root.size() + 1); at != std::string::npos; at = mapped.find('/', at + 1)) {
      struct stat st;
      if (sys::Lstat(mapped.substr(0, at).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
      }
    }
  }
  int fd = sys::Open(host, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens the link itself: refuse it as a plain open would.
    struct stat st;
    if (sys::Fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
      sys::Close(fd);
      errno = ELOOP;
      return -1;
    }
  }
  return fd;
}

}  // namespace vq
