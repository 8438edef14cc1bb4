// Internal: the local channels' common ground, for the device channel (host/DeviceServer,
// host/DeviceClient), the services channel (host/ServiceWire.h, sim/host's ChannelServer) and
// the platform's state folder. Header-only, so that the service host compiles the same code
// without reaching into the platform library's hidden symbols.
//
//   - the state folder "<root>/.vqplatform", made in one place, 0700 (only the user that runs
//     the board reaches its channels and kernel state);
//   - addressing: a socket at "<folder>/<name>", reached through "/proc/self/fd/<n>/<name>"
//     (a descriptor of the folder) when the whole path does not fit a socket address;
//   - one request and its reply on a sequenced-packet socket, with the time-outs set and
//     EINTR handled here once.
//
// The system calls go through a table (Calls): the platform passes its fault seam
// (PlatformCalls, channel/PlatformCalls.cpp), the service host the plain calls (RawCalls).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "sys/StateFolder.h"

namespace vq::channel {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*mkdir)(const char* path, mode_t mode);
  int (*socket)(int domain, int type, int protocol);
  int (*connect)(int fd, const sockaddr* address, unsigned size);
  ssize_t (*sendmsg)(int fd, const msghdr* message, int flags);
  ssize_t (*recv)(int fd, void* buffer, size_t size, int flags);
  int (*setsockopt)(int fd, int level, int name, const void* value, unsigned size);
};

namespace raw {
inline int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
inline int Close(int fd) { return ::close(fd); }
inline int Mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
inline int Socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
inline int Connect(int fd, const sockaddr* address, unsigned size) {
  return ::connect(fd, address, static_cast<socklen_t>(size));
}
inline ssize_t SendMessage(int fd, const msghdr* message, int flags) { return ::sendmsg(fd, message, flags); }
inline ssize_t Receive(int fd, void* buffer, size_t size, int flags) { return ::recv(fd, buffer, size, flags); }
inline int SetOption(int fd, int level, int name, const void* value, unsigned size) {
  return ::setsockopt(fd, level, name, value, static_cast<socklen_t>(size));
}
}  // namespace raw

inline const Calls& RawCalls() {
  static const Calls calls{raw::Open,   raw::Close,       raw::Mkdir,  raw::Socket,
                           raw::Connect, raw::SendMessage, raw::Receive, raw::SetOption};
  return calls;
}
// The platform's own: through the fault seam (defined in the platform library only).
const Calls& PlatformCalls();

// Makes "<root>/.vqplatform" (0700) when missing, and beneath it the folder sub (0700) when
// given. False with errno.
inline bool MakeStateFolder(const Calls& calls, const std::string& root, const char* sub = nullptr) {
  std::string folder = StateFolder(root);
  if (calls.mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (sub != nullptr) {
    folder += "/";
    folder += sub;
    if (calls.mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Where a local socket is: its host path, and the path that bind and connect take (the same,
// or "/proc/self/fd/<folderFd>/<name>"). folderFd stays open while the short path is used.
struct LocalAddress {
  std::string folder;
  std::string path;
  std::string bindPath;
  int folderFd = -1;
};

// Fills address for name in folder. False with errno (the folder's open failing, or
// ENAMETOOLONG when even the short path does not fit).
inline bool ResolveLocalAddress(const Calls& calls, const std::string& folder, const std::string& name,
                                LocalAddress* address) {
  address->folder = folder;
  address->path = folder + "/" + name;
  address->folderFd = -1;
  if (address->path.size() < sizeof(sockaddr_un{}.sun_path)) {
    address->bindPath = address->path;
    return true;
  }
  address->folderFd = calls.open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (address->folderFd < 0) return false;
  address->bindPath = "/proc/self/fd/" + std::to_string(address->folderFd) + "/" + name;
  if (address->bindPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    calls.close(address->folderFd);
    address->folderFd = -1;
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

inline void ReleaseLocalAddress(const Calls& calls, LocalAddress* address) {
  if (address->folderFd >= 0) calls.close(address->folderFd);
  address->folderFd = -1;
}

// The socket address of a path that fits (bindPath of a resolved address); its length.
inline socklen_t SocketAddress(const std::string& bindPath, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t n = bindPath.size() < sizeof address->sun_path ? bindPath.size() : sizeof address->sun_path - 1;
  memcpy(address->sun_path, bindPath.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
}

// A sequenced-packet connection to the socket at address, whose replies wait at most
// replySeconds (sends as long: a peer that takes nothing is given up). The descriptor, or -1
// with errno.
inline int ConnectLocal(const Calls& calls, const LocalAddress& address, int replySeconds) {
  sockaddr_un sun;
  socklen_t length = SocketAddress(address.bindPath, &sun);
  int fd = calls.socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = calls.connect(fd, reinterpret_cast<sockaddr*>(&sun), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    calls.close(fd);
    errno = err;
    return -1;
  }
  timeval limit{replySeconds, 0};
  calls.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  calls.setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends the parts as one packet (never raising SIGPIPE; EINTR retried). True when it went
// whole; false with errno.
inline bool SendWhole(const Calls& calls, int fd, const iovec* parts, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += parts[i].iov_len;
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  for (;;) {
    ssize_t sent = calls.sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent >= 0) {
      if (static_cast<size_t>(sent) == total) return true;
      errno = EPIPE;  // a packet goes whole or not at all; a part of one is a broken channel
      return false;
    }
    if (errno != EINTR) return false;
  }
}
inline bool SendWhole(const Calls& calls, int fd, const void* data, size_t size) {
  iovec part{const_cast<void*>(data), size};
  return SendWhole(calls, fd, &part, 1);
}

// Receives one packet into buffer (EINTR retried). Its whole length (more than capacity when
// it was cut: MSG_TRUNC), 0 when the peer has gone, -1 with errno (EAGAIN: the time-out ran
// out).
inline ssize_t ReceiveOne(const Calls& calls, int fd, void* buffer, size_t capacity) {
  ssize_t got;
  do {
    got = calls.recv(fd, buffer, capacity, MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace vq::channel
