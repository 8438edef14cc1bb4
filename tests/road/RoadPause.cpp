// vqroad_pause MS TRACE: a program for setup scripts in the road tests. Appends "start <tick>"
// to the device file TRACE, sleeps MS milliseconds, appends "end <tick>" and exits 0. The
// ticks are the platform's tick count, the clock of the LED driver's trace, so a test can
// place the script's run among the LED changes; the start line also tells a test that the
// script has reached the program.
#include <cstdio>
#include <cstdlib>

#include <windows.h>
#include "vq/devpath.h"

namespace {

void Mark(const char* trace, const char* what) {
  FILE* file = VQOpenStream(trace, "a");
  if (file == nullptr) return;
  fprintf(file, "%s %lu\n", what, static_cast<unsigned long>(GetTickCount()));
  fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vqroad_pause MS TRACE\n");
    return 2;
  }
  long ms = strtol(argv[1], nullptr, 10);
  if (ms < 0 || ms > 600000) ms = 0;
  Mark(argv[2], "start");
  Sleep(static_cast<DWORD>(ms));
  Mark(argv[2], "end");
  return 0;
}
