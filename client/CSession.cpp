#include "CSession.h"

#include <cstring>

#include "VQClient.h"
#include "WireCalls.h"
#include "WireReply.h"

namespace {

constexpr size_t kReceiveChunk = 16384;

// True when the fields have exactly the types of signature.
bool ArgsMatch(const WireArg* in, size_t count, const char* signature) {
  for (size_t i = 0; i < count; ++i) {
    if (signature[i] == 0 || signature[i] != in[i].type) return false;
  }
  return signature[count] == 0;
}

}  // namespace

int32_t CSession::Logon(const char* host, uint16_t port, int32_t timeoutMs,
                        const WireArg* logonFields, size_t count) {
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
  Forget();
  // The logon shares the deadline of the connect: the whole logon ends within the time-out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  timeoutMs_ = left > 0 ? static_cast<int32_t>(left) : 1;
  r = Exchange(kCallClientLogonEx, logonFields, count);
  timeoutMs_ = timeoutMs;
  if (r != VQ_OK) {
    socket_.Close();
    state_ = State::None;
  }
  return r;
}

int32_t CSession::Call(uint16_t call, const WireArg* in, size_t count, const WireView** out) {
  if (state_ == State::None) return VQ_E_NOT_LOGGED_ON;
  if (state_ == State::Broken) return VQ_E_CONNECTION_LOST;
  int32_t r = Exchange(call, in, count);
  if (r == VQ_OK) *out = &answer_;
  return r;
}

int32_t CSession::Logoff() {
  if (state_ == State::None) return VQ_E_NOT_LOGGED_ON;
  int32_t r = VQ_E_CONNECTION_LOST;
  if (state_ == State::Open) r = Exchange(kCallClientLogoff, nullptr, 0);
  socket_.Close();
  Forget();
  state_ = State::None;
  return r;
}

void CSession::Break() {
  socket_.Close();
  Forget();
  state_ = State::Broken;
}

void CSession::Forget() {
  head_ = 0;
  tail_ = 0;
  answer_.count = 0;
}

int32_t CSession::Exchange(uint16_t call, const WireArg* in, size_t count) {
  const WireCallInfo* info = WireFindCall(call);
  if (info == nullptr || !ArgsMatch(in, count, info->request)) return VQ_E_BAD_ARGUMENT;
  // The last answer has been used: its bytes go.
  if (head_ == tail_) head_ = tail_ = 0;
  const uint32_t sequence = ++sequence_;
  request_.clear();
  if (!WireEncodeArgs(kWireRequest, call, sequence, 0, in, count, request_)) {
    return VQ_E_BAD_ARGUMENT;  // too big for one frame
  }

  Deadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  size_t sent = 0;
  int32_t r = socket_.SendAll(request_.data(), request_.size(), deadline, &sent);
  if (r != VQ_OK) {
    // Half a frame on the wire leaves the stream unusable; nothing sent leaves it intact.
    if (r != VQ_E_TIMEOUT || sent != 0) Break();
    return r;
  }

  for (;;) {
    const size_t have = tail_ - head_;
    uint32_t bodySize = 0;
    int peek = WirePeekFrame(received_.data() + head_, have, &bodySize);
    if (peek < 0) {
      Break();
      return VQ_E_MALFORMED;
    }
    if (peek > 0 && have - 4 >= bodySize) {
      int32_t result = VQ_E_MALFORMED;
      ReplyStatus s = WireDecodeReplyView(received_.data() + head_ + 4, bodySize, call, sequence,
                                          &result, answer_);
      head_ += 4 + bodySize;
      if (s == ReplyStatus::Stale) continue;
      if (s == ReplyStatus::Malformed) {
        Break();
        return VQ_E_MALFORMED;
      }
      return result;
    }
    // Whatever has arrived, up to a chunk (or the rest of a larger frame): the answer's
    // length and its body then come in one receive.
    size_t need = peek > 0 ? 4 + bodySize - have : 4 - have;
    size_t want = need > kReceiveChunk ? need : kReceiveChunk;
    if (received_.size() - tail_ < want) {
      if (head_ > 0) {
        if (have != 0) std::memmove(received_.data(), received_.data() + head_, have);
        head_ = 0;
        tail_ = have;
      }
      if (received_.size() - tail_ < want) received_.resize(tail_ + want);
    }
    size_t got = 0;
    r = socket_.Receive(received_.data() + tail_, want, deadline, &got);
    if (r == VQ_E_TIMEOUT) return r;  // the partial answer stays; a later call skips it
    if (r != VQ_OK) {
      Break();
      return r;
    }
    tail_ += got;
  }
}
