// End-to-end fixture: runs the built VQExtract against the server stand-in vqserver.
//
//   e2e::CTempDir dir;                                  // fresh folder, removed at the end;
//                                                       // also the device root (VQ_ROOT)
//   e2e::CServer server(dir, "127.0.1.10", stateText);  // vqserver with that state, listening
//   ASSERT_TRUE(server.Running()) << server.Problem();
//   e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("out.ini"), server.Address()});
//   EXPECT_EQ(run.exitCode, 0);
//   EXPECT_EQ(run.output, expectedConsole);             // standard output, byte for byte
//   EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(dir.Path("out.ini"))), expectedFile);
//   ...after an import: server.State() is the state the server saved.
//
// Addresses: each test uses a loopback address of its own, so that tests run side by side
// (ctest -j) with the fixed call port. This folder's tests use 127.0.1.x; the entity tests use
// 127.0.2.x; the tests of forged lines and of files with nothing to import use 127.0.3.x. When the address is taken all the same (the same test running in another build
// folder at the same time), CServer moves on to the next address of the same 127.0.x.0/24
// range (.1 to .249); tests therefore pass server.Address() to the program, never the address
// literal. CServer never takes .250 to .254: a test that needs an address where nothing
// listens uses one of those.
//
// Every helper reports failures through its results (exit code, Running(), Problem()); none
// throws. CServer stops its server in its destructor whatever the test did.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// What a finished program left behind.
struct RunResult {
  int exitCode = -1;   // exit status 0..255; -1: killed by a signal, timed out or not started
  std::string output;  // everything it wrote to standard output
  std::string errors;  // everything it wrote to standard error
};

// Runs program (a path) with args (argv[0] is the program), without a shell. env entries
// "NAME=value" are added to (or replace in) the test's own environment. The program is killed
// after timeoutMs.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, int timeoutMs = 20000);

// Runs VQ_BIN_DIR/VQExtract with args, with dir as the device root (VQ_ROOT).
class CTempDir;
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

// A fresh temporary folder, removed with everything in it at destruction.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  // The folder itself, or the path of name inside it.
  std::string Path(const std::string& name = "") const;

 private:
  std::string path_;
};

// Whole-file helpers; ReadFile gives "" for a missing file (use Exists to tell them apart).
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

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

// The server stand-in, started on address with the station state stateText (vqserver's
// state-file format, written into dir) and extra command-line options (fault injection and
// the like: "--fail", "GetTanksCount=1"). The constructor returns once the server listens, or
// has given up (Running() false, Problem() says why). The destructor stops the server.
// saveState false: the server keeps no state file (State() is ""), which makes runs with many
// write calls much faster (every save is synced to disk); the log still shows every call.
class CServer {
 public:
  CServer(const CTempDir& dir, const std::string& address, const std::string& stateText,
          const std::vector<std::string>& options = {}, bool saveState = true);
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Problem() const { return problem_; }
  // The address it listens on (see Addresses above).
  const std::string& Address() const { return address_; }
  // The state file, which the server keeps up to date after every write call.
  const std::string& StatePath() const { return statePath_; }
  std::string State() const;
  // The server's call log (one line per call it served).
  const std::string& LogPath() const { return logPath_; }
  std::string Log() const;

  // Stops the server now (also done by the destructor).
  void Stop();

 private:
  bool StartOn(const std::string& address, const std::vector<std::string>& args,
               const std::string& readyPath);

  int pid_ = -1;
  std::string address_;
  std::string statePath_;
  std::string logPath_;
  std::string problem_;
};

}  // namespace e2e
