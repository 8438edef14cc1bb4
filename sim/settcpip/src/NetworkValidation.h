// The checks a value must pass before the library stores it: dotted IPv4 addresses, subnet
// masks and board names (README.md gives the rules).
#pragma once

#include <string>

namespace vqsettcpip {

// Four decimal parts 0..255 joined by dots, each 1 to 3 digits without a leading zero
// ("010" is refused, since some readers take it for octal). Nothing else, no blanks.
bool IsDottedAddress(const std::string& text);
// A dotted address whose bits are ones then zeros, with at least one leading one.
bool IsSubnetMask(const std::string& text);
// One host-name label: 1..15 letters, digits or hyphens, neither first nor last a hyphen.
bool IsBoardName(const std::string& text);

}  // namespace vqsettcpip
