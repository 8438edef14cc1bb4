// Programs run to their end or started as children, always without a shell. A program named
// without a '/' is looked up on PATH. A child's standard input is /dev/null, its signal mask
// empty, its environment the test's own with the given "NAME=value" entries added or
// replaced.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vqkit {

// What a finished program left behind.
struct RunResult {
  int exitCode = -1;   // exit status 0..255; -1: killed by a signal, timed out or not started
  int status = -1;     // the wait status as waitpid gives it; -1 when it did not start
  std::string output;  // everything it wrote to standard output
  std::string errors;  // everything it wrote to standard error
};

// Runs program with args (not counting argv[0], which is the program) and collects what it
// writes. It is killed after timeoutMs.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, int timeoutMs = 20000);
// The same with standard error into standard output, in the order written (errors stays "").
RunResult RunProgramMerged(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}, int timeoutMs = 20000);

// The exit status of a wait status: the exit code, or 128 + the signal.
int ExitStatusOf(int status);

bool ProcessAlive(pid_t pid);

// Where a child's standard output and error go: "" keeps the test's own stream, a path
// appends to that file (made when missing); both the same path: one file in the order written.
struct ChildStreams {
  std::string output;
  std::string errors;
};

// A program started without waiting for it, stopped at destruction (SIGTERM, then SIGKILL
// after a bound) whatever the test did.
class CChild {
 public:
  CChild() = default;
  ~CChild() { Stop(); }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  // args[0] is the program. output: a file that receives its standard output and error
  // ("" keeps the test's).
  bool Start(const std::vector<std::string>& args, const std::string& output = "",
             const std::vector<std::string>& env = {});
  bool Start(const std::vector<std::string>& args, const ChildStreams& streams,
             const std::vector<std::string>& env = {});
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Sends sig without waiting.
  void Send(int sig) const;
  // Sends sig; true once the child has ended within ms.
  bool Signal(int sig, int ms);
  // True once the child has ended within ms (its wait status then in Status()).
  bool WaitEnd(int ms);
  // The exit status (ExitStatusOf) once the child has ended within ms; otherwise it is killed
  // and the answer is -1.
  int WaitExit(int ms);
  // SIGTERM, then SIGKILL when it has not ended within termMs.
  void Stop(int termMs = 15000);
  // The wait status of the ended child (-1 while it runs or when it never started).
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vqkit
