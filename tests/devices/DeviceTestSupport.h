// Shared helpers of the device tests: a driver served in this process on a thread of its own,
// waiting for a driver; children and waits for files come from the kit.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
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
#include "vqkit/Child.h"
#include "vqkit/Wait.h"


namespace vqtest {

inline const std::string kBin = VQ_BIN_DIR;           // the products and stand-ins
inline const std::string kTestBin = VQ_TEST_BIN_DIR;  // the tests' helper programs

using vqkit::WaitForFile;

// Waits until a driver listens on the device socket at path (a stale socket file left by a
// killed driver refuses connections).
inline bool WaitForDriver(const std::string& path, int ms) {
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  if (path.size() >= sizeof sun.sun_path) return false;
  memcpy(sun.sun_path, path.c_str(), path.size() + 1);
  return vqkit::WaitFor(
      [&] {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) == 0;
        if (fd >= 0) close(fd);
        return up;
      },
      ms);
}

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
  vqkit::CChild probe;
  if (!probe.Start({kTestBin + "/VQDeviceProbe", device, std::to_string(share), std::to_string(holdMs)})) return -1;
  return probe.WaitExit(10000 + holdMs);
}

}  // namespace vqtest
