#include "ServerLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReadyFile.h"
#include "channel/EventLoop.h"

namespace {

constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxPendingOutput = 16u << 20;  // a client that stops reading is let go

int Listen(const std::string& address, uint16_t port, std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
            std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

struct Peer {
  int fd = -1;
  bool events = false;  // an events connection: read and discarded
  std::unique_ptr<CConnection> connection;
  uint64_t watcher = 0;
  bool watchingOutput = false;  // the watcher asks for POLLOUT too
};

}  // namespace

int RunServer(const ServerOptions& options, ServerContext& context) {
  signal(SIGPIPE, SIG_IGN);
  // The platform's event loop (channel/EventLoop.h): the listeners, every connection and the
  // stop signals are its watchers, so an idle server sleeps in one wait.
  vq::channel::CEventLoop loop;
  bool stop = false;
  if (!loop.Open() || !loop.WatchSignal(SIGTERM, [&stop] { stop = true; }) ||
      !loop.WatchSignal(SIGINT, [&stop] { stop = true; })) {
    std::perror("vqserver: event loop");
    return 1;
  }

  std::string error;
  int callListener = Listen(options.listen, options.port, error);
  if (callListener < 0) {
    std::fprintf(stderr, "vqserver: %s\n", error.c_str());
    return 1;
  }
  int eventsListener = -1;
  if (options.eventsPort != 0) {
    eventsListener = Listen(options.listen, options.eventsPort, error);
    if (eventsListener < 0) {
      std::fprintf(stderr, "vqserver: %s\n", error.c_str());
      close(callListener);
      return 1;
    }
  }
  if (!options.readyFile.empty() && !WriteReadyFile(options.readyFile)) {
    std::fprintf(stderr, "vqserver: cannot write %s\n", options.readyFile.c_str());
    return 1;
  }
  std::printf("vqserver ready %s %u\n", options.listen.c_str(), options.port);
  std::fflush(stdout);

  std::map<int, Peer> peers;  // by descriptor
  int connections = 0;

  auto closePeer = [&](int fd) {
    auto found = peers.find(fd);
    if (found == peers.end()) return;
    loop.Stop(found->second.watcher);
    if (context.log) std::fprintf(context.log, "vqserver: connection closed\n");
    close(fd);
    peers.erase(found);
  };
  // Reads what came, then sends what is pending; a connection that ends, fails or lets its
  // output pile up is closed.
  auto servePeer = [&](int fd, short revents) {
    auto found = peers.find(fd);
    if (found == peers.end()) return;
    Peer& p = found->second;
    bool closing = false;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t buffer[65536];
      ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closing = true;
      } else if (n > 0 && p.connection && !p.connection->Feed(buffer, static_cast<size_t>(n))) {
        closing = true;
      }
    }
    if (!closing && p.connection && !p.connection->Output().empty()) {
      std::vector<uint8_t>& out = p.connection->Output();
      ssize_t n = send(p.fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0 && static_cast<size_t>(n) == out.size()) out.clear();
      else if (n > 0) out.erase(out.begin(), out.begin() + n);
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closing = true;
      if (out.size() > kMaxPendingOutput) closing = true;
    }
    if (closing) {
      closePeer(fd);
      return;
    }
    // The watcher changes only when output starts or stops waiting, not at every call.
    bool pending = p.connection && !p.connection->Output().empty();
    if (pending != p.watchingOutput) {
      p.watchingOutput = pending;
      loop.Modify(p.watcher, static_cast<short>(pending ? POLLIN | POLLOUT : POLLIN));
    }
  };
  auto accept = [&](int listener, bool events) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (peers.size() >= kMaxConnections) {
      close(fd);
      return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Peer& p = peers[fd];
    p.fd = fd;
    p.events = events;
    if (!p.events) p.connection = std::make_unique<CConnection>(context, ++connections);
    if (context.log) {
      std::fprintf(context.log, "vqserver: %s connection opened\n", p.events ? "events" : "call");
    }
    p.watcher = loop.WatchFd(fd, POLLIN, [&servePeer, fd](short revents) { servePeer(fd, revents); });
  };
  loop.WatchFd(callListener, POLLIN, [&](short revents) {
    if (revents & POLLIN) accept(callListener, false);
  });
  if (eventsListener >= 0) {
    loop.WatchFd(eventsListener, POLLIN, [&](short revents) {
      if (revents & POLLIN) accept(eventsListener, true);
    });
  }

  while (!stop) {
    if (loop.RunOnce(-1) != 0) {
      std::perror("vqserver: poll");
      break;
    }
  }

  for (auto& [fd, p] : peers) close(fd);
  close(callListener);
  if (eventsListener >= 0) close(eventsListener);
  if (!options.readyFile.empty()) std::remove(options.readyFile.c_str());
  return 0;
}
