#include "WireReply.h"

#include "WireCalls.h"

ReplyStatus WireDecodeReply(const uint8_t* body, size_t size, uint16_t call, uint32_t sequence,
                            int32_t* result, std::vector<WireValue>& values) {
  const WireCallInfo* info = WireFindCall(call);
  if (info == nullptr) return ReplyStatus::Malformed;
  WireMessage m;
  if (WireDecode(body, size, m) != WireStatus::Ok || m.kind != kWireResponse) {
    return ReplyStatus::Malformed;
  }
  // Sequence numbers wrap; an answer from before ours is one we stopped waiting for.
  if (static_cast<int32_t>(m.sequence - sequence) < 0) {
    return WireFindCall(m.call) != nullptr ? ReplyStatus::Stale : ReplyStatus::Malformed;
  }
  if (m.sequence != sequence || m.call != call) return ReplyStatus::Malformed;
  if (m.result == 0 ? !WireMatches(m.values, info->response) : !m.values.empty()) {
    return ReplyStatus::Malformed;
  }
  *result = m.result;
  values = std::move(m.values);
  return ReplyStatus::Ok;
}
