// The host's end of the services channel (platform/src/host/ServiceWire.h): a listening
// socket at <root>/.vqplatform/services, one thread that accepts (in the platform's event
// loop, channel/EventLoop.h), and one short-lived thread
// per request, so that a request from a service's own thread is served while another request
// waits for that service. Only processes of the host's own user are served.
//
// One host per device root: the host holds a lock on <root>/.vqplatform/services.lock for
// its whole run, and a second host on the same root refuses to start.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "channel/EventLoop.h"

class CServiceHost;

class CChannelServer {
 public:
  explicit CChannelServer(CServiceHost& host) : host_(host) {}
  ~CChannelServer() { Stop(); }

  // Takes the root's lock and listens. False with why (another host runs, cannot bind).
  bool Start(const std::string& root, std::string& why);
  // Stops accepting, waits a little for requests under way, removes the socket.
  void Stop();

 private:
  void AcceptLoop();
  void Accept();
  void Serve(int fd);

  CServiceHost& host_;
  std::string folder_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  vq::channel::CEventLoop loop_;  // the acceptor's: the listening socket is its one watcher
  uint64_t listenWatch_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::atomic<int> active_{0};
};
