#include "CSession.h"

#include "VQClient.h"
#include "WireCalls.h"
#include "WireReply.h"

namespace {

constexpr size_t kReceiveChunk = 16384;

}  // namespace

int32_t CSession::Logon(const char* host, uint16_t port, int32_t timeoutMs,
                        const std::vector<WireValue>& logonFields) {
  if (state_ != State::None) Logoff();
  Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint32_t> addresses;
  int32_t r = ResolveIPv4(host, deadline, addresses);
  if (r != VQ_OK) return r;
  r = VQ_E_NETWORK;
  for (uint32_t a : addresses) {
    r = socket_.Connect(a, port, deadline);
    if (r == VQ_OK || r == VQ_E_TIMEOUT) break;
  }
  if (r != VQ_OK) return r;

  state_ = State::Open;
  timeoutMs_ = timeoutMs;
  received_.clear();
  std::vector<WireValue> none;
  // The logon shares the deadline of the connect: the whole logon ends within the time-out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  timeoutMs_ = left > 0 ? static_cast<int32_t>(left) : 1;
  r = Exchange(kCallClientLogonEx, logonFields, none);
  timeoutMs_ = timeoutMs;
  if (r != VQ_OK) {
    socket_.Close();
    state_ = State::None;
  }
  return r;
}

int32_t CSession::Call(uint16_t call, const std::vector<WireValue>& in,
                       std::vector<WireValue>& out) {
  if (state_ == State::None) return VQ_E_NOT_LOGGED_ON;
  if (state_ == State::Broken) return VQ_E_CONNECTION_LOST;
  return Exchange(call, in, out);
}

int32_t CSession::Logoff() {
  if (state_ == State::None) return VQ_E_NOT_LOGGED_ON;
  int32_t r = VQ_E_CONNECTION_LOST;
  if (state_ == State::Open) {
    std::vector<WireValue> none, out;
    r = Exchange(kCallClientLogoff, none, out);
  }
  socket_.Close();
  received_.clear();
  state_ = State::None;
  return r;
}

void CSession::Break() {
  socket_.Close();
  received_.clear();
  state_ = State::Broken;
}

int32_t CSession::Exchange(uint16_t call, const std::vector<WireValue>& in,
                           std::vector<WireValue>& out) {
  const WireCallInfo* info = WireFindCall(call);
  if (info == nullptr || !WireMatches(in, info->request)) return VQ_E_BAD_ARGUMENT;
  WireMessage request;
  request.kind = kWireRequest;
  request.call = call;
  request.sequence = ++sequence_;
  request.values = in;
  std::vector<uint8_t> frame;
  if (!WireEncode(request, frame)) return VQ_E_BAD_ARGUMENT;  // too big for one frame

  Deadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  size_t sent = 0;
  int32_t r = socket_.SendAll(frame.data(), frame.size(), deadline, &sent);
  if (r != VQ_OK) {
    // Half a frame on the wire leaves the stream unusable; nothing sent leaves it intact.
    if (r != VQ_E_TIMEOUT || sent != 0) Break();
    return r;
  }

  for (;;) {
    uint32_t bodySize = 0;
    int peek = WirePeekFrame(received_.data(), received_.size(), &bodySize);
    if (peek < 0) {
      Break();
      return VQ_E_MALFORMED;
    }
    if (peek > 0 && received_.size() - 4 >= bodySize) {
      int32_t result = VQ_E_MALFORMED;
      std::vector<WireValue> values;
      ReplyStatus s =
          WireDecodeReply(received_.data() + 4, bodySize, call, request.sequence, &result, values);
      received_.erase(received_.begin(), received_.begin() + 4 + bodySize);
      if (s == ReplyStatus::Stale) continue;
      if (s == ReplyStatus::Malformed) {
        Break();
        return VQ_E_MALFORMED;
      }
      if (result == VQ_OK) out = std::move(values);
      return result;
    }
    // Whatever has arrived, up to a chunk (or the rest of a larger frame): the answer's
    // length and its body then come in one receive.
    size_t need = peek > 0 ? 4 + bodySize - received_.size() : 4 - received_.size();
    r = socket_.Receive(received_, need > kReceiveChunk ? need : kReceiveChunk, deadline);
    if (r == VQ_E_TIMEOUT) return r;  // the partial answer stays; a later call skips it
    if (r != VQ_OK) {
      Break();
      return r;
    }
  }
}
