#include "CSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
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

int32_t CSocket::Receive(std::vector<uint8_t>& buffer, size_t limit, Deadline deadline) {
  if (fd_ < 0) return VQ_E_CONNECTION_LOST;
  uint8_t chunk[16384];
  size_t want = limit < sizeof chunk ? limit : sizeof chunk;
  if (want == 0) want = 1;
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
    ssize_t n = recv(fd_, chunk, want, flags);
    if (n > 0) {
      buffer.insert(buffer.end(), chunk, chunk + n);
      return VQ_OK;
    }
    if (n == 0) return VQ_E_CONNECTION_LOST;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return VQ_E_CONNECTION_LOST;
    // The receive time-out ran out (or, after the deadline, nothing was there).
    if (left == 0) return VQ_E_TIMEOUT;
  }
}

namespace {

// What a look-up thread and its caller share. The caller may give up at its deadline; the
// thread then finishes alone and the last owner frees the state.
struct Lookup {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int32_t result = VQ_E_HOST_NOT_FOUND;
  std::string host;
  std::vector<uint32_t> addresses;
};

void* LookupThread(void* arg) {
  std::shared_ptr<Lookup> state(*static_cast<std::shared_ptr<Lookup>*>(arg));
  delete static_cast<std::shared_ptr<Lookup>*>(arg);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = getaddrinfo(state->host.c_str(), nullptr, &hints, &list);
  std::vector<uint32_t> found;
  int32_t result = VQ_E_HOST_NOT_FOUND;
  if (r == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
      const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      found.push_back(ntohl(sa->sin_addr.s_addr));
    }
    freeaddrinfo(list);
    if (!found.empty()) result = VQ_OK;
  } else if (r == EAI_MEMORY) {
    result = VQ_E_OUT_OF_MEMORY;
  }
  std::lock_guard<std::mutex> guard(state->lock);
  state->addresses = std::move(found);
  state->result = result;
  state->finished = true;
  state->done.notify_all();
  return nullptr;
}

}  // namespace

int32_t ResolveIPv4(const char* host, Deadline deadline, std::vector<uint32_t>& addresses) {
  addresses.clear();
  in_addr numeric{};
  if (inet_pton(AF_INET, host, &numeric) == 1) {
    addresses.push_back(ntohl(numeric.s_addr));
    return VQ_OK;
  }
  // A name look-up can take longer than any time-out; it runs on a thread of its own so
  // that the caller can leave at its deadline.
  auto state = std::make_shared<Lookup>();
  state->host = host;
  auto* arg = new std::shared_ptr<Lookup>(state);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int r = pthread_create(&thread, &attr, LookupThread, arg);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    delete arg;
    return VQ_E_OUT_OF_MEMORY;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  if (!state->done.wait_until(guard, deadline, [&] { return state->finished; })) {
    return VQ_E_TIMEOUT;
  }
  addresses = state->addresses;
  return state->result;
}
