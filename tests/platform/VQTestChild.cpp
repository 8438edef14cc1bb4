// Helper program of the process and wait tests, started through CreateProcessW.
//   VQTestChild <exit code> [sleep ms] [more arguments...]
// Sleeps, then exits with the code; "signal" as the code makes it die of SIGTERM instead.
// When VQ_CHILD_REPORT names a file, it first writes there one line per argument after the
// program name, then "fds=" and the open descriptors beyond 0, 1 and 2, each with a comma.
//
// Modes of the wait tests (named objects of the device root in VQ_ROOT; exit code 0 on
// success, otherwise the step that went wrong):
//   VQTestChild hold-mutex <mutex> <ready event>   takes the mutex, sets the event, then
//                                                  sleeps until killed
//   VQTestChild set-event <event> <delay ms>       opens the event, waits (real time), sets it
//   VQTestChild wait-event <event> <ms>            opens the event and waits for it: exit 0
//                                                  when signalled, 1 on time-out, 2 failed
//   VQTestChild driven-wait <ms>                   a wait of ms on a driven tick count: exit 0
//                                                  when it timed out at once (under 1 s real)
//                                                  and the tick count moved on by ms
//   VQTestChild driven-sleep <ms>                  the same for Sleep
//   VQTestChild tick                               writes GetTickCount to VQ_CHILD_REPORT
//   VQTestChild mutex-count <mutex> <file> <n>     n times: takes the mutex, adds 1 to the
//                                                  number in the file, releases the mutex
//   VQTestChild drive-and-exit <tick>              drives the tick count and exits without
//                                                  releasing it (a crashed test)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <ctime>
#include <string>
#include <unistd.h>

#include <windows.h>
#include <vq/testing.h>

namespace {

std::u16string Wide(const char* text) {
  std::u16string out;
  for (; *text != 0; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

long long RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int HoldMutex(const char* mutexName, const char* readyName) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(mutexName).c_str());
  if (mutex == nullptr) return 10;
  if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 11;
  HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(readyName).c_str());
  if (ready == nullptr || !SetEvent(ready)) return 12;
  for (;;) pause();
}

int SetNamedEvent(const char* name, int delayMs) {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name).c_str());
  if (event == nullptr) return 10;
  usleep(static_cast<useconds_t>(delayMs) * 1000u);
  return SetEvent(event) ? 0 : 11;
}

int WaitNamedEvent(const char* name, DWORD ms) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  if (event == nullptr) return 10;
  DWORD result = WaitForSingleObject(event, ms);
  return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : 2;
}

int Driven(bool sleep, DWORD ms) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return 10;
  DWORD before = GetTickCount();
  long long started = RealMs();
  if (sleep) {
    Sleep(ms);
  } else if (WaitForSingleObject(event, ms) != WAIT_TIMEOUT) {
    return 11;
  }
  if (RealMs() - started >= 1000) return 12;
  if (GetTickCount() - before != ms) return 13;
  return 0;
}

int MutexCount(const char* mutexName, const char* path, int times) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(mutexName).c_str());
  if (mutex == nullptr) return 10;
  for (int i = 0; i < times; ++i) {
    if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 11;
    long value = 0;
    if (FILE* in = fopen(path, "r")) {
      if (fscanf(in, "%ld", &value) != 1) value = -1000000;
      fclose(in);
    }
    sched_yield();  // widens the window a missing exclusion would show in
    FILE* out = fopen(path, "w");
    if (out == nullptr) return 12;
    fprintf(out, "%ld\n", value + 1);
    fclose(out);
    if (!ReleaseMutex(mutex)) return 13;
  }
  return 0;
}

int Tick() {
  const char* report = getenv("VQ_CHILD_REPORT");
  FILE* out = report != nullptr ? fopen(report, "w") : nullptr;
  if (out == nullptr) return 10;
  fprintf(out, "%lu\n", static_cast<unsigned long>(GetTickCount()));
  fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "hold-mutex") == 0) return HoldMutex(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "set-event") == 0) return SetNamedEvent(argv[2], atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "wait-event") == 0) {
    return WaitNamedEvent(argv[2], static_cast<DWORD>(strtoul(argv[3], nullptr, 10)));
  }
  if (argc == 3 && strcmp(argv[1], "driven-wait") == 0) return Driven(false, static_cast<DWORD>(atoi(argv[2])));
  if (argc == 3 && strcmp(argv[1], "driven-sleep") == 0) return Driven(true, static_cast<DWORD>(atoi(argv[2])));
  if (argc == 2 && strcmp(argv[1], "tick") == 0) return Tick();
  if (argc == 5 && strcmp(argv[1], "mutex-count") == 0) return MutexCount(argv[2], argv[3], atoi(argv[4]));
  if (argc == 3 && strcmp(argv[1], "drive-and-exit") == 0) {
    VQDriveTickCount(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)));
    return GetTickCount() == static_cast<DWORD>(strtoul(argv[2], nullptr, 10)) ? 0 : 10;
  }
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
