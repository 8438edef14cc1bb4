// The programs of the board (drivers and the service host), each in a process group of its
// own so that whatever it started goes down with it. vqboard is the child subreaper of
// everything below it: orphans come back to it and are reaped, so nothing lingers as a zombie.
//
// Each program also ends with the board: its parent-death signal is SIGKILL (set between fork
// and exec, and checked against a board that died before it was set), and its process group
// is handed to the board's keeper (BoardKeeper.h) before the program runs, so that what the
// program started ends too when the board is killed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "SimProcess.h"

// The environment of everything the board starts ("NAME=value" texts); until it is set, the
// board's own.
void SetBoardEnvironment(std::vector<std::string> environment);

class CBoardProcess {
 public:
  CBoardProcess(std::string name, std::vector<std::string> args) : name_(std::move(name)), args_(std::move(args)) {}

  const std::string& Name() const { return name_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Starts it (default signal handling, nothing blocked); the new group's id is written to
  // keeperFd (when >= 0) before the program runs. False with why.
  bool Start(int keeperFd, std::string& why);
  // SIGTERM, then SIGKILL to its whole group after boundMs; returns once it is reaped, with
  // how it ended ("exit 0", "signal 9").
  std::string Stop(int boundMs);
  // Called by the reaper when it has ended (it is a zombie now): kills what is left of its
  // group while the group's id is still held, then reaps it. How it ended.
  std::string Reap();
  // Where the group's end is told (the keeper's pipe, or -1).
  void SetKeeper(int fd) { keeperFd_ = fd; }

 private:
  std::string name_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int keeperFd_ = -1;
};

// Reaps every ended child: board processes through their Reap (whose names and results go
// into ended, as "name: how"); keeper (when it is the one) into keeperEnded as how it ended;
// any other (an orphan handed to the board) directly.
void ReapChildren(std::vector<CBoardProcess*>& processes, std::vector<std::string>& ended, pid_t keeper,
                  std::string& keeperEnded);
