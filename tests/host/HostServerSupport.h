// The VQServer registry entry for the host and board tests, on a loopback address of the
// test's own: the server's call port is fixed (5123), so tests that run at once (also in other
// build folders) must not share an address. The address comes from the test process's id in
// 127.77.0.0/16, which no other test folder uses; a test retries on the next one when it is
// taken all the same.
#pragma once

#include <string>
#include <unistd.h>

namespace hosttest {

inline std::string TestAddress(int attempt) {
  unsigned id = static_cast<unsigned>(getpid()) + static_cast<unsigned>(attempt) * 251u;
  return "127.77." + std::to_string((id / 250u) % 256u) + "." + std::to_string(id % 250u + 1u);
}

inline std::string ServerEntry(const std::string& address, const std::string& load = "0") {
  return "[VQServer]\nPrefix=VQS\nInstance=1\nProgram=vqserver\n"
         "Arguments=--state \\VQBoard\\station.station --save \\VQBoard\\station.station --listen " +
         address +
         " --ready-file \\VQBoard\\run\\VQServer.ready\n"
         "ReadyFile=\\VQBoard\\run\\VQServer.ready\nLoad=" +
         load + "\n";
}

}  // namespace hosttest
