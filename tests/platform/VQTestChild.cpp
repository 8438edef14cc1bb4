// Helper program of the process tests, started through CreateProcessW.
//   VQTestChild <exit code> [sleep ms] [more arguments...]
// Sleeps, then exits with the code; "signal" as the code makes it die of SIGTERM instead.
// When VQ_CHILD_REPORT names a file, it first writes there one line per argument after the
// program name, then "fds=" and the open descriptors beyond 0, 1 and 2, each with a comma.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (const char* report = getenv("VQ_CHILD_REPORT")) {
    FILE* out = fopen(report, "w");
    if (out != nullptr) {
      for (int i = 1; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
      // The descriptors beyond 0, 1 and 2 that this program did not open itself.
      fprintf(out, "fds=");
      if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
          if (entry->d_name[0] == '.') continue;
          int fd = atoi(entry->d_name);
          if (fd > 2 && fd != own && fd != fileno(out)) fprintf(out, "%d,", fd);
        }
        closedir(dir);
      }
      fprintf(out, "\n");
      fclose(out);
    }
  }
  if (argc > 2) usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000u);
  if (argc > 1 && strcmp(argv[1], "signal") == 0) {
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
