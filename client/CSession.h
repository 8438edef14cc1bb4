// The client library's one session with the server: the connection, the call time-out and
// the request numbering. A call sends one request frame and waits, within the time-out, for
// the answer with its number; answers to earlier calls that timed out are skipped, so a slow
// answer never passes for the next call's. A broken stream (lost, malformed) ends the
// connection; the session then reports VQ_E_CONNECTION_LOST until the next logon or logoff.
// Not thread-safe by itself: the exported calls serialise on one lock.
//
// A call builds nothing per call: the request is written straight into a buffer the session
// keeps, the answer is received into another and decoded where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CSocket.h"
#include "WireFormat.h"

class CSession {
 public:
  // Resolves host, connects to port and sends the logon fields, all within timeoutMs. On
  // failure there is no session.
  int32_t Logon(const char* host, uint16_t port, int32_t timeoutMs, const WireArg* logonFields,
                size_t count);
  // One call: the count fields of in must match the call's request signature. On VQ_OK *out
  // points at the answer's fields, valid until the session's next call.
  int32_t Call(uint16_t call, const WireArg* in, size_t count, const WireView** out);
  // Says good-bye (waiting at most the time-out) and ends the session in any case.
  int32_t Logoff();

 private:
  enum class State { None, Open, Broken };
  int32_t Exchange(uint16_t call, const WireArg* in, size_t count);
  void Break();
  void Forget();

  State state_ = State::None;
  CSocket socket_;
  int32_t timeoutMs_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> request_;  // the frame being sent
  // Bytes received and not yet used lie in received_[head_, tail_): a partial frame, or what
  // a receive brought beyond the answer it waited for. The buffer holds at most a frame and
  // one receive more; its size only grows (the bytes beyond tail_ are room).
  std::vector<uint8_t> received_;
  size_t head_ = 0;
  size_t tail_ = 0;
  WireView answer_;  // the last answer, decoded in received_
};
