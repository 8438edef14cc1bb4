// Times the device service's control on a service host of its own (scripts/bench-board.sh
// runs it, pinned to one core with everything it starts):
//
//   vqbench_control <bin folder> <lib folder>
//
// Each measurement starts vqhost on a fresh device root with the test build of the service
// (libVQLogFaulty.so: a pass or the start of an object can be slowed, a fault committed, and
// its objects counted through a control code of that build) and prints:
//
//   unload, idle       vqhost unload of the idle service (the stop waits for the end of the
//                      main loop's 2000 ms pass): the floor of the two below
//   unload, long pass  during a pass of 8000 ms. Target: at most 5500 ms (one stop bound)
//   unload, crash      after a fault in the main loop (the thread never ends). Same target
//   status, alone      500 status calls through the services interface, one after the other,
//                      nothing else running: the floor of the storm's
//   status, storm      the status calls among 4 threads x 1,000 random start, stop, refresh
//                      and status calls, on the driven clock (the service's own waits pass at
//                      once, so the storm is a few seconds; the service's passes and object
//                      builds take 2 and 3 ms of real time): median, 99th percentile, max.
//                      Target: 99th percentile at most 50 ms. Also the most service objects
//                      at once (must be 1)
//
// Exit 1 when a step fails (host not ready, service not found, a line not logged in time).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <windows.h>
#include <vq/testing.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr DWORD kTestCountersCode = 0x00990100;  // the test build's counters
constexpr double kUnloadTargetMs = 5500;
constexpr double kStatusTargetMs = 50;

std::string g_bin;
std::string g_lib;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool WaitFor(const std::function<bool()>& check, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!check()) {
    if (Clock::now() >= deadline) return check();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A device root with the service registered, and vqhost on it.
class CHost {
 public:
  CHost(const std::string& name, const std::string& slow, const std::string& fault) {
    char pattern[] = "/tmp/vqbench-control-XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made != nullptr ? made : "";
    if (root_.empty()) return;
    fs::create_directories(root_ / "VQBoard");
    fs::create_directories(root_ / "NDFlash/VQForecourt");
    WriteText(root_ / "NDFlash/VQForecourt/VQLog.ini", "[Log]\r\nFile=yes\r\n");
    WriteText(root_ / "VQBoard/services.ini",
              "[VQLog]\nPrefix=VQL\nInstance=1\nLibrary=" + g_lib + "/libVQLogFaulty.so\nLoad=1\n");
    if (!slow.empty()) WriteText(root_ / "VQBoard/service-slow", slow + "\n");
    if (!fault.empty()) WriteText(root_ / "VQBoard/service-fault", fault + "\n");
    setenv("VQ_ROOT", root_.c_str(), 1);
    name_ = name;
  }
  ~CHost() {
    Stop();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  bool Start() {
    std::string host = g_bin + "/vqhost";
    std::string rootText = root_.string();
    std::string ready = (root_ / "host.ready").string();
    std::vector<std::string> args = {host, "--root", rootText, "--ready-file", ready, "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return Fail("cannot start " + host);
    }
    if (!WaitFor([&] { return fs::exists(ready); }, 20000)) return Fail("vqhost did not get ready");
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    bool ended = WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 20000);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool WaitLog(const std::string& text, int ms) {
    if (WaitFor([&] { return ReadText(root_ / "VQLog.L00").find(text) != std::string::npos; }, ms)) return true;
    return Fail("\"" + text + "\" not in the main log");
  }
  HANDLE Service() {
    HANDLE h = GetServiceHandle(const_cast<LPWSTR>(u"VQL1:"), nullptr, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("VQL1: not found, error " + std::to_string(GetLastError()));
    return h;
  }
  // Unloads VQL1: and returns the time it took, or -1.
  double TimeUnload() {
    HANDLE h = Service();
    if (h == INVALID_HANDLE_VALUE) return -1;
    auto start = Clock::now();
    if (!DeregisterService(h)) {
      Fail("unload failed, error " + std::to_string(GetLastError()));
      return -1;
    }
    return MsSince(start);
  }
  bool Fail(const std::string& why) {
    fprintf(stderr, "vqbench_control: %s: %s\n", name_.c_str(), why.c_str());
    return false;
  }

 private:
  fs::path root_;
  std::string name_;
  pid_t pid_ = -1;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Unload of the idle service, during a long pass, after a crash; -1 on failure.
double UnloadIdle() {
  CHost host("unload, idle", "", "");
  if (!host.Start() || !host.WaitLog("VQLog service entering main loop", 10000)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  return host.TimeUnload();
}

double UnloadLongPass() {
  CHost host("unload, long pass", "", "");
  if (!host.Start() || !host.WaitLog("VQLog service entering main loop", 10000)) return -1;
  WriteText(fs::path(getenv("VQ_ROOT")) / "VQBoard/service-slow", "pass=8000\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the next pass has begun its 8 s
  return host.TimeUnload();
}

double UnloadCrash() {
  CHost host("unload, crash", "", "intdiv");
  if (!host.Start() || !host.WaitLog("WD turned on!! 2", 15000)) return -1;
  return host.TimeUnload();
}

struct StatusFigures {
  double floorMedian = 0, floorMax = 0;
  double median = 0, p99 = 0, max = 0;
  size_t calls = 0;
  int mostObjects = 0;
  bool ok = false;
};

StatusFigures StatusStorm() {
  StatusFigures f;
  CHost host("status", "construct=3 pass=2", "");
  VQDriveTickCount(1000);
  if (!host.Start() || !host.WaitLog("VQLog service entering main loop", 10000)) return f;
  HANDLE service = host.Service();
  if (service == INVALID_HANDLE_VALUE) return f;

  std::vector<double> alone;
  for (int i = 0; i < 500; ++i) {
    DWORD value = 0;
    auto start = Clock::now();
    if (!ServiceIoControl(service, IOCTL_SERVICE_STATUS, nullptr, 0, &value, 4, nullptr, nullptr)) {
      host.Fail("status failed, error " + std::to_string(GetLastError()));
      return f;
    }
    alone.push_back(MsSince(start));
  }
  f.floorMedian = Percentile(alone, 0.5);
  f.floorMax = *std::max_element(alone.begin(), alone.end());

  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<int> most{0};
  std::atomic<int> failures{0};
  auto caller = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<double> mine;
    for (int i = 0; i < 1000; ++i) {
      DWORD value = 0;
      switch (random() % 4) {
        case 0: ServiceIoControl(service, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        case 1: ServiceIoControl(service, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        case 2: ServiceIoControl(service, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        default: {
          auto start = Clock::now();
          if (!ServiceIoControl(service, IOCTL_SERVICE_STATUS, nullptr, 0, &value, 4, nullptr, nullptr)) ++failures;
          mine.push_back(MsSince(start));
          break;
        }
      }
      int32_t c[4] = {};
      if (ServiceIoControl(service, kTestCountersCode, nullptr, 0, c, sizeof c, nullptr, nullptr)) {
        int seen = most.load();
        while (c[3] > seen && !most.compare_exchange_weak(seen, c[3])) {
        }
      } else {
        ++failures;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    std::lock_guard<std::mutex> guard(lock);
    latencies.insert(latencies.end(), mine.begin(), mine.end());
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(caller, 97 + t);
  for (std::thread& t : threads) t.join();
  ServiceIoControl(service, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr, nullptr);
  VQReleaseClock();
  if (failures.load() != 0) {
    host.Fail(std::to_string(failures.load()) + " calls failed");
    return f;
  }
  f.calls = latencies.size();
  f.median = Percentile(latencies, 0.5);
  f.p99 = Percentile(latencies, 0.99);
  f.max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  f.mostObjects = most.load();
  f.ok = !latencies.empty();
  return f;
}

const char* Met(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vqbench_control <bin folder> <lib folder>\n");
    return 2;
  }
  g_bin = argv[1];
  g_lib = argv[2];
  if (!fs::exists(g_lib + "/libVQLogFaulty.so")) {
    fprintf(stderr, "vqbench_control: %s/libVQLogFaulty.so is missing\n", g_lib.c_str());
    return 1;
  }
  double idle = UnloadIdle();
  double longPass = UnloadLongPass();
  double crash = UnloadCrash();
  if (idle < 0 || longPass < 0 || crash < 0) return 1;
  printf("  unload, idle       %6.0f ms (the floor: the stop waits for the end of the 2000 ms pass)\n", idle);
  printf("  unload, long pass  %6.0f ms (%.2f x floor)   target: at most %.0f ms   %s\n", longPass,
         longPass / std::max(idle, 1.0), kUnloadTargetMs, Met(longPass <= kUnloadTargetMs));
  printf("  unload, crash      %6.0f ms (%.2f x floor)   target: at most %.0f ms   %s\n", crash,
         crash / std::max(idle, 1.0), kUnloadTargetMs, Met(crash <= kUnloadTargetMs));
  fflush(stdout);

  StatusFigures s = StatusStorm();
  if (!s.ok) return 1;
  printf("  status, alone      median %.3f ms, max %.3f ms (the floor, 500 calls)\n", s.floorMedian, s.floorMax);
  printf("  status, storm      median %.3f ms (%.2f x floor), 99th percentile %.3f ms, max %.3f ms over %zu calls"
         "   target: 99th percentile at most %.0f ms   %s\n",
         s.median, s.median / std::max(s.floorMedian, 1e-6), s.p99, s.max, s.calls, kStatusTargetMs,
         Met(s.p99 <= kStatusTargetMs));
  printf("  service objects at once during the storm: at most %d   target: 1   %s\n", s.mostObjects,
         Met(s.mostObjects == 1));
  return 0;
}
