/*
 * Accepts local connections and answers one request on each. Start takes the root's lock, binds
 * the socket and starts the acceptor thread, whose event loop calls Accept for each connection.
 * Accept checks the peer and hands the descriptor to a detached thread running Serve, which passes
 * the message to HandleRequest. The atomic active_ links these threads: it limits the load and
 * tells Stop when requests have finished.
 */
#include "ChannelServer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "RequestHandler.h"
#include "ServiceHost.h"
#include "host/ServiceWire.h"

using namespace vq::services;

namespace {

constexpr int kMaxActive = 32;          // requests served at once; more wait in the backlog
constexpr int kRequestTimeoutSeconds = 10;

}  // namespace

bool CChannelServer::Start(const std::string& root, std::string& why) {
  const vq::channel::Calls& calls = vq::channel::RawCalls();
  folder_ = vq::StateFolder(root);
  vq::channel::MakeStateFolder(calls, root);
  lockFd_ = open((folder_ + "/services.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    why = "cannot open " + folder_ + "/services.lock: " + strerror(errno);
    return false;
  }
  // Does not wait: a lock already held means that another host is running.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    why = "another service host runs on " + root;
    close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  int dirFd = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // Only safe to remove under the lock; before it, this could be the socket of a running host.
    unlinkat(dirFd, "services", 0);  // left by a host that did not end cleanly
    close(dirFd);
  }
  vq::channel::LocalAddress local;
  if (!ChannelAddress(calls, root, &local)) {
    why = "cannot reach " + folder_ + ": " + strerror(errno);
    return false;
  }
  sockaddr_un address;
  socklen_t length = vq::channel::SocketAddress(local.bindPath, &address);
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  bool ok = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  // Saved at once, because the calls that follow may change errno before the message is built.
  int err = errno;
  if (ok) {
    // Done before listen, so no client can connect while the socket still has wider permissions.
    chmod((folder_ + "/services").c_str(), 0600);
    ok = listen(listenFd_, 64) == 0;
    err = errno;
  }
  vq::channel::ReleaseLocalAddress(calls, &local);
  if (ok && !loop_.Open()) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    why = "cannot listen on " + folder_ + "/services: " + strerror(err);
    // The descriptors opened so far stay in the members; Stop, also run by the destructor, closes
    // them.
    return false;
  }
  stopping_ = false;
  listenWatch_ = loop_.WatchFd(listenFd_, POLLIN, [this](short revents) {
    if (revents & POLLIN) Accept();
  });
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CChannelServer::Stop() {
  if (acceptor_.joinable()) {
    // Set before the wake, so that the acceptor finds it when its wait ends.
    stopping_ = true;
    loop_.Wake();
    acceptor_.join();
  }
  loop_.Stop(listenWatch_);
  listenWatch_ = 0;
  // The request threads are detached and cannot be joined, so their count is polled, for 2 seconds
  // at most (200 times 10 ms).
  for (int i = 0; i < 200 && active_.load() > 0; ++i) usleep(10000);
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlink((folder_ + "/services").c_str());
  }
  // Released after the socket is unlinked; otherwise a new host could take the lock and lose its
  // fresh socket to that unlink.
  if (lockFd_ >= 0) {
    close(lockFd_);
    lockFd_ = -1;
  }
}

void CChannelServer::AcceptLoop() {
  while (!stopping_) {
    if (loop_.RunOnce(-1) != 0) return;
  }
}

void CChannelServer::Accept() {
  // The connection stays in the backlog. Only the acceptor thread raises the count, so it cannot
  // pass the limit between this check and the increment.
  if (active_.load() >= kMaxActive) {
    usleep(5000);  // let requests under way finish before taking more
    return;
  }
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
    close(fd);
    return;
  }
  // Counted before the thread starts, so that Stop cannot overlook a request whose thread has not
  // run yet.
  active_.fetch_add(1);
  std::thread([this, fd] {
    Serve(fd);
    close(fd);
    active_.fetch_sub(1);
  }).detach();
}

void CChannelServer::Serve(int fd) {
  timeval timeout{kRequestTimeoutSeconds, 0};
  // Keeps a client that connects and sends nothing from occupying a thread and a place in active_
  // for good.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int buffer = static_cast<int>(2 * kMaxMessage);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::vector<uint8_t> message(kMaxMessage);
  ssize_t got;
  do {
    // With MSG_TRUNC the result is the message's real length even when it exceeds the buffer,
    // which is how an oversized one is noticed.
    got = recv(fd, message.data(), message.size(), MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0 || static_cast<size_t>(got) > message.size()) return;  // broken or oversized: no answer
  CWireWriter w;
  // A request that is not ours (bad header, sizes, trailing bytes) closes unanswered.
  if (!HandleRequest(host_, message.data(), static_cast<size_t>(got), w)) return;
  const std::vector<uint8_t>& bytes = w.Bytes();
  ssize_t sent;
  do {
    // A client that has already gone gives an error here instead of a SIGPIPE that could end the
    // host.
    sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
}
