#include "BoardProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

}  // namespace

void SetBoardEnvironment(std::vector<std::string> environment) {
  g_environment = std::move(environment);
  g_environmentSet = true;
}

bool CBoardProcess::Start(std::string& why) {
  pid_t pid = -1;
  int err = SpawnProgram(args_, true, pid, g_environmentSet ? &g_environment : nullptr);
  if (err != 0) {
    why = std::string(args_[0]) + ": " + strerror(err);
    return false;
  }
  pid_ = pid;
  return true;
}

std::string CBoardProcess::Reap() {
  if (pid_ <= 0) return "not running";
  kill(-pid_, SIGKILL);  // what it left in its group; its own pid still holds the group's id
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

void ReapChildren(std::vector<CBoardProcess*>& processes, std::vector<std::string>& ended) {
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
    }
  }
}
