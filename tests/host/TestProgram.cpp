// A service program for the host tests: makes its ready file, then waits for SIGTERM.
//   vqtest_program [--ready FILE] [--ignore-term] [--exit-after MS] [--exit-code N]
// --ignore-term makes it outlast SIGTERM (the host must then kill it); --exit-after ends it
// by itself after MS milliseconds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_stop = 0;
void OnTerm(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  const char* ready = nullptr;
  bool ignoreTerm = false;
  long exitAfter = -1;
  int exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc) ready = argv[++i];
    else if (strcmp(argv[i], "--ignore-term") == 0) ignoreTerm = true;
    else if (strcmp(argv[i], "--exit-after") == 0 && i + 1 < argc) exitAfter = atol(argv[++i]);
    else if (strcmp(argv[i], "--exit-code") == 0 && i + 1 < argc) exitCode = atoi(argv[++i]);
  }
  signal(SIGTERM, ignoreTerm ? SIG_IGN : OnTerm);
  if (ready != nullptr) {
    FILE* f = fopen(ready, "w");
    if (f != nullptr) {
      fprintf(f, "ready %d\n", static_cast<int>(getpid()));
      fclose(f);
    }
  }
  for (long waited = 0; !g_stop; waited += 10) {
    if (exitAfter >= 0 && waited >= exitAfter) return exitCode;
    usleep(10000);
  }
  return exitCode;
}
