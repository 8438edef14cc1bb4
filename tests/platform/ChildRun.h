// Runs the fault tests' helper program VQFaultChild and collects what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vqtest {

struct ChildResult {
  int status = -1;     // as waitpid gives it; -1 when the program did not start
  std::string output;  // standard output and standard error together
};

// Runs VQ_TEST_BIN_DIR/VQFaultChild with args and this process's environment plus extraEnv
// ("NAME=value" entries that come first, so they win over the inherited ones).
inline ChildResult RunFaultChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  ChildResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  std::string program = std::string(VQ_TEST_BIN_DIR) + "/VQFaultChild";
  std::vector<std::string> argText = args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = extraEnv;
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc == 0) {
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    waitpid(pid, &result.status, 0);
  }
  close(pipeFds[0]);
  return result;
}

}  // namespace vqtest
