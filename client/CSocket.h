// A TCP connection of the client library with a deadline on every operation: connect, send
// and receive each give up when the deadline passes, so no call outlasts its time-out.
// Owns its descriptor; closes it in the destructor.
//
// Once connected the descriptor blocks: a receive is one blocking call that the socket's
// receive time-out (kept at the time left until the deadline) ends, so an answer costs one
// system call and no look beforehand. Sends never block (MSG_DONTWAIT) and wait for room
// with poll.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

using Deadline = std::chrono::steady_clock::time_point;

class CSocket {
 public:
  CSocket() = default;
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Connects to an IPv4 address (host byte order) and port. VQ_OK, VQ_E_CONNECTION_REFUSED,
  // VQ_E_TIMEOUT or VQ_E_NETWORK; the socket is closed on failure.
  int32_t Connect(uint32_t address, uint16_t port, Deadline deadline);
  // Sends every byte. VQ_OK, VQ_E_TIMEOUT or VQ_E_CONNECTION_LOST; *sent counts what left.
  int32_t SendAll(const uint8_t* data, size_t size, Deadline deadline, size_t* sent);
  // Puts what has arrived (at least one byte, at most room) at into; *got counts it. VQ_OK,
  // VQ_E_TIMEOUT, or VQ_E_CONNECTION_LOST when the peer closed or the connection broke.
  int32_t Receive(uint8_t* into, size_t room, Deadline deadline, size_t* got);

 private:
  // Sets the receive time-out to ms (at least 1) unless it is that already, to within a
  // millisecond. False when the system refused it.
  bool SetReceiveTimeout(long long ms);

  int fd_ = -1;
  long long receiveTimeoutMs_ = 0;  // as set on fd_; 0 for none (the socket blocks forever)
};

// True once the system's sockets can be used (Winsock started; always on POSIX).
bool SocketsReady();

// Finds the IPv4 addresses of a host name or dotted address (host byte order), giving up at
// the deadline: VQ_OK, VQ_E_HOST_NOT_FOUND, VQ_E_TIMEOUT or VQ_E_OUT_OF_MEMORY.
int32_t ResolveIPv4(const char* host, Deadline deadline, std::vector<uint32_t>& addresses);
