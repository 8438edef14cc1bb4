/*
 * Parses fault rules from option texts and decides for a received request whether one applies. Add
 * cuts the text from its end, first @N and then =CODE, until the call's name is left, and stores a
 * rule only when all parts are valid. Next keeps one counter per call, independent of the rules.
 */
#include "CFaultPlan.h"

#include <charconv>

namespace {

bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // Requiring r.ptr == e rejects trailing text such as "3x"; a number too large for int64_t fails
  // through r.ec.
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && out >= lo && out <= hi;
}

}  // namespace

bool CFaultPlan::Add(FaultAction action, const std::string& text, std::string& error) {
  std::string rest = text;
  Rule rule{action, 0, 0, 0};
  // "CALL=-5@3" gives nth 3 and leaves "CALL=-5", from which code -5 and the name "CALL" follow.
  // Without an @, nth stays 0.
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    int64_t n = 0;
    if (!ParseNumber(rest.substr(at + 1), 1, INT64_MAX, n)) {
      error = "\"" + text + "\": @N needs a count from 1";
      return false;
    }
    rule.nth = static_cast<uint64_t>(n);
    rest.resize(at);
  }
  if (action == FaultAction::Fail) {
    size_t eq = rest.find('=');
    int64_t code = 0;
    if (eq == std::string::npos ||
        !ParseNumber(rest.substr(eq + 1), INT32_MIN, INT32_MAX, code) || code == 0) {
      error = "\"" + text + "\": expected CALL=CODE[@N] with a code other than 0";
      return false;
    }
    rule.code = static_cast<int32_t>(code);
    rest.resize(eq);
  }
  const WireCallInfo* info = WireFindCallByName(rest.c_str());
  if (info == nullptr) {
    error = "\"" + rest + "\" is no call that reaches the server";
    return false;
  }
  rule.call = info->call;
  rules_.push_back(rule);
  return true;
}

FaultAction CFaultPlan::Next(uint16_t call, int32_t* code) {
  if (call == 0 || call >= kCallEnd) return FaultAction::None;
  // Counted even when no rule matches, so @3 means the third request of this call, not the third
  // match.
  uint64_t n = ++counts_[call];
  for (const Rule& r : rules_) {
    if (r.call == call && (r.nth == 0 || r.nth == n)) {
      *code = r.code;
      return r.action;
    }
  }
  return FaultAction::None;
}
