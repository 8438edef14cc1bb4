/*
 * Runs the vqserver program for a test and reports how it started and ended. Start offers
 * addresses one after another to TryOn, which launches the server and waits for its ready file or
 * its end. The ready file and the standard error file lie in one folder, so two servers must not
 * share a folder at the same time.
 */
#include "vqkit/Server.h"

#include <signal.h>
#include <unistd.h>

#include "vqkit/Files.h"
#include "vqkit/Loopback.h"
#include "vqkit/Wait.h"

namespace vqkit {

CServerStandIn::CServerStandIn()
    : own_(std::make_unique<CTempDir>("vqserver")), folder_(own_->Path()),
      errorsPath_(folder_ + "/stderr") {}

// The folder belongs to the caller here and outlives the object.
CServerStandIn::CServerStandIn(std::string folder)
    : folder_(std::move(folder)), errorsPath_(folder_ + "/stderr") {}

bool CServerStandIn::Start(const std::vector<std::string>& args,
                           const std::function<std::string()>& pick) {
  const int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string address = pick ? pick() : FreeLoopback();
    if (address.empty()) {
      problem_ = "no free loopback address";
      return false;
    }
    int outcome = TryOn(address, args);
    if (outcome != 1) return outcome == 0;  // up, or a failure another address would not mend
  }
  problem_ = "no loopback address to listen on after " + std::to_string(kAttempts) + " tries: " +
             problem_;
  return false;
}

bool CServerStandIn::StartOn(const std::string& address, const std::vector<std::string>& args) {
  return TryOn(address, args) == 0;
}

// Gives 0 when the server is up, 1 when the address was taken and another may work, and -1 for
// other failures.
int CServerStandIn::TryOn(const std::string& address, const std::vector<std::string>& args) {
  Stop();
  exitStatus_ = -1;
  const std::string ready = folder_ + "/ready";
  // A ready file left from an earlier run would make the new server look ready at once.
  unlink(ready.c_str());
  unlink(errorsPath_.c_str());
  std::vector<std::string> argv = {Bin("vqserver"), "--listen", address, "--ready-file", ready};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!child_.Start(argv, ChildStreams{"/dev/null", errorsPath_})) {
    problem_ = "cannot start vqserver";
    return -1;
  }
  address_ = address;
  // The server puts its ready file in place (whole, by a rename) once it listens.
  bool up = WaitFor([&] { return Exists(ready) || child_.WaitEnd(0); }, 10000);
  if (up && child_.Running()) {
    problem_.clear();
    return 0;
  }
  if (child_.Running()) {
    // Zero leaves hardly any time after SIGTERM before SIGKILL follows.
    child_.Stop(0);
    problem_ = "vqserver did not get ready on " + address + ": " + Stderr();
    return -1;
  }
  exitStatus_ = ExitStatusOf(child_.Status());
  problem_ = "vqserver ended with " + std::to_string(exitStatus_) + ": " + Stderr();
  // Status 1 alone does not prove a taken address, so the message is checked as well.
  bool taken = exitStatus_ == 1 && Stderr().find("cannot listen on") != std::string::npos;
  return taken ? 1 : -1;
}

int CServerStandIn::Stop() {
  // With no server running, the last known status is given again.
  if (!child_.Running()) return exitStatus_;
  if (!child_.Signal(SIGTERM, 5000)) child_.Signal(SIGKILL, 5000);
  exitStatus_ = ExitStatusOf(child_.Status());
  return exitStatus_;
}

std::string CServerStandIn::Stderr() const { return ReadFile(errorsPath_); }

}  // namespace vqkit
