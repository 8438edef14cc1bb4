// Test faults: which calls of the four functions fail on purpose. Calls are numbered per
// function and per process, from 1. A fault setting is "always", "never" (or empty or "0"),
// or a comma-separated list of call numbers, where "N+" means call N and every later one.
// Settings come from the [Faults] section of network.ini and from the environment variable
// VQ_SETTCPIP_FAULTS ("SetIPConfig=1+;GetBoardName=2"); a call fails when either says so.
#pragma once

#include <cstdint>
#include <string>

namespace vqsettcpip {

enum class Call { GetIPConfig, GetBoardName, SetIPConfig, SetBoardName };

const char* CallName(Call call);
// Counts a call of the function in this process and returns its number (1 for the first).
uint32_t NumberCall(Call call);
// Whether call number n matches a fault setting. A setting that cannot be read is reported
// on standard error and matches nothing.
bool FaultMatches(const std::string& setting, uint32_t n);
// The setting for the function named in VQ_SETTCPIP_FAULTS, or "" when it names none.
std::string EnvironmentFault(Call call);

}  // namespace vqsettcpip
