// The client library's one session with the server: the connection, the call time-out and
// the request numbering. A call sends one request frame and waits, within the time-out, for
// the answer with its number; answers to earlier calls that timed out are skipped, so a slow
// answer never passes for the next call's. A broken stream (lost, malformed) ends the
// connection; the session then reports VQ_E_CONNECTION_LOST until the next logon or logoff.
// Not thread-safe by itself: the exported calls serialise on one lock.
#pragma once

#include <cstdint>
#include <vector>

#include "CSocket.h"
#include "WireFormat.h"

class CSession {
 public:
  // Resolves host, connects to port and sends the logon fields, all within timeoutMs. On
  // failure there is no session.
  int32_t Logon(const char* host, uint16_t port, int32_t timeoutMs,
                const std::vector<WireValue>& logonFields);
  // One call: in must match the call's request signature; on VQ_OK out holds the outputs.
  int32_t Call(uint16_t call, const std::vector<WireValue>& in, std::vector<WireValue>& out);
  // Says good-bye (waiting at most the time-out) and ends the session in any case.
  int32_t Logoff();

 private:
  enum class State { None, Open, Broken };
  int32_t Exchange(uint16_t call, const std::vector<WireValue>& in, std::vector<WireValue>& out);
  void Break();

  State state_ = State::None;
  CSocket socket_;
  int32_t timeoutMs_ = 0;
  uint32_t sequence_ = 0;
  // Bytes read but not yet used: a partial frame, or what a receive brought beyond the answer
  // it waited for (at most one chunk more than a frame).
  std::vector<uint8_t> received_;
};
