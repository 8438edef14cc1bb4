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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ReadyFile.h"
#include "channel/EventLoop.h"

namespace {

constexpr size_t kMaxConnections = 64;
// A client that stops reading while its answers wait is let go after this long.
constexpr int kSendTimeoutSeconds = 30;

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
  bool events = false;  // an events connection: read and discarded, by the event loop
  std::unique_ptr<CConnection> connection;
  uint64_t watcher = 0;
  std::thread thread;  // a call connection: the thread that serves it
};

bool SendAll(int fd, const std::vector<uint8_t>& out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Serves one call connection until it ends: waits for the client's bytes in a blocking
// receive (so that a request costs no wait for readiness beside it), serves them under the
// lock that every connection takes for the station, and sends the answers. A connection whose
// framing breaks or that a --drop rule ends is shut at once, its pending answers unsent.
void ServeCalls(int fd, CConnection& connection, std::mutex& serving, FILE* log) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool ok;
    {
      std::lock_guard<std::mutex> lock(serving);
      ok = connection.Feed(buffer, static_cast<size_t>(n));
    }
    if (!ok) break;
    std::vector<uint8_t>& out = connection.Output();
    if (!out.empty() && !SendAll(fd, out)) break;
    out.clear();
  }
  shutdown(fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(serving);
  if (log) std::fprintf(log, "vqserver: connection closed\n");
}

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
  // Every use of the station and the log by a connection's thread holds it.
  std::mutex serving;
  // The call connections whose threads have ended, for the loop to join and close.
  std::mutex endedLock;
  std::vector<int> ended;

  auto closePeer = [&](int fd) {
    auto found = peers.find(fd);
    if (found == peers.end()) return;
    Peer& p = found->second;
    if (p.thread.joinable()) {
      shutdown(fd, SHUT_RDWR);  // ends a receive or send the thread may be waiting in
      p.thread.join();
    } else {
      loop.Stop(p.watcher);
      std::lock_guard<std::mutex> lock(serving);
      if (context.log) std::fprintf(context.log, "vqserver: connection closed\n");
    }
    close(fd);
    peers.erase(found);
  };
  // An events connection: what comes is read and dropped; its end closes it.
  auto serveEvents = [&](int fd, short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    uint8_t buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closePeer(fd);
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
    {
      std::lock_guard<std::mutex> lock(serving);
      if (context.log) {
        std::fprintf(context.log, "vqserver: %s connection opened\n", p.events ? "events" : "call");
      }
    }
    if (p.events) {
      p.watcher = loop.WatchFd(fd, POLLIN, [&serveEvents, fd](short revents) { serveEvents(fd, revents); });
      return;
    }
    p.connection = std::make_unique<CConnection>(context, ++connections);
    int flags = fcntl(fd, F_GETFL);
    timeval sendTimeout{kSendTimeoutSeconds, 0};
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0) {
      close(fd);
      peers.erase(fd);
      return;
    }
    CConnection* connection = p.connection.get();
    p.thread = std::thread([fd, connection, &serving, &context, &endedLock, &ended, &loop] {
      ServeCalls(fd, *connection, serving, context.log);
      std::lock_guard<std::mutex> lock(endedLock);
      ended.push_back(fd);
      loop.Wake();
    });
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
    std::vector<int> done;
    {
      std::lock_guard<std::mutex> lock(endedLock);
      done.swap(ended);
    }
    for (int fd : done) closePeer(fd);
  }

  while (!peers.empty()) closePeer(peers.begin()->first);
  close(callListener);
  if (eventsListener >= 0) close(eventsListener);
  if (!options.readyFile.empty()) std::remove(options.readyFile.c_str());
  return 0;
}
