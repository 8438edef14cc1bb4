// How the client reads the server's answer to the call it waits for. Kept apart from the
// socket code so that it can be driven in-process (tests, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "WireFormat.h"

enum class ReplyStatus {
  Ok,        // the answer: *result set, values hold the outputs (none unless *result is 0)
  Stale,     // a well-formed answer to an earlier call that ran out of time: skip it
  Malformed  // anything else
};

// Decodes one response body awaited for call with sequence. A successful answer must carry
// exactly the call's response signature; a failed one no field.
ReplyStatus WireDecodeReply(const uint8_t* body, size_t size, uint16_t call, uint32_t sequence,
                            int32_t* result, std::vector<WireValue>& values);
// The same, decoding in place: on Ok, view holds the answer's fields (none unless *result is
// 0), valid as long as the body's bytes are; otherwise view holds nothing of use.
ReplyStatus WireDecodeReplyView(const uint8_t* body, size_t size, uint16_t call,
                                uint32_t sequence, int32_t* result, WireView& view);
