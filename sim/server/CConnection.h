// One client connection of the server stand-in, without its socket: bytes that arrive go in
// through Feed, answers come out of Output. Frames are checked for size and shape before
// anything is served; a connection whose framing breaks is ended, a well-framed request that
// is wrong for its call gets an error answer. Kept apart from the socket loop so that tests
// and the fuzz target can drive it in-process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "CFaultPlan.h"
#include "CStation.h"
#include "Dispatcher.h"

struct ServerContext {
  CStation* station = nullptr;
  CFaultPlan* faults = nullptr;          // may be null: no faults
  std::function<bool()> save;            // after each write; false: the save failed
  FILE* log = nullptr;                   // may be null: no log
};

class CConnection {
 public:
  CConnection(ServerContext& context, int number) : context_(context), number_(number) {}

  // Takes bytes from the peer and serves every whole request among them. False when the
  // connection must end now (broken framing, a --drop rule).
  bool Feed(const uint8_t* data, size_t size);
  // Answers waiting to be sent; the caller removes what it sent.
  std::vector<uint8_t>& Output() { return output_; }

 private:
  bool ServeFrame(const uint8_t* body, size_t size);
  // Appends the answer to request: code, and on VQ_OK the fields in answer_.
  void Answer(const WireView& request, int32_t code);
  // Logs a request and its outcome (when there is a log: most servers run without one).
  void Log(const WireView& request, const char* what, int32_t code) {
    if (context_.log != nullptr) WriteLog(request, what, code);
  }
  void WriteLog(const WireView& request, const char* what, int32_t code);

  ServerContext& context_;
  int number_;
  ClientSession session_;
  std::vector<uint8_t> input_;  // at most one partial frame
  std::vector<uint8_t> output_;
  // The request being served, decoded where its bytes lie, and its answer's fields: kept
  // with the connection so that serving a request builds nothing.
  WireView request_;
  CAnswerFields answer_;
};
