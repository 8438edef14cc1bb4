// Stands in for an extractor that never ends (a server that accepts and never answers): writes
// its process id into the file named by VQ_HANG_PIDFILE, then sleeps far longer than any test.
// With VQ_HANG_PARTIAL it first leaves the start of an export in that (host) file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main() {
  const char* partial = getenv("VQ_HANG_PARTIAL");
  if (partial != nullptr) {
    FILE* f = fopen(partial, "w");
    if (f != nullptr) {
      fputs("[Application]\r\nName=VQ2Serial serv", f);
      fclose(f);
    }
  }
  const char* pidFile = getenv("VQ_HANG_PIDFILE");
  if (pidFile != nullptr) {
    FILE* f = fopen(pidFile, "w");
    if (f != nullptr) {
      fprintf(f, "%d\n", static_cast<int>(getpid()));
      fclose(f);
    }
  }
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}
