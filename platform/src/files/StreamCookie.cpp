// The stream functions behind OpenDescriptorStream: each transfer of the C library's buffer
// is one or more calls of the system-call table.
#include "files/StreamCookie.h"

#include <cerrno>
#include <new>
#include <unistd.h>

#include "files/OpenFiles.h"
#include "sys/Syscalls.h"

namespace vq {

namespace {

struct Cookie {
  int fd;
  bool noted;  // counted in the open-file registry under dev, ino
  dev_t dev;
  ino_t ino;
};

ssize_t ReadStream(void* cookie, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = sys::Read(static_cast<Cookie*>(cookie)->fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The C library takes a short count as a failed write and drops the buffer, so everything is
// written unless a call fails; the count then tells how much reached the file.
ssize_t WriteStream(void* cookie, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = sys::Write(static_cast<Cookie*>(cookie)->fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int SeekStream(void* cookie, off64_t* offset, int whence) {
  off_t at = sys::Lseek(static_cast<Cookie*>(cookie)->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int CloseStream(void* cookie) {
  Cookie* c = static_cast<Cookie*>(cookie);
  int result = sys::Close(c->fd);
  int err = errno;
  if (c->noted) ForgetOpenFile(c->dev, c->ino);
  delete c;
  errno = err;
  return result;
}

}  // namespace

FILE* OpenDescriptorStream(int fd, const char* streamMode, const struct stat* identity) {
  Cookie* cookie = new (std::nothrow) Cookie{fd, identity != nullptr, identity != nullptr ? identity->st_dev : 0,
                                             identity != nullptr ? identity->st_ino : 0};
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{ReadStream, WriteStream, SeekStream, CloseStream};
  FILE* stream = fopencookie(cookie, streamMode, functions);
  if (stream == nullptr) {
    int err = errno;
    delete cookie;
    errno = err;
    return nullptr;
  }
#if defined(__GLIBC__)
  // A cookie stream reports no descriptor (fileno gives -1). The C library's own stream
  // functions reach the descriptor only through the functions above whatever the field holds
  // (it only tells an open stream from a closed one), so it may name ours: fileno() then works
  // on our streams as on any other.
  stream->_fileno = fd;
#else
#error "OpenDescriptorStream: fileno of a cookie stream needs the C library's stream layout"
#endif
  if (cookie->noted) NoteOpenFile(cookie->dev, cookie->ino);
  return stream;
}

}  // namespace vq
