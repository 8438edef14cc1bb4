#include "BoardProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "BoardKeeper.h"

extern char** environ;

namespace {

std::vector<std::string> g_environment;
bool g_environmentSet = false;

void SleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// True once pid has ended (a zombie), without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

// The child's side between fork and exec: async-signal-safe calls only.
[[noreturn]] void RunChild(char* const* argv, char* const* env, pid_t board, int keeperFd, int errorFd) {
  setpgid(0, 0);
  int err = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
  // The board may have died before the death signal was set: then nobody would send it.
  if (err == 0 && getppid() != board) _exit(127);
  // A keeper that is gone misses it; the board hands its successor the running groups.
  if (err == 0 && keeperFd >= 0) TellKeeper(keeperFd, static_cast<int32_t>(getpid()));
  if (err == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) {
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, env);
    err = errno;
  }
  ssize_t ignored = write(errorFd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

void SetBoardEnvironment(std::vector<std::string> environment) {
  g_environment = std::move(environment);
  g_environmentSet = true;
}

bool CBoardProcess::Start(int keeperFd, std::string& why) {
  keeperFd_ = keeperFd;
  std::vector<std::string> words(args_);
  std::vector<char*> argv;
  for (std::string& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is built before the fork: the child only passes it on.
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (g_environmentSet) {
    environment = g_environment;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  char* const* env = g_environmentSet ? envp.data() : environ;
  if (words.empty()) {
    why = name_ + ": nothing to run";
    return false;
  }
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    why = std::string(args_[0]) + ": " + strerror(errno);
    return false;
  }
  pid_t board = getpid();
  pid_t pid = fork();
  if (pid == 0) RunChild(argv.data(), env, board, keeperFd, errorPipe[1]);
  int forkError = errno;
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    why = std::string(args_[0]) + ": " + strerror(forkError);
    return false;
  }
  setpgid(pid, pid);  // either side may come first; the later one finds it done
  int childError = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got > 0) {  // the exec failed (or the child could not be set up): it has ended
    // The keeper forgets the group while the unreaped child still holds its id, so the id can
    // never be another's when the keeper kills what it still lists.
    if (keeperFd_ >= 0) TellKeeper(keeperFd_, -static_cast<int32_t>(pid));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    why = std::string(args_[0]) + ": " + strerror(childError);
    return false;
  }
  pid_ = pid;
  return true;
}

std::string CBoardProcess::Reap() {
  if (pid_ <= 0) return "not running";
  kill(-pid_, SIGKILL);  // what it left in its group; its own pid still holds the group's id
  if (keeperFd_ >= 0) TellKeeper(keeperFd_, -static_cast<int32_t>(pid_));  // before the id is free
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  return got < 0 ? "lost" : DescribeWaitStatus(status);
}

std::string CBoardProcess::Stop(int boundMs) {
  if (pid_ <= 0) return "not running";
  kill(pid_, SIGTERM);
  bool killed = false;
  for (int waited = 0; !Ended(pid_); waited += 10) {
    if (waited >= boundMs && !killed) {
      kill(-pid_, SIGKILL);
      killed = true;
    }
    SleepMs(10);
  }
  std::string how = Reap();
  return killed ? how + " (killed after " + std::to_string(boundMs) + " ms)" : how;
}

void ReapChildren(std::vector<CBoardProcess*>& processes, std::vector<std::string>& ended, pid_t keeper,
                  std::string& keeperEnded) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    bool ours = false;
    for (CBoardProcess* p : processes) {
      if (p->Pid() == info.si_pid) {
        ended.push_back(p->Name() + ": " + p->Reap());
        ours = true;
      }
    }
    if (!ours) {
      int status = 0;
      waitpid(info.si_pid, &status, 0);
      if (keeper > 0 && info.si_pid == keeper) keeperEnded = DescribeWaitStatus(status);
    }
  }
}
