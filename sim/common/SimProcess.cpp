/*
 * Starts programs in a known signal state, puts their wait status into words, and blocks signals
 * for synchronous waiting. SpawnProgram undoes for the child what BlockSignals did in the parent,
 * so a program started while SIGTERM is blocked can still receive it.
 */
#include "SimProcess.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int SpawnProgram(const std::vector<std::string>& args, bool ownGroup, pid_t& pid,
                 const std::vector<std::string>* environment) {
  if (args.empty()) return EINVAL;
  // posix_spawn takes writable char pointers; these copies must outlive the call, since argv only
  // points into them.
  std::vector<std::string> words(args);
  std::vector<char*> argv;
  for (std::string& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = environment != nullptr ? *environment : std::vector<std::string>();
  std::vector<char*> envp;
  for (std::string& e : settings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals pass through exec, so both are reset: a parent's ignored
  // SIGPIPE does not carry over.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 makes the child's own pid its group id, so the returned pid also names the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t started = -1;
  int err = posix_spawn(&started, argv[0], nullptr, &attributes, argv.data(),
                        environment != nullptr ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  if (err == 0) pid = started;
  return err;
}

std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

sigset_t BlockSignals(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}
