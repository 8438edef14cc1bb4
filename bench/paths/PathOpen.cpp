// Cost of opening a file by device path, 4 folders deep, against the floor of a plain open(2)
// and close(2) of its host path, measured in the same run on one core. Built with the project
// (target vqbench_pathopen, in the release build):
//
//   vqbench_pathopen [iterations, default 20000]
//
// Prints nanoseconds per call and the ratio to the floor for: CreateFileW + CloseHandle with
// the exact names, the same with every name in the wrong letter case (a folder read per
// component), VQOpenStream + fclose, and VQMapPath alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"

namespace {

int Remove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

template <typename F>
double NanosPerCall(long iterations, F&& call) {
  for (long i = 0; i < iterations / 10; ++i) call();  // warm the caches
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) call();
  std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(iterations);
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
  if (iterations <= 0) {
    std::fprintf(stderr, "usage: %s [iterations]\n", argv[0]);
    return 2;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");

  char pattern[] = "/tmp/vqbench-paths-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  setenv("VQ_ROOT", root.c_str(), 1);
  std::string folder = root;
  for (const char* name : {"/NDFlash", "/VQForecourt", "/Config", "/Current"}) {
    folder += name;
    mkdir(folder.c_str(), 0777);
  }
  const std::string host = folder + "/VQLog.ini";
  FILE* f = std::fopen(host.c_str(), "w");
  if (f == nullptr) return 1;
  std::fputs("[Log]\n", f);
  std::fclose(f);

  bool ok = true;
  double floor = NanosPerCall(iterations, [&] {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && fd >= 0;
    close(fd);
  });
  auto createFile = [&](const char16_t* path) {
    return NanosPerCall(iterations, [&] {
      HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ok = ok && h != INVALID_HANDLE_VALUE;
      CloseHandle(h);
    });
  };
  double exact = createFile(u"\\NDFlash\\VQForecourt\\Config\\Current\\VQLog.ini");
  double folded = createFile(u"\\ndflash\\vqforecourt\\config\\current\\vqlog.INI");
  double stream = NanosPerCall(iterations, [&] {
    FILE* s = VQOpenStream("\\NDFlash\\VQForecourt\\Config\\Current\\VQLog.ini", "r");
    ok = ok && s != nullptr;
    if (s != nullptr) std::fclose(s);
  });
  double map = NanosPerCall(iterations, [&] {
    char out[4096];
    ok = ok && VQMapPath("\\NDFlash\\VQForecourt\\Config\\Current\\VQLog.ini", out, sizeof out) > 0;
  });
  nftw(root.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  if (!ok) {
    std::fprintf(stderr, "a call failed\n");
    return 1;
  }
  std::printf("floor open+close      %8.0f ns\n", floor);
  std::printf("CreateFileW exact     %8.0f ns  %5.2fx\n", exact, exact / floor);
  std::printf("CreateFileW any case  %8.0f ns  %5.2fx\n", folded, folded / floor);
  std::printf("VQOpenStream          %8.0f ns  %5.2fx\n", stream, stream / floor);
  std::printf("VQMapPath             %8.0f ns  %5.2fx\n", map, map / floor);
  return 0;
}
