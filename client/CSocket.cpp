#include "CSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "VQClient.h"

namespace {

// Milliseconds left until the deadline, 0 when it has passed.
int MillisecondsLeft(Deadline deadline) {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Waits for events on fd until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    int left = MillisecondsLeft(deadline);
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, left);
    if (r > 0) return 1;
    if (r == 0) {
      if (left == 0 || MillisecondsLeft(deadline) == 0) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace

CSocket::~CSocket() { Close(); }

void CSocket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  receiveTimeoutMs_ = 0;
}

bool CSocket::SetReceiveTimeout(long long ms) {
  if (ms < 1) ms = 1;  // a time-out of 0 would mean none at all
  if (receiveTimeoutMs_ != 0 && receiveTimeoutMs_ - ms <= 1 && ms - receiveTimeoutMs_ <= 1) return true;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    receiveTimeoutMs_ = 0;
    return false;
  }
  receiveTimeoutMs_ = ms;
  return true;
}

int32_t CSocket::Connect(uint32_t address, uint16_t port, Deadline deadline) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return errno == ENOMEM || errno == ENOBUFS ? VQ_E_OUT_OF_MEMORY : VQ_E_NETWORK;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  int r = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int error = r == 0 ? 0 : errno;
  if (error == EINPROGRESS || error == EINTR) {
    int w = WaitFor(fd_, POLLOUT, deadline);
    if (w == 0) {
      Close();
      return VQ_E_TIMEOUT;
    }
    socklen_t len = sizeof error;
    if (w < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = EIO;
  }
  if (error == 0) {
    // From here on receives block, each within the time-out that Receive sets.
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0 && fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) return VQ_OK;
    error = EIO;
  }
  Close();
  if (error == ECONNREFUSED) return VQ_E_CONNECTION_REFUSED;
  if (error == ETIMEDOUT) return VQ_E_TIMEOUT;
  return VQ_E_NETWORK;
}

int32_t CSocket::SendAll(const uint8_t* data, size_t size, Deadline deadline, size_t* sent) {
  *sent = 0;
  if (fd_ < 0) return VQ_E_CONNECTION_LOST;
  while (*sent < size) {
    ssize_t n = send(fd_, data + *sent, size - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      *sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int w = WaitFor(fd_, POLLOUT, deadline);
      if (w == 0) return VQ_E_TIMEOUT;
      if (w < 0) return VQ_E_CONNECTION_LOST;
      continue;
    }
    return VQ_E_CONNECTION_LOST;
  }
  return VQ_OK;
}

int32_t CSocket::Receive(uint8_t* into, size_t room, Deadline deadline, size_t* got) {
  *got = 0;
  if (fd_ < 0 || room == 0) return VQ_E_CONNECTION_LOST;
  for (;;) {
    // The time left, rounded up to whole milliseconds as poll would take it: once it is gone,
    // one more look that does not wait, as a poll with no time left gives.
    auto now = std::chrono::steady_clock::now();
    long long left = now >= deadline
                         ? 0
                         : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    int flags = 0;
    if (left == 0) {
      flags = MSG_DONTWAIT;
    } else if (!SetReceiveTimeout(left)) {
      return VQ_E_CONNECTION_LOST;
    }
    ssize_t n = recv(fd_, into, room, flags);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return VQ_OK;
    }
    if (n == 0) return VQ_E_CONNECTION_LOST;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return VQ_E_CONNECTION_LOST;
    // The receive time-out ran out (or, after the deadline, nothing was there).
    if (left == 0) return VQ_E_TIMEOUT;
  }
}

bool SocketsReady() { return true; }
