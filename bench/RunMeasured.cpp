// Runs one program (without a shell) and reports its wall time, exit code and peak resident
// memory, taken from the child's own resource usage (wait4), so the figure is the program's
// and not this runner's.
//
//   vqbench_run <program> [arguments...]     prints "exit=<code> wall=<seconds> maxrss_kb=<kB>"
//   on standard error; the program's own output passes through.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    perror("posix_spawn");
    return 127;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 127;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(stderr, "exit=%d wall=%.6f maxrss_kb=%ld\n", code, seconds, usage.ru_maxrss);
  return code;
}
