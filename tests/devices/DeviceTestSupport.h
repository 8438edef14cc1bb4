// Shared helpers of the device tests: child processes that are always stopped, a driver
// served in this process on a thread of its own, waiting for files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <vq/driver.h>

#include "../platform/PlatformTestSupport.h"

extern char** environ;

namespace vqtest {

inline const std::string kBin = VQ_BIN_DIR;           // the products and stand-ins
inline const std::string kTestBin = VQ_TEST_BIN_DIR;  // the tests' helper programs

inline bool WaitForFile(const std::string& path, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  struct stat st {};
  while (stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
  return true;
}

// Waits until a driver listens on the device socket at path (a stale socket file left by a
// killed driver refuses connections).
inline bool WaitForDriver(const std::string& path, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  if (path.size() >= sizeof sun.sun_path) return false;
  memcpy(sun.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) == 0;
    if (fd >= 0) close(fd);
    if (up) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
}

// A program started directly; stopped (SIGTERM, then SIGKILL) when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  bool Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  pid_t Pid() const { return pid_; }
  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit status once the process has ended within ms (-1 otherwise; it is then killed).
  int Wait(int ms) {
    if (pid_ <= 0) return status_;
    for (int waited = 0;; waited += 2) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (waited >= ms) break;
      usleep(2000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    Wait(3000);
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
};

// Runs VQDriverPoll on a thread of its own until the object goes, then destroys the driver.
class ServedDriver {
 public:
  explicit ServedDriver(VQDRIVER* driver) : driver_(driver), thread_([this] {
    while (!stop_) VQDriverPoll(driver_, 5);
  }) {}
  ~ServedDriver() {
    stop_ = true;
    thread_.join();
    VQDriverDestroy(driver_);
  }
  VQDRIVER* Get() const { return driver_; }

 private:
  VQDRIVER* driver_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline HANDLE OpenDevice(const char16_t* name, DWORD share = 0) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Reads until a message arrives or ms pass; the message, or empty.
inline std::vector<uint8_t> ReadMessage(HANDLE device, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t buffer[261];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(device, buffer, sizeof buffer, &got, nullptr)) return {};
    if (got > 0) return std::vector<uint8_t>(buffer, buffer + got);
    if (std::chrono::steady_clock::now() > end) return {};
    usleep(2000);
  }
}

// Runs the probe: the open's result (0, or the last error), holding the device for holdMs.
inline int Probe(const char* device, DWORD share, int holdMs = 0) {
  ChildProcess probe;
  if (!probe.Start({kTestBin + "/VQDeviceProbe", device, std::to_string(share), std::to_string(holdMs)})) return -1;
  return probe.Wait(10000 + holdMs);
}

}  // namespace vqtest
