// Internal: the services channel between the platform's services interface (the client,
// ServiceClient.cpp) and the service host (sim/host). Header-only, so that the host compiles
// the same definitions without reaching into the platform library's hidden symbols.
//
// The channel is a UNIX-domain sequenced-packet socket at <root>/.vqplatform/services. One
// connection carries one request and its answer, so concurrent callers never share a stream
// and a caller inside the host's own process is served by another of the host's threads.
// Socket paths are limited to 107 bytes; a longer one is reached through the folder's
// descriptor ("/proc/self/fd/N/services"), which binds and connects the same socket.
//
// Every message starts with the magic, the protocol version and the operation; integers are
// little-endian; a wide text is a 16-bit count (at most kMaxName) and that many 16-bit units;
// a byte block is a 32-bit count (at most kMaxBuffer) and the bytes. Answers repeat the
// operation, then carry the call's result (0/1 or BOOL) and the last error it left.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sys/StateFolder.h"

namespace vq::services {

constexpr uint32_t kMagic = 0x56535156;  // "VQSV"
constexpr uint16_t kVersion = 1;
constexpr size_t kMaxName = 260;
constexpr size_t kMaxBuffer = 65536;
constexpr size_t kMaxList = 32768;
constexpr size_t kMaxMessage = 2 * kMaxBuffer + 1024;

enum class Op : uint16_t {
  kActivate = 1,    // name, clientInfo        -> id, device name
  kLookup = 2,      // device name             -> id, file name
  kDeregister = 3,  // id                      -> (result only)
  kIoControl = 4,   // id, code, last error, flags, in, outSize, out, returned -> out, returned
  kList = 5,        //                         -> text, one line per loaded service
};

// IoControl flags: which of the caller's pointers were given.
constexpr uint8_t kHasIn = 1, kHasOut = 2, kHasReturned = 4;

class CWireWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const std::u16string& text) {
    U16(static_cast<uint16_t>(text.size()));
    for (char16_t c : text) U16(static_cast<uint16_t>(c));
  }
  void Block(const void* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size != 0) bytes_.insert(bytes_.end(), p, p + size);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a received message; every read past the end, or of a count over its limit, fails the
// reader for good, so a caller checks Ok() once at the end.
class CWireReader {
 public:
  CWireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() {
    if (!Need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    uint16_t lo = U8();
    uint16_t hi = U8();
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  uint32_t U32() {
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | (hi << 16);
  }
  std::u16string Text() {
    size_t n = U16();
    std::u16string out;
    if (n > kMaxName || !Need(2 * n)) {
      ok_ = false;
      return out;
    }
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(U16()));
    return out;
  }
  std::vector<uint8_t> Block(size_t limit) {
    size_t n = U32();
    std::vector<uint8_t> out;
    if (n > limit || !Need(n)) {
      ok_ = false;
      return out;
    }
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == size_; }

 private:
  bool Need(size_t n) {
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

inline void WriteHeader(CWireWriter& w, Op op) {
  w.U32(kMagic);
  w.U16(kVersion);
  w.U16(static_cast<uint16_t>(op));
}

// Reads and checks the header; the operation, or 0 when the header is not ours.
inline uint16_t ReadHeader(CWireReader& r) {
  uint32_t magic = r.U32();
  uint16_t version = r.U16();
  uint16_t op = r.U16();
  if (!r.Ok() || magic != kMagic || version != kVersion) return 0;
  return op;
}

// The socket address of the channel for a device root. Fills address (and its length); a
// path too long for it is reached through a descriptor of the folder, returned in *dirFd
// (-1 otherwise), which the caller closes once bound or connected. False when even that fails
// (errno set).
inline bool ChannelAddress(const std::string& root, sockaddr_un& address, socklen_t& length, int* dirFd) {
  *dirFd = -1;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string folder = vq::StateFolder(root);
  std::string path = folder + "/services";
  if (path.size() < sizeof address.sun_path) {
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
  } else {
    int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int n = snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/services", fd);
    if (n < 0 || static_cast<size_t>(n) >= sizeof address.sun_path) {
      close(fd);
      errno = ENAMETOOLONG;
      return false;
    }
    *dirFd = fd;
  }
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strlen(address.sun_path) + 1);
  return true;
}

enum class ExchangeResult { kOk, kNoHost, kTimeout };

// One request and its answer over a connection of its own to the host of root. The answer
// waits at most timeoutSeconds.
inline ExchangeResult ExchangeMessage(const std::string& root, const CWireWriter& request,
                                      std::vector<uint8_t>& answer, int timeoutSeconds) {
  sockaddr_un address;
  socklen_t length = 0;
  int dirFd = -1;
  if (!ChannelAddress(root, address, length, &dirFd)) return ExchangeResult::kNoHost;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (dirFd >= 0) close(dirFd);
    return ExchangeResult::kNoHost;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (dirFd >= 0) close(dirFd);
  if (rc != 0) {
    close(fd);
    return ExchangeResult::kNoHost;
  }
  timeval timeout{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int buffer = static_cast<int>(2 * kMaxMessage);  // a message must fit the send buffer whole
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const std::vector<uint8_t>& bytes = request.Bytes();
  ssize_t sent;
  do {
    sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return ExchangeResult::kNoHost;
  }
  answer.resize(kMaxMessage);
  ssize_t got;
  do {
    got = recv(fd, answer.data(), answer.size(), MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  int err = errno;
  close(fd);
  if (got <= 0 || static_cast<size_t>(got) > answer.size()) {
    return got < 0 && (err == EAGAIN || err == EWOULDBLOCK) ? ExchangeResult::kTimeout : ExchangeResult::kNoHost;
  }
  answer.resize(static_cast<size_t>(got));
  return ExchangeResult::kOk;
}

// A device name of a service, "PFX1:": three letters or digits and one instance digit, the
// colon optional. Upper-cased into out ("VQS1:"). False when malformed.
inline bool NormaliseDeviceName(const std::u16string& name, std::u16string& out) {
  size_t n = name.size();
  if (n == 5 && name[4] == u':') n = 4;
  if (n != 4) return false;
  out.clear();
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    bool digit = c >= u'0' && c <= u'9';
    bool letter = c >= u'A' && c <= u'Z';
    if (i < 3 ? !(digit || letter) : !digit) return false;
    out.push_back(c);
  }
  out.push_back(u':');
  return true;
}

}  // namespace vq::services
