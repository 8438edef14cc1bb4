/*
 * Forks a process that blocks on a pipe and builds its list of process groups from signed records:
 * a positive one adds a group, a negative one removes it. End of file breaks the loop; the groups
 * still listed get SIGKILL and /proc is polled through ReadProcessStat. The child never returns
 * from StartKeeper, and parent and child share only the pipe.
 */
#include "BoardKeeper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

bool ReadProcessStat(const char* pid, ProcessStat& stat) {
  char path[300];
  snprintf(path, sizeof path, "/proc/%.255s/stat", pid);
  FILE* f = fopen(path, "re");
  if (f == nullptr) return false;
  char text[512];
  size_t got = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[got] = '\0';
  // "pid (comm) S ppid pgrp ...": comm may hold anything, so read from its last ')'.
  const char* close = strrchr(text, ')');
  // "42 (a) b) S 1 42" gives state S, parent 1, group 42.
  return close != nullptr && sscanf(close + 1, " %c %d %d", &stat.state, &stat.parent, &stat.group) == 3;
}

namespace {

constexpr int kMaxGroups = 256;
constexpr int kGoneWaitMs = 3000;

// True while a process that is not a zombie runs in one of the groups.
bool AnyRunning(const pid_t* groups, int count) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool running = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    ProcessStat stat;
    if (!ReadProcessStat(entry->d_name, stat)) continue;
    // A zombie runs no code and may wait long for its reaper, so counting it would use up the
    // whole wait.
    if (stat.state == 'Z' || stat.state == 'X') continue;
    for (int i = 0; i < count; ++i) {
      if (groups[i] == stat.group) running = true;
    }
    if (running) break;
  }
  closedir(proc);
  return running;
}

[[noreturn]] void RunKeeper(int readFd) {
  prctl(PR_SET_NAME, "vqboard-keeper");
  pid_t groups[kMaxGroups];
  int count = 0;
  for (;;) {
    int32_t record = 0;
    ssize_t got = read(readFd, &record, sizeof record);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof record)) break;  // the board is gone
    if (record > 0) {
      if (count < kMaxGroups) groups[count++] = record;
    } else if (record < 0) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == -record) {
          // The last entry fills the gap: 10, 20, 30 with record -10 becomes 30, 20.
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  if (count == 0) _exit(0);
  for (int i = 0; i < count; ++i) kill(-groups[i], SIGKILL);
  // At most 300 sleeps of 10 ms; the time spent scanning /proc is not counted.
  for (int waited = 0; waited < kGoneWaitMs && AnyRunning(groups, count); waited += 10) {
    timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  _exit(0);
}

}  // namespace

pid_t StartKeeper(int& writeFd, std::string& why) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    why = std::string("keeper pipe: ") + strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // While the child held its own write end, read could never report end of file.
    close(ends[1]);
    RunKeeper(ends[0]);
  }
  // Saved first, since close may change errno.
  int err = errno;
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    why = std::string("keeper: ") + strerror(err);
    return -1;
  }
  writeFd = ends[1];
  return pid;
}

bool TellKeeper(int writeFd, int32_t record) {
  ssize_t wrote;
  do {
    wrote = write(writeFd, &record, sizeof record);
  } while (wrote < 0 && errno == EINTR);
  return wrote == static_cast<ssize_t>(sizeof record);
}
