// Loopback addresses where nothing listens, for tests that run side by side with others, in
// this build folder and in other checkouts on the same machine. The server stand-in's ports
// are fixed (5123 for calls, 5124 for events), so a test takes an address of its own instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vqkit {

// The ports of the server stand-in.
inline constexpr uint16_t kCallPort = 5123;
inline constexpr uint16_t kEventsPort = 5124;

// A random address of 127.100.0.0 to 127.254.255.254 (a range no test names literally) on
// which each of ports can be bound now: nothing listens there. Several tries; "" when every
// one was taken. Whoever then listens there may still lose a race with another process and
// must take another address when its listen fails.
std::string FreeLoopback(std::initializer_list<uint16_t> ports = {kCallPort, kEventsPort});

// True when each of ports can be bound on address now.
bool LoopbackFree(const std::string& address, std::initializer_list<uint16_t> ports);

}  // namespace vqkit
