/*
 * Checks addresses, masks and board names character by character, with ParseDotted giving the two
 * address checks one shared parser.
 */
#include "NetworkValidation.h"

#include <cstdint>

namespace vqsettcpip {
namespace {

constexpr size_t kMaxBoardName = 15;

bool ParseDotted(const std::string& text, uint32_t& value) {
  value = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    size_t start = pos;
    unsigned number = 0;
    // Takes up to four digits, one more than allowed, so that "1234" is seen as too long while
    // number stays far from overflow.
    while (pos < text.size() && pos - start < 4 && text[pos] >= '0' && text[pos] <= '9') {
      number = number * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    size_t digits = pos - start;
    if (digits == 0 || digits > 3 || number > 255) return false;
    if (digits > 1 && text[start] == '0') return false;
    value = (value << 8) | number;
  }
  return pos == text.size();
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsDottedAddress(const std::string& text) {
  uint32_t value;
  return ParseDotted(text, value);
}

bool IsSubnetMask(const std::string& text) {
  uint32_t value;
  if (!ParseDotted(text, value) || value == 0) return false;
  // Ones then zeros: the inverted mask plus one is a power of two (or zero for /32).
  uint32_t hostBits = ~value;
  return (hostBits & (hostBits + 1)) == 0;
}

bool IsBoardName(const std::string& text) {
  if (text.empty() || text.size() > kMaxBoardName) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  for (char c : text) {
    if (!IsAsciiAlnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace vqsettcpip
