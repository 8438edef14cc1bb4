// Internal: the services channel between the platform's services interface (the client,
// ServiceClient.cpp) and the service host (sim/host). Header-only, so that the host compiles
// the same definitions without reaching into the platform library's hidden symbols.
//
// The channel is a UNIX-domain sequenced-packet socket at <root>/.vqplatform/services. One
// connection carries one request and its answer, so concurrent callers never share a stream
// and a caller inside the host's own process is served by another of the host's threads.
// Addressing (with the long-path fallback through the folder's descriptor), the exchange and
// the little-endian codec are the local channels' own (channel/LocalChannel.h,
// channel/LittleEndian.h); the system calls go through the table the caller passes.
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

#include "channel/LittleEndian.h"
#include "channel/LocalChannel.h"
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
  void U8(uint8_t v) { channel::PutU8(bytes_, v); }
  void U16(uint16_t v) { channel::PutU16(bytes_, v); }
  void U32(uint32_t v) { channel::PutU32(bytes_, v); }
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
  CWireReader(const uint8_t* data, size_t size) : in_(data, size) {}
  uint8_t U8() {
    uint8_t v = 0;
    if (ok_ && !in_.U8(v)) ok_ = false;
    return ok_ ? v : 0;
  }
  uint16_t U16() {
    uint16_t v = 0;
    if (ok_ && !in_.U16(v)) ok_ = false;
    return ok_ ? v : 0;
  }
  uint32_t U32() {
    uint32_t v = 0;
    if (ok_ && !in_.U32(v)) ok_ = false;
    return ok_ ? v : 0;
  }
  std::u16string Text() {
    size_t n = U16();
    std::u16string out;
    if (!ok_ || n > kMaxName || !in_.Has(2 * n)) {
      ok_ = false;
      return out;
    }
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(U16()));
    return out;
  }
  std::vector<uint8_t> Block(size_t limit) {
    size_t n = U32();
    std::vector<uint8_t> out;
    if (!ok_ || n > limit || !in_.Has(n)) {
      ok_ = false;
      return out;
    }
    out.assign(in_.Here(), in_.Here() + n);
    in_.Skip(n);
    return out;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && in_.Left() == 0; }

 private:
  channel::CLeReader in_;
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

// The address of the channel for a device root: <root>/.vqplatform/services. False with errno.
inline bool ChannelAddress(const channel::Calls& calls, const std::string& root, channel::LocalAddress* address) {
  return channel::ResolveLocalAddress(calls, vq::StateFolder(root), "services", address);
}

enum class ExchangeResult { kOk, kNoHost, kTimeout };

// One request and its answer over a connection of its own to the host of root. The answer
// waits at most timeoutSeconds.
inline ExchangeResult ExchangeMessage(const channel::Calls& calls, const std::string& root,
                                      const CWireWriter& request, std::vector<uint8_t>& answer, int timeoutSeconds) {
  channel::LocalAddress address;
  if (!ChannelAddress(calls, root, &address)) return ExchangeResult::kNoHost;
  int fd = channel::ConnectLocal(calls, address, timeoutSeconds);
  channel::ReleaseLocalAddress(calls, &address);
  if (fd < 0) return ExchangeResult::kNoHost;
  int buffer = static_cast<int>(2 * kMaxMessage);  // a message must fit the send buffer whole
  calls.setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const std::vector<uint8_t>& bytes = request.Bytes();
  if (!channel::SendWhole(calls, fd, bytes.data(), bytes.size())) {
    calls.close(fd);
    return ExchangeResult::kNoHost;
  }
  answer.resize(kMaxMessage);
  ssize_t got = channel::ReceiveOne(calls, fd, answer.data(), answer.size());
  int err = errno;
  calls.close(fd);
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
