// The VQServer registry entry for the host and board tests, on a loopback address of the
// test's own: the server's call port is fixed (5123), so tests that run at once (also in other
// build folders) must not share an address. The address is a free one the kit picks; a test
// takes another when it is taken all the same.
#pragma once

#include <string>

#include "vqkit/Loopback.h"

namespace hosttest {

inline std::string TestAddress() { return vqkit::FreeLoopback(); }

inline std::string ServerEntry(const std::string& address, const std::string& load = "0") {
  return "[VQServer]\nPrefix=VQS\nInstance=1\nProgram=vqserver\n"
         "Arguments=--state \\VQBoard\\station.station --save \\VQBoard\\station.station --listen " +
         address +
         " --ready-file \\VQBoard\\run\\VQServer.ready\n"
         "ReadyFile=\\VQBoard\\run\\VQServer.ready\nLoad=" +
         load + "\n";
}

}  // namespace hosttest
