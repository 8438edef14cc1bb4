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

#include <memory>
#include <string>
#include <vector>

#include "ReadyFile.h"

namespace {

constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxPendingOutput = 16u << 20;  // a client that stops reading is let go

int gStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  int saved = errno;
  char c = 's';
  ssize_t ignored = write(gStopPipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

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
};

}  // namespace

int RunServer(const ServerOptions& options, ServerContext& context) {
  signal(SIGPIPE, SIG_IGN);
  if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("vqserver: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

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

  std::vector<Peer> peers;
  int connections = 0;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({gStopPipe[0], POLLIN, 0});
    fds.push_back({callListener, POLLIN, 0});
    fds.push_back({eventsListener, POLLIN, 0});  // a negative descriptor is skipped
    for (const Peer& p : peers) {
      short events = POLLIN;
      if (p.connection && !p.connection->Output().empty()) events |= POLLOUT;
      fds.push_back({p.fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("vqserver: poll");
      break;
    }
    if (fds[0].revents != 0) break;  // stop signal

    for (int l = 1; l <= 2; ++l) {
      if ((fds[static_cast<size_t>(l)].revents & POLLIN) == 0) continue;
      int fd = accept4(fds[static_cast<size_t>(l)].fd, nullptr, nullptr,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (peers.size() >= kMaxConnections) {
        close(fd);
        continue;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Peer p;
      p.fd = fd;
      p.events = l == 2;
      if (!p.events) p.connection = std::make_unique<CConnection>(context, ++connections);
      if (context.log) {
        std::fprintf(context.log, "vqserver: %s connection opened\n",
                     p.events ? "events" : "call");
      }
      peers.push_back(std::move(p));
    }

    // The peers polled this round are the first ones in the list (new ones were appended).
    size_t polled = fds.size() - 3;
    std::vector<bool> closing(peers.size(), false);
    for (size_t i = 0; i < polled; ++i) {
      Peer& p = peers[i];
      short re = fds[i + 3].revents;
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t buffer[65536];
        ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          closing[i] = true;
        } else if (n > 0 && p.connection &&
                   !p.connection->Feed(buffer, static_cast<size_t>(n))) {
          closing[i] = true;
        }
      }
      if (!closing[i] && p.connection && !p.connection->Output().empty()) {
        std::vector<uint8_t>& out = p.connection->Output();
        ssize_t n = send(p.fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) out.erase(out.begin(), out.begin() + n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closing[i] = true;
        if (out.size() > kMaxPendingOutput) closing[i] = true;
      }
    }
    for (size_t i = peers.size(); i-- > 0;) {
      if (!closing[i]) continue;
      if (context.log) std::fprintf(context.log, "vqserver: connection closed\n");
      close(peers[i].fd);
      peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  for (Peer& p : peers) close(p.fd);
  close(callListener);
  if (eventsListener >= 0) close(eventsListener);
  if (!options.readyFile.empty()) std::remove(options.readyFile.c_str());
  return 0;
}
