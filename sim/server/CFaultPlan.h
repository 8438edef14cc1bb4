// Faults that the server stand-in injects on request (--fail, --drop, --silent): a named call
// fails with a given code, ends the connection, or is never answered, either every time or
// only the n-th time the server receives that call (counted over the server's whole run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WireCalls.h"

enum class FaultAction { None, Fail, Drop, Silent };

class CFaultPlan {
 public:
  // Adds a rule from an option value: "CALL=CODE[@N]" for Fail, "CALL[@N]" for Drop and
  // Silent. False with a reason for an unknown call, a bad number, or a call that never
  // reaches the server.
  bool Add(FaultAction action, const std::string& text, std::string& error);
  // Counts one more request of call and returns what to do with it (the first rule that
  // matches); *code is set for Fail.
  FaultAction Next(uint16_t call, int32_t* code);

 private:
  struct Rule {
    FaultAction action;
    uint16_t call;
    int32_t code;
    uint64_t nth;  // 0: every time
  };
  std::vector<Rule> rules_;
  uint64_t counts_[kCallEnd] = {};
};
