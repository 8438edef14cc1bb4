// Starting a program from a stand-in and telling how it ended; taking signals synchronously. The platform's CreateProcess
// does its own start: it has a fault seam and a signal set of its own, and it must not depend
// on the stand-ins.
#pragma once

#include <csignal>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts args[0] (a host path: no search, no shell) with args as its arguments, with default
// signal handling and nothing blocked whatever this process set up; with ownGroup, in a
// process group of its own. 0 with pid set, or the errno value of the failed start. The
// program gets this process's environment, or environment ("NAME=value" texts) when given.
int SpawnProgram(const std::vector<std::string>& args, bool ownGroup, pid_t& pid,
                 const std::vector<std::string>* environment = nullptr);

// "exit N" or "signal N" (or "status N") for a wait status.
std::string DescribeWaitStatus(int status);

// Blocks the signals in the calling thread (threads started afterwards inherit it), so that
// the program takes them with sigwait or sigtimedwait; the set.
sigset_t BlockSignals(std::initializer_list<int> signals);
