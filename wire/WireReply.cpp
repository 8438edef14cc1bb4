/*
 * Decides whether a response body answers the request being waited for, is a late answer to an
 * earlier one, or is unusable. The copying variant runs the same checks through a view.
 */
#include "WireReply.h"

#include "WireCalls.h"

ReplyStatus WireDecodeReplyView(const uint8_t* body, size_t size, uint16_t call,
                                uint32_t sequence, int32_t* result, WireView& view) {
  const WireCallInfo* info = WireFindCall(call);
  if (info == nullptr) return ReplyStatus::Malformed;
  if (WireDecodeView(body, size, view) != WireStatus::Ok || view.kind != kWireResponse) {
    return ReplyStatus::Malformed;
  }
  // Sequence numbers wrap; an answer from before ours is one we stopped waiting for.
  if (static_cast<int32_t>(view.sequence - sequence) < 0) {
    // The signed difference survives wrapping: waiting for 2, an answer numbered 0xFFFFFFFF gives
    // -3 and is stale.
    return WireFindCall(view.call) != nullptr ? ReplyStatus::Stale : ReplyStatus::Malformed;
  }
  if (view.sequence != sequence || view.call != call) return ReplyStatus::Malformed;
  // Success must carry exactly the call's response fields, failure none.
  if (view.result == 0 ? !WireMatches(view, info->response) : view.count != 0) {
    return ReplyStatus::Malformed;
  }
  *result = view.result;
  return ReplyStatus::Ok;
}

ReplyStatus WireDecodeReply(const uint8_t* body, size_t size, uint16_t call, uint32_t sequence,
                            int32_t* result, std::vector<WireValue>& values) {
  WireView view;
  ReplyStatus s = WireDecodeReplyView(body, size, call, sequence, result, view);
  // values is left as it was unless the reply is Ok.
  if (s != ReplyStatus::Ok) return s;
  values.clear();
  values.reserve(view.count);
  for (size_t i = 0; i < view.count; ++i) values.push_back(WireValueOf(view.fields[i]));
  return ReplyStatus::Ok;
}
