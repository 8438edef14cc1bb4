// CSocket over Winsock, for the Windows build of the client library stand-in: the same
// deadlines and results as the POSIX one (CSocket.cpp). The socket handle is kept in the
// int of CSocket: Winsock's handles are kernel handles, whose values fit in 32 bits.
#include "CSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>
#include <string>

#include "VQClient.h"

namespace {

// Winsock is started once per process and left running until the process ends.
bool WinsockReady() {
  // The static's initialiser runs on the first call, once even when several threads arrive
  // together. A failed start is remembered too: each later Connect then returns VQ_E_NETWORK.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// Through unsigned first, so that widening to a 64-bit SOCKET fills the upper half with zeros and
// not with copies of the sign bit.
SOCKET Handle(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

int MillisecondsLeft(Deadline deadline) {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return 0;
  // The added 1 rounds a part of a millisecond up: with 0.4 ms left the poll waits 1 ms, where 0
  // would make WaitFor spin until the deadline.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Waits for events on the socket until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    int left = MillisecondsLeft(deadline);
    WSAPOLLFD p{Handle(fd), events, 0};
    int r = WSAPoll(&p, 1, left);
    // Error flags alone count as a failure; if the awaited event is set beside them the socket
    // counts as ready, and the next socket call reports the error.
    if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & events) == 0 ? -1 : 1;
    if (r == 0) {
      if (left == 0 || MillisecondsLeft(deadline) == 0) return 0;
      continue;
    }
    if (WSAGetLastError() != WSAEINTR) return -1;
  }
}

}  // namespace

CSocket::~CSocket() { Close(); }

void CSocket::Close() {
  if (fd_ >= 0) {
    closesocket(Handle(fd_));
    fd_ = -1;
  }
}

int32_t CSocket::Connect(uint32_t address, uint16_t port, Deadline deadline) {
  Close();
  if (!WinsockReady()) return VQ_E_NETWORK;
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return WSAGetLastError() == WSAENOBUFS ? VQ_E_OUT_OF_MEMORY : VQ_E_NETWORK;
  fd_ = static_cast<int>(s);
  // The socket stays non-blocking for its whole life, unlike the POSIX one: SendAll and Receive
  // try first and leave the waiting to WaitFor, so no receive time-out is ever set here.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  int r = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int error = r == 0 ? 0 : WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) {
    int w = WaitFor(fd_, POLLOUT, deadline);
    if (w == 0) {
      Close();
      return VQ_E_TIMEOUT;
    }
    int len = sizeof error;
    error = 0;
    // SO_ERROR holds how the pending connect ended, 0 for connected. If the wait failed but no
    // error is recorded, the connect counts as refused.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
      error = WSAENETDOWN;
    else if (w < 0 && error == 0)
      error = WSAECONNREFUSED;
  }
  if (error == 0) return VQ_OK;
  Close();
  if (error == WSAECONNREFUSED) return VQ_E_CONNECTION_REFUSED;
  if (error == WSAETIMEDOUT) return VQ_E_TIMEOUT;
  return VQ_E_NETWORK;
}

int32_t CSocket::SendAll(const uint8_t* data, size_t size, Deadline deadline, size_t* sent) {
  *sent = 0;
  if (fd_ < 0) return VQ_E_CONNECTION_LOST;
  while (*sent < size) {
    const size_t rest = size - *sent;
    // Winsock takes the length as an int, so a piece is at most 1 GiB; the loop sends the rest.
    const int chunk = rest > 0x40000000u ? 0x40000000 : static_cast<int>(rest);
    int n = send(Handle(fd_), reinterpret_cast<const char*>(data + *sent), chunk, 0);
    if (n > 0) {
      *sent += static_cast<size_t>(n);
      continue;
    }
    const int error = WSAGetLastError();
    if (n < 0 && error == WSAEINTR) continue;
    if (n < 0 && error == WSAEWOULDBLOCK) {
      // The send buffer is full. *sent keeps its count through a time-out, which lets
      // CSession::Exchange tell a frame cut in half from one never begun.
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
  const int want = room > 0x40000000u ? 0x40000000 : static_cast<int>(room);
  for (;;) {
    // Reading comes before waiting, so bytes that are already here are delivered even when the
    // deadline has passed.
    int n = recv(Handle(fd_), reinterpret_cast<char*>(into), want, 0);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return VQ_OK;
    }
    if (n == 0) return VQ_E_CONNECTION_LOST;
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error != WSAEWOULDBLOCK) return VQ_E_CONNECTION_LOST;
    int w = WaitFor(fd_, POLLIN, deadline);
    if (w == 0) return VQ_E_TIMEOUT;
    if (w < 0) return VQ_E_CONNECTION_LOST;
  }
}

bool SocketsReady() { return WinsockReady(); }
