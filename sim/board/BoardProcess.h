// The programs of the board (drivers and the service host), each in a process group of its
// own so that whatever it started goes down with it. vqboard is the child subreaper of
// everything below it: orphans come back to it and are reaped, so nothing lingers as a zombie.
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
  // Starts it; false with why.
  bool Start(std::string& why);
  // SIGTERM, then SIGKILL to its whole group after boundMs; returns once it is reaped, with
  // how it ended ("exit 0", "signal 9").
  std::string Stop(int boundMs);
  // Called by the reaper when it has ended (it is a zombie now): kills what is left of its
  // group while the group's id is still held, then reaps it. How it ended.
  std::string Reap();

 private:
  std::string name_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

// Reaps every ended child: board processes through their Reap (whose names and results go
// into ended, as "name: how"), any other (an orphan handed to the board) directly.
void ReapChildren(std::vector<CBoardProcess*>& processes, std::vector<std::string>& ended);
