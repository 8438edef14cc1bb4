// Interim OpenInRoot, until the confined resolution of the files layer takes its place: the
// path is mapped lexically (VQMapPath: ".." never climbs above the root) and the last
// component is never followed when it is a symbolic link. Links in the folders on the way are
// still followed by the system; the confined resolution closes that.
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
  int fd = sys::Open(host, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens the link itself: refuse it as a plain open would.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
      sys::Close(fd);
      errno = ELOOP;
      return -1;
    }
  }
  return fd;
}

}  // namespace vq
