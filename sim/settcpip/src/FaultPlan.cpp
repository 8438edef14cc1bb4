/*
 * Decides whether a numbered call should fail on purpose. NumberCall hands out the number,
 * EnvironmentFault picks a function's setting out of the environment variable, and FaultMatches
 * compares a setting with the number. The counters are the only state kept between calls.
 */
#include "FaultPlan.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace vqsettcpip {
namespace {

// Indexed by the value of Call, so each enumerator needs a slot; static storage starts them at
// zero.
std::atomic<uint32_t> counters[4];

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// One list item: "N" or "N+", N from 1. False when it is neither.
bool ReadItem(const std::string& item, uint32_t& number, bool& andLater) {
  andLater = !item.empty() && item.back() == '+';
  std::string digits = andLater ? item.substr(0, item.size() - 1) : item;
  // Nine digits at most keep the number at 999999999 or less, which fits in 32 bits.
  if (digits.empty() || digits.size() > 9) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number > 0;
}

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::GetIPConfig: return "GetIPConfig";
    case Call::GetBoardName: return "GetBoardName";
    case Call::SetIPConfig: return "SetIPConfig";
    case Call::SetBoardName: return "SetBoardName";
  }
  return "";
}

// fetch_add returns the old count, so concurrent callers each get a different number.
uint32_t NumberCall(Call call) { return counters[static_cast<int>(call)].fetch_add(1) + 1; }

bool FaultMatches(const std::string& setting, uint32_t n) {
  std::string text = Trim(setting);
  if (text.empty() || text == "0" || strcasecmp(text.c_str(), "never") == 0) return false;
  if (strcasecmp(text.c_str(), "always") == 0) return true;
  bool matches = false;
  size_t start = 0;
  // No early return on a match: a bad item later voids the whole setting. With "2,5+", calls 2, 5
  // and 7 match but 3 does not; "1," ends in an empty item and is refused.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    uint32_t number;
    bool andLater;
    if (!ReadItem(Trim(text.substr(start, comma - start)), number, andLater)) {
      fprintf(stderr, "libVQSetTCPIP: fault setting \"%s\" not understood, ignored\n", text.c_str());
      return false;
    }
    if (n == number || (andLater && n > number)) matches = true;
    start = comma + 1;
  }
  return matches;
}

std::string EnvironmentFault(Call call) {
  const char* env = getenv("VQ_SETTCPIP_FAULTS");
  if (env == nullptr) return "";
  std::string all = env;
  std::string found;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    size_t equals = entry.find('=');
    if (equals != std::string::npos && strcasecmp(Trim(entry.substr(0, equals)).c_str(), CallName(call)) == 0) {
      // A later entry for the same function overrides an earlier one.
      found = entry.substr(equals + 1);
    }
    start = end + 1;
  }
  return found;
}

}  // namespace vqsettcpip
