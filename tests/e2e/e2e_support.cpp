// The end-to-end fixture (see e2e_support.h): processes started with posix_spawn, standard
// output and error read through pipes, the server stand-in stopped by its owner.
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {

const char kBinDir[] = VQ_BIN_DIR;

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
      if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) merged.push_back(entry);
  }
  for (const std::string& x : extra) merged.push_back(x);
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts program; outFd/errFd receive its standard output and error (-1: /dev/null).
// The Windows build's programs under Wine: with VQ_WINE_TOOLS set to a folder of .exe files
// and VQ_WINE to the Wine loader, a program that has a .exe of its name there runs as that
// .exe under Wine, so the tools' tests check the Windows programs with the same cases.
std::string WineProgram(const std::string& program) {
  const char* tools = getenv("VQ_WINE_TOOLS");
  const char* wine = getenv("VQ_WINE");
  if (tools == nullptr || *tools == '\0' || wine == nullptr || *wine == '\0') return "";
  const std::string exe =
      std::string(tools) + "/" + std::filesystem::path(program).filename().string() + ".exe";
  return access(exe.c_str(), R_OK) == 0 ? exe : "";
}

int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, int outFd, int errFd, std::string& problem) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), program);
  const std::string windowsProgram = WineProgram(program);
  const std::string started = windowsProgram.empty() ? program : getenv("VQ_WINE");
  if (!windowsProgram.empty()) {
    argv[0] = windowsProgram;
    argv.insert(argv.begin(), started);
  }
  std::vector<std::string> envp = MergedEnvironment(env);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, started.c_str(), &actions, nullptr, argvPointers.data(),
                       envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    problem = "cannot start " + program + ": " + strerror(rc);
    return -1;
  }
  return pid;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The next address of the same /24 range, staying within .1 to .249.
std::string NextAddress(const std::string& address) {
  size_t dot = address.rfind('.');
  int last = atoi(address.c_str() + dot + 1);
  last = last >= 249 ? 1 : last + 1;
  return address.substr(0, dot + 1) + std::to_string(last);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int timeoutMs) {
  RunResult result;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  std::string problem;
  int pid = Spawn(program, args, env, out[1], err[1], problem);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    result.errors = problem;
    close(out[0]);
    close(err[0]);
    return result;
  }

  // Read both pipes until the program closes them, or until the time is up.
  long deadline = NowMs() + timeoutMs;
  bool timedOut = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    long left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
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
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = timedOut ? -1 : ExitCodeOf(status);
  if (timedOut) result.errors += "\n[killed after " + std::to_string(timeoutMs) + " ms]\n";
  return result;
}

RunResult RunExtract(const CTempDir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  std::vector<std::string> all = {"VQ_ROOT=" + dir.Path()};
  all.insert(all.end(), env.begin(), env.end());
  return RunProgram(std::string(kBinDir) + "/VQExtract", args, all);
}

RunResult RunImport(const CTempDir& dir, const CServer& server, const std::string& text,
                    const std::string& name) {
  const std::string file = dir.Path(name);
  if (!WriteFile(file, text)) {
    RunResult failed;
    failed.output = "cannot write " + file;
    return failed;
  }
  RunResult run = RunExtract(dir, {"import", file, server.Address()});
  const std::string start = ConsoleStart(server.Address(), "import");
  if (run.output.starts_with(start))
    run.output.erase(0, start.size());
  else
    run.output = "unexpected start: " + run.output;
  return run;
}

CTempDir::CTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/vq-e2e-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (mkdtemp(text.data()) != nullptr) path_ = text.data();
}

CTempDir::~CTempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string CTempDir::Path(const std::string& name) const {
  return name.empty() ? path_ : path_ + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

std::string MaskDate(const std::string& text) {
  const std::string key = "DateGenerated=";
  std::string masked;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, key.size(), key) == 0) {
      size_t valueEnd = line.find_first_of("\r\n", key.size());
      if (valueEnd == std::string::npos) valueEnd = line.size();
      if (valueEnd > key.size()) line = key + "*" + line.substr(valueEnd);
    }
    masked += line;
    pos = end;
  }
  return masked;
}

int CountOf(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::string ConsoleStart(const std::string& address, const std::string& mode) {
  return "VQExtract 25.61\n\nConnecting to " + address + " for " + mode + ".\nTry 1, Connecting to " +
         address + " for " + mode + ".\n";
}

std::string ApplicationSection(const std::string& serverVersion) {
  return "\r\n[Application]\r\nName=VQ2Serial service configuration\r\nIniVersion=23.01\r\n"
         "DateGenerated=*\r\nClientVersion=VQClient 1.0\r\nServerVersion=" +
         serverVersion + "\r\n";
}

std::string StationHeader() { return "[station]\nServerVersion = \"VQServer 1.0 (stand-in)\"\n"; }

std::string StateRecord(const std::string& state, const std::string& record) {
  const std::string header = "[" + record + "]\n";
  size_t start = state.rfind(header, 0) == 0 ? 0 : state.find("\n" + header);
  if (start == std::string::npos) return "";
  if (start != 0) ++start;
  size_t end = state.find("\n[", start);
  std::string text =
      state.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  while (text.ends_with("\n\n")) text.pop_back();
  return text;
}

CServer::CServer(const CTempDir& dir, const std::string& address, const std::string& stateText,
                 const std::vector<std::string>& options, bool saveState) {
  std::string tag = address;
  std::string statePath = dir.Path("station-" + tag + ".txt");
  if (!WriteFile(statePath, stateText)) {
    problem_ = "cannot write " + statePath;
    return;
  }
  std::string candidate = address;
  const int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    statePath_ = dir.Path("saved-" + candidate + ".txt");
    logPath_ = dir.Path("server-" + candidate + ".log");
    std::vector<std::string> args = {"--listen", candidate, "--state", statePath, "--log",
                                     "--ready-file", dir.Path("ready-" + candidate)};
    if (saveState) {
      args.push_back("--save");
      args.push_back(statePath_);
    }
    args.insert(args.end(), options.begin(), options.end());
    if (StartOn(candidate, args, dir.Path("ready-" + candidate))) return;
    if (problem_ != "busy") return;  // a bad state file or command line: no point moving on
    candidate = NextAddress(candidate);
  }
  problem_ = "no free address after " + address;
}

bool CServer::StartOn(const std::string& address, const std::vector<std::string>& args,
                      const std::string& readyPath) {
  int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    problem_ = "cannot create " + logPath_;
    return false;
  }
  std::string program = std::string(kBinDir) + "/vqserver";
  int pid = Spawn(program, args, {}, -1, log, problem_);
  close(log);
  if (pid < 0) return false;

  long deadline = NowMs() + 10000;
  while (NowMs() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Exit status 1: it could not listen (the address is taken); anything else is fatal.
      problem_ = ExitCodeOf(status) == 1 ? "busy" : "vqserver ended: " + ReadFile(logPath_);
      return false;
    }
    if (ReadFile(readyPath).rfind("ready", 0) == 0) {
      pid_ = pid;
      address_ = address;
      problem_.clear();
      return true;
    }
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  problem_ = "vqserver did not get ready on " + address + ": " + ReadFile(logPath_);
  return false;
}

CServer::~CServer() { Stop(); }

void CServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  long deadline = NowMs() + 5000;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(2000);
  }
  pid_ = -1;
}

std::string CServer::State() const { return ReadFile(statePath_); }

std::string CServer::Log() const { return ReadFile(logPath_); }

}  // namespace e2e
