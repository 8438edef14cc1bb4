// The server stand-in (vqserver) for a test: started on a free loopback address (or one the
// test names), ready once it listens, stopped at destruction whatever the test did.
//
//   vqkit::CServerStandIn server;
//   ASSERT_TRUE(server.Start({"--state", stationFile})) << server.Problem();
//   ... log on to server.Address() ...
#pragma once

#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "vqkit/Child.h"
#include "vqkit/TempDir.h"

namespace vqkit {

class CServerStandIn {
 public:
  // folder: where its ready file ("ready") and its standard error ("stderr") are kept;
  // without one, a temporary folder of its own (Dir()), removed at destruction.
  CServerStandIn();
  explicit CServerStandIn(std::string folder);
  ~CServerStandIn() { Stop(); }
  CServerStandIn(const CServerStandIn&) = delete;
  CServerStandIn& operator=(const CServerStandIn&) = delete;

  // Starts "vqserver --listen ADDRESS --ready-file ... args" on a free loopback address,
  // taking another when the server cannot listen on the one it was given (someone else took
  // it meanwhile). False when it did not come up within 10 s: Problem() says why, ExitStatus()
  // has its exit status if it ended. pick gives the addresses to try (FreeLoopback when null).
  bool Start(const std::vector<std::string>& args,
             const std::function<std::string()>& pick = nullptr);
  // The same on address exactly, with no second try (a test of a taken address).
  bool StartOn(const std::string& address, const std::vector<std::string>& args);

  // SIGTERM, then SIGKILL after 5 s; the exit status (ExitStatusOf), -1 if it never ran.
  int Stop();

  bool Running() const { return child_.Running(); }
  int ExitStatus() const { return exitStatus_; }
  const std::string& Address() const { return address_; }
  const std::string& Problem() const { return problem_; }
  const std::string& Dir() const { return folder_; }
  // Its standard error so far (with "--log": one line per call served).
  std::string Stderr() const;
  const std::string& StderrPath() const { return errorsPath_; }

 private:
  // 1: it could not listen there; 0: up; -1: any other failure.
  int TryOn(const std::string& address, const std::vector<std::string>& args);

  std::unique_ptr<CTempDir> own_;
  std::string folder_;
  std::string errorsPath_;
  std::string address_;
  std::string problem_;
  CChild child_;
  int exitStatus_ = -1;
};

}  // namespace vqkit
