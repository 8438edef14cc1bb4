// Helper program of the fault tests (the system-call seam and the exception guard).
//   VQFaultChild seam <folder>
//     Opens three files in folder for writing, writes and flushes one line into each, then
//     renames each; prints one line of results, "open=ok,5,ok write=ok,failed rename=ok,17"
//     (ok or the last error of each open and rename in order; ok or failed for each write),
//     so that a parent can see which calls a plan in VQ_FAULTS made fail.
//   VQFaultChild guard-outside default|chained|sent
//     default: the default action for SIGSEGV, a guarded invalid access (prints "caught
//     c0000005"), then an invalid access outside any guard, which should end the program.
//     chained: a handler of its own first, a guarded illegal instruction, then an invalid
//     access outside any guard, which should reach that handler (it exits with 42).
//     sent: a handler of its own, then SIGSEGV raised inside a guarded routine: a signal sent,
//     no fault, which should reach that handler.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"
#include "vq/seh.h"

#include "FaultRoutines.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Result(bool ok) { return ok ? "ok" : std::to_string(GetLastError()); }

int Seam(const std::string& folder) {
  std::string opens, writes, renames;
  FILE* streams[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::string path = folder + "/file" + std::to_string(i);
    streams[i] = VQOpenStream(path.c_str(), "w");
    opens += (i > 0 ? "," : "") + Result(streams[i] != nullptr);
  }
  for (FILE* f : streams) {
    if (f == nullptr) continue;
    bool ok = fputs("line\n", f) >= 0 && fflush(f) == 0;
    writes += (writes.empty() ? "" : ",") + (ok ? std::string("ok") : std::string("failed"));
    fclose(f);
  }
  for (int i = 0; i < 3; ++i) {
    if (streams[i] == nullptr) continue;
    std::u16string from = Wide(folder + "/file" + std::to_string(i));
    std::u16string to = from + u".moved";
    renames += (renames.empty() ? "" : ",") + Result(MoveFileW(from.c_str(), to.c_str()) != FALSE);
  }
  printf("open=%s write=%s rename=%s\n", opens.c_str(), writes.c_str(), renames.c_str());
  return 0;
}

#if defined(__x86_64__)
void EarlierHandler(int sig, siginfo_t* info, void*) {
  char line[64];
  int n = snprintf(line, sizeof line, "earlier handler: signal %d, %s\n", sig, info->si_code > 0 ? "fault" : "sent");
  if (n > 0) write(1, line, static_cast<size_t>(n));
  _exit(42);
}

void InstallEarlierHandler() {
  struct sigaction action {};
  action.sa_sigaction = EarlierHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

int GuardOutside(const std::string& how) {
  vqtest::FaultContext context;
  DWORD code = 0;
  if (how == "default") {
    signal(SIGSEGV, SIG_DFL);
    if (!VQRunGuarded(vqtest::InvalidAccess, &context, &code, nullptr)) printf("caught %08x\n", code);
  } else if (how == "chained") {
    InstallEarlierHandler();
    if (!VQRunGuarded(vqtest::IllegalInstruction, &context, &code, nullptr)) printf("caught %08x\n", code);
  } else if (how == "sent") {
    InstallEarlierHandler();
    VQRunGuarded([](void*) { raise(SIGSEGV); }, nullptr, &code, nullptr);
    printf("the guard took the sent signal as a fault: %08x\n", code);
    return 1;
  } else {
    return 2;
  }
  fflush(stdout);
  vqtest::InvalidAccess(&context);
  printf("not ended by the fault\n");
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "seam") == 0) return Seam(argv[2]);
#if defined(__x86_64__)
  if (argc == 3 && strcmp(argv[1], "guard-outside") == 0) return GuardOutside(argv[2]);
#endif
  fprintf(stderr, "usage: VQFaultChild seam <folder> | guard-outside default|chained|sent\n");
  return 2;
}
