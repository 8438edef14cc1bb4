// End-to-end fixture: runs the built VQExtract against the server stand-in vqserver, with the
// test kit (tests/kit) underneath.
//
//   e2e::CTempDir dir;                                  // fresh folder, removed at the end;
//                                                       // also the device root (VQ_ROOT)
//   e2e::CServer server(dir, stateText);                // vqserver with that state, listening
//   ASSERT_TRUE(server.Running()) << server.Problem();
//   e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("out.ini"), server.Address()});
//   EXPECT_EQ(run.exitCode, 0);
//   EXPECT_EQ(run.output, expectedConsole);             // standard output, byte for byte
//   EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(dir.Path("out.ini"))), expectedFile);
//   ...after an import: server.State() is the state the server saved.
//
// Addresses: each server listens on a free loopback address that the kit picks (the call port
// is fixed), so that tests run side by side, also in other build folders; tests therefore pass
// server.Address() to the program; a test that needs an address where nothing listens takes
// vqkit::FreeLoopback().
//
// Every helper reports failures through its results (exit code, Running(), Problem()); none
// throws. CServer stops its server in its destructor whatever the test did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vqkit/Child.h"
#include "vqkit/Files.h"
#include "vqkit/Loopback.h"
#include "vqkit/Server.h"
#include "vqkit/TempDir.h"

namespace e2e {

// The kit's program runs, folders and files (see vqkit/Child.h, TempDir.h, Files.h).
using vqkit::CTempDir;
using vqkit::Exists;
using vqkit::ReadFile;
using vqkit::RunProgram;
using vqkit::RunResult;
using vqkit::WriteFile;

// Runs VQ_BIN_DIR/VQExtract with args, with dir as the device root (VQ_ROOT).
RunResult RunExtract(const CTempDir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

// Writes text into dir as name and imports it into server ("import", the file, the server's
// address). output is the console after the logon lines (ConsoleStart of the address for
// "import"); a console that does not start with them is kept whole behind "unexpected start: "
// and a file that cannot be written gives "cannot write <path>" with exitCode -1, so that a
// comparison with the expected rest fails and shows why.
class CServer;
RunResult RunImport(const CTempDir& dir, const CServer& server, const std::string& text,
                    const std::string& name = "in.ini");

// The text with the value of every "DateGenerated=" line replaced by "*": the one line of an
// export that changes from run to run. An empty value stays empty, so a missing date shows.
std::string MaskDate(const std::string& text);

// Counts the non-overlapping occurrences of needle in text.
int CountOf(const std::string& text, const std::string& needle);

// Expected texts that every VQExtract run shares.
// The console up to a successful first logon: banner, "Connecting to ..." and "Try 1, ...";
// mode is "export" (also for VERSION) or "import".
std::string ConsoleStart(const std::string& address, const std::string& mode);
// The file's [Application] section as MaskDate leaves it (the file's first bytes), with the
// stand-in library's and server's version texts.
std::string ApplicationSection(const std::string& serverVersion = "VQServer 1.0 (stand-in)");
// The minimal station state: the [station] record only (add records behind it).
std::string StationHeader();
// One record of a state text as the server saves it: from its header line ("grade 1" finds
// "[grade 1]") up to the next record; "" when the record is not there.
std::string StateRecord(const std::string& state, const std::string& record);

// The server stand-in, started on a free loopback address with the station state stateText
// (vqserver's state-file format, written into dir) and extra command-line options (fault
// injection and the like: "--fail", "GetTanksCount=1"). The constructor returns once the
// server listens, or has given up (Running() false, Problem() says why). The destructor stops
// the server. saveState false: the server keeps no state file (State() is ""), which makes runs
// with many write calls much faster (every save is synced to disk); the log still shows every
// call.
class CServer {
 public:
  CServer(const CTempDir& dir, const std::string& stateText,
          const std::vector<std::string>& options = {}, bool saveState = true);
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  bool Running() const { return server_->Running(); }
  const std::string& Problem() const { return problem_.empty() ? server_->Problem() : problem_; }
  // The address it listens on.
  const std::string& Address() const { return server_->Address(); }
  // The state file, which the server keeps up to date after every write call.
  const std::string& StatePath() const { return statePath_; }
  std::string State() const;
  // The server's call log (one line per call it served).
  const std::string& LogPath() const { return server_->StderrPath(); }
  std::string Log() const;

  // Stops the server now (also done by the destructor).
  void Stop();

 private:
  std::string folder_;
  std::string statePath_;
  std::string problem_;
  std::unique_ptr<vqkit::CServerStandIn> server_;
};

}  // namespace e2e
