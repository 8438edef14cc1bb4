// The test build of the service in the real service host, driven through the services
// interface as other processes on the board drive it: four threads, 1,000 random start, stop,
// refresh and status calls each, never two service objects at once, and a status that is
// answered at once whatever the other calls wait for. Prints the status latency.
#include "../host/HostTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <vq/testing.h>

#include "VQLogTestSupport.h"

namespace {

using hosttest::WaitFor;

// The test build's control code for its thread and object counters (kTestCountersCode of
// service/TestHooks.h, whose header needs the service's own include folders).
constexpr DWORD kTestCountersCode = 0x00990100;

class VQLogHostStormTest : public hosttest::CHostTest {
 protected:
  void SetUp() override {
    hosttest::CHostTest::SetUp();
    vqlogtest::WriteSettings(root_, "[Log]\r\nFile=yes\r\n");
    WriteRegistry(std::string("[VQLog]\nPrefix=VQL\nLibrary=") + VQ_LOG_FAULTY + "\nLoad=1\n");
  }
  void TearDown() override {
    host_.Stop();
    VQReleaseClock();
    hosttest::CHostTest::TearDown();
  }
  std::string MainLog() const { return vqlogtest::ReadFile(Path("VQLog.L00")); }
  // threads started, ended, live objects, most objects at once, as the host's copy counts them
  bool Counters(HANDLE service, int32_t (&out)[4]) {
    return ServiceIoControl(service, kTestCountersCode, nullptr, 0, out, sizeof out, nullptr, nullptr) != FALSE;
  }
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

TEST_F(VQLogHostStormTest, FourCallersNeverMakeTwoObjectsAndStatusNeverWaits) {
  ASSERT_TRUE(vqlogtest::WriteFile(Path("VQBoard/service-slow"), "construct=3 pass=2\n"));
  VQDriveTickCount(1000);  // the service's waits (start 1000 ms, stop 5000 ms, pass 2000 ms) pass at once
  StartHost();
  HANDLE service = GetServiceHandle(const_cast<LPWSTR>(u"VQL1:"), nullptr, nullptr);
  ASSERT_NE(service, INVALID_HANDLE_VALUE) << GetLastError() << HostLog();

  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<int> mostSeen{0};
  std::atomic<int> failures{0};
  auto caller = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<double> mine;
    for (int i = 0; i < 1000; ++i) {
      DWORD value = 7;
      switch (random() % 4) {
        case 0: ServiceIoControl(service, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        case 1: ServiceIoControl(service, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        case 2: ServiceIoControl(service, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
        default: {
          auto before = std::chrono::steady_clock::now();
          BOOL ok = ServiceIoControl(service, IOCTL_SERVICE_STATUS, nullptr, 0, &value, 4, nullptr, nullptr);
          mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
          if (!ok || value > 1) ++failures;
          break;
        }
      }
      int32_t c[4] = {};
      if (!Counters(service, c)) ++failures;
      int most = mostSeen.load();
      while (c[3] > most && !mostSeen.compare_exchange_weak(most, c[3])) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    std::lock_guard<std::mutex> guard(lock);
    latencies.insert(latencies.end(), mine.begin(), mine.end());
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(caller, 4321 + t);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mostSeen.load(), 1);
  ASSERT_FALSE(latencies.empty());
  double median = Percentile(latencies, 0.5);
  double p99 = Percentile(latencies, 0.99);
  double most = *std::max_element(latencies.begin(), latencies.end());
  printf("status latency over %zu calls during the storm: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
         latencies.size(), median, p99, most);
  // Far below any start or stop wait (1000 ms, 5000 ms) even in a sanitizer build.
  EXPECT_LT(p99, 250.0);

  // Stopped for good: every object ends, and there were several one after the other.
  EXPECT_TRUE(ServiceIoControl(service, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr, nullptr));
  int32_t c[4] = {};
  EXPECT_TRUE(WaitFor([&] { return Counters(service, c) && c[2] == 0 && c[0] == c[1]; }, 30000));
  EXPECT_EQ(c[3], 1);
  std::string log = MainLog();
  EXPECT_GT(vqlogtest::Count(log, "VQLog service started"), 10u) << "the storm started too few service objects";
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), vqlogtest::Count(log, "VQLog service stopped"));
}

}  // namespace
