/*
 * Runs other programs for the tests, either to the end with their output collected or as a child
 * that stays up while the test goes on. Both ways go through Spawn, which settles the program to
 * run, its environment and its three standard streams. Run then reads the pipes until they close
 * or the time is up, and reaps the program. CChild keeps the pid and the last wait status instead:
 * a pid of -1 means there is no child to signal or wait for, and the status stays readable after
 * the end.
 */
#include "vqkit/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vqkit/Wait.h"

extern char** environ;

namespace vqkit {

namespace {

// The monotonic clock keeps a deadline right when the system time is set during a test.
long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The test's environment with the entries of extra added or replaced.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& x : extra) {
      size_t eq = x.find('=');
      // The comparison includes the '=', so "PATH=x" replaces PATH but leaves PATHEXT alone. An
      // entry without '=' replaces nothing.
      if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) merged.push_back(entry);
  }
  for (const std::string& x : extra) merged.push_back(x);
  return merged;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged while
// they are used. The closing null is what the spawn calls need to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What becomes of a child's standard output or error.
struct Target {
  int fd = -1;       // a descriptor of the test to dup2 onto the stream, or
  std::string path;  // a file to append to ("" with fd -1: the test's own stream)
};

// The Windows build's programs under Wine: with VQ_WINE_TOOLS set to a folder of .exe files
// and VQ_WINE to the Wine loader, a program that has a .exe of its name there runs as that
// .exe under Wine, so the tools' tests check the Windows programs with the same cases.
std::string WineProgram(const std::string& program) {
  const char* tools = getenv("VQ_WINE_TOOLS");
  const char* wine = getenv("VQ_WINE");
  if (tools == nullptr || *tools == '\0' || wine == nullptr || *wine == '\0') return "";
  // Just the last part of the path counts: with the folder /t, the program /a/bin/tool is looked
  // up as /t/tool.exe.
  const std::string exe = std::string(tools) + "/" + std::filesystem::path(program).filename().string() + ".exe";
  return access(exe.c_str(), R_OK) == 0 ? exe : "";
}

// Starts argv[0] with argv; the child's pid, or -1 with problem set.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, const Target& out,
            const Target& err, std::string& problem) {
  const std::string windowsProgram = WineProgram(argv[0]);
  if (!windowsProgram.empty()) {
    // The .exe takes the program's place first and the loader then goes in front, so {tool, x}
    // becomes {loader, /t/tool.exe, x}.
    argv[0] = windowsProgram;
    argv.insert(argv.begin(), getenv("VQ_WINE"));
  }
  std::vector<std::string> envp = MergedEnvironment(env);
  // The pointers are taken after the last change to argv, as the insert above can move the
  // strings.
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its standard input gets the end of file at once, not the test's own input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps what an earlier child wrote to the same file.
  const int flags = O_WRONLY | O_CREAT | O_APPEND;
  if (out.fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
  else if (!out.path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), flags, 0644);
  // Standard output has to be set up before this: with the same path for both, standard error
  // becomes a duplicate of descriptor 1, so the two share one open file and one position.
  if (err.fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
  else if (!err.path.empty() && err.path == out.path)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (!err.path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), flags, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // A child inherits the signal mask of the thread that starts it. With an empty one, a SIGTERM
  // sent by Stop is not held back because the test had it blocked.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const std::string& program = argv[0];
  // A name without a slash is searched for in PATH; one with a slash is taken as a path.
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                              envPointers.data())
               : posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                             envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The spawn calls return the error number itself and need not set errno.
  if (rc != 0) {
    problem = "cannot start " + program + ": " + strerror(rc);
    return -1;
  }
  return pid;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int timeoutMs, bool merged) {
  RunResult result;
  int out[2];
  int err[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other children, which would otherwise hold a write
  // end open and delay the end of file. The duplicates on descriptors 1 and 2 do not carry the
  // flag.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (!merged && pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), program);
  std::string problem;
  pid_t pid = Spawn(argv, env, Target{out[1], ""}, Target{merged ? out[1] : err[1], ""}, problem);
  // The test's own write ends must go before reading, or the pipes would not report their end even
  // after the program has exited.
  close(out[1]);
  if (!merged) close(err[1]);
  if (pid < 0) {
    result.errors = problem;
    close(out[0]);
    if (!merged) close(err[0]);
    return result;
  }

  // Read both pipes until the program closes them, or until the time is up.
  long deadline = NowMs() + timeoutMs;
  bool timedOut = false;
  // With merged streams the second descriptor is -1, which the loop below passes over.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = merged ? 1 : 2;
  while (open > 0) {
    long left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    int n = poll(fds, merged ? 1 : 2, static_cast<int>(left));
    // After an interruption the loop works out the remaining time anew, so signals do not lengthen
    // the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: data still in the pipe comes first, and the read
      // that returns 0 closes this end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  // The child has not been waited for yet, so its pid cannot have passed to another process.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = status;
  // A program ended by a signal also gives -1; the raw status tells which signal it was.
  result.exitCode = timedOut || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
  if (timedOut) result.errors += "\n[killed after " + std::to_string(timeoutMs) + " ms]\n";
  return result;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int timeoutMs) {
  return Run(program, args, env, timeoutMs, false);
}

RunResult RunProgramMerged(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, int timeoutMs) {
  return Run(program, args, env, timeoutMs, true);
}

// Follows the shell's convention: exit code 2 stays 2, and an end by SIGTERM, signal 15, gives
// 143.
int ExitStatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Signal 0 sends nothing and just checks for the process. One that has ended but has not been
// waited for still counts as alive. The test for a positive pid matters because kill takes 0 and
// negative values as process groups.
bool ProcessAlive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

bool CChild::Start(const std::vector<std::string>& args, const std::string& output,
                   const std::vector<std::string>& env) {
  return Start(args, ChildStreams{output, output}, env);
}

// An earlier child is stopped first, so one object holds at most one process. The status goes back
// to -1, so an old result cannot pass for that of the new child.
bool CChild::Start(const std::vector<std::string>& args, const ChildStreams& streams,
                   const std::vector<std::string>& env) {
  Stop();
  status_ = -1;
  if (args.empty()) return false;
  std::string problem;
  pid_ = Spawn(args, env, Target{-1, streams.output}, Target{-1, streams.errors}, problem);
  return pid_ > 0;
}

void CChild::Send(int sig) const {
  // Without this check a pid of -1 would send the signal to every process the test may signal.
  if (pid_ > 0) kill(pid_, sig);
}

bool CChild::Signal(int sig, int ms) {
  if (pid_ <= 0) return true;
  kill(pid_, sig);
  return WaitEnd(ms);
}

// Each check is a waitpid that does not block, and the one that finds the child ended also reaps
// it. The status is stored before the pid is dropped, so Status and WaitExit still have it later.
// True also when there is no child.
bool CChild::WaitEnd(int ms) {
  if (pid_ <= 0) return true;
  bool ended = WaitFor(
      [this] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = status;
        return true;
      },
      ms);
  if (ended) pid_ = -1;
  return ended;
}

int CChild::WaitExit(int ms) {
  // The child may have been reaped already by WaitEnd or Stop; its stored status then gives the
  // answer, and -1 means there is none.
  if (pid_ <= 0) return status_ < 0 ? -1 : ExitStatusOf(status_);
  if (WaitEnd(ms)) return ExitStatusOf(status_);
  // The answer is -1, while the stored status shows the SIGKILL.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = -1;
  return -1;
}

void CChild::Stop(int termMs) {
  if (pid_ <= 0) return;
  // SIGKILL follows just when SIGTERM did not end the child within termMs.
  if (!Signal(SIGTERM, termMs)) Signal(SIGKILL, 5000);
}

}  // namespace vqkit
