// Stops that outlive their wait, against the test build of the service library whose thread
// start and passes can be slowed (files under the device root) and which counts its service
// threads and objects: never two service objects at once, a start refused while an old thread
// still runs, a stop that reaches a thread still building its object, and a storm of random
// entry-point calls from four host threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <vq/testing.h>

#include "../platform/PlatformTestSupport.h"
#include "ServiceEntry.h"
#include "VQLogTestSupport.h"

VQL_EXPORT void VQL_TestCounters(int32_t* out);

namespace {

struct Counters {
  int32_t started, ended, live, most;
};

Counters Read() {
  int32_t c[4];
  VQL_TestCounters(c);
  return {c[0], c[1], c[2], c[3]};
}

class VQLogStopTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    vqlogtest::WriteSettings(Host(""), "[Log]\r\nFile=yes\r\n");
    std::filesystem::create_directories(Host("VQBoard"));
    ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
    base_ = Read();
  }
  void TearDown() override {
    VQL_Deinit(0);
    VQReleaseClock();
    // Every service thread of the test has ended before the next test starts.
    EXPECT_TRUE(vqlogtest::WaitFor([&] { Counters c = Read(); return c.started == c.ended; }, 30000));
    DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
    vqtest::DeviceRootTest::TearDown();
  }
  void Slow(int constructMs, int passMs) {
    vqlogtest::WriteFile(Host("VQBoard/service-slow"),
                         "construct=" + std::to_string(constructMs) + " pass=" + std::to_string(passMs) + "\n");
  }
  DWORD Status() {
    DWORD value = 0xDEAD;
    EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STATUS, nullptr, 0, reinterpret_cast<BYTE*>(&value), 4, nullptr));
    return value;
  }
  std::string MainLog() { return vqlogtest::ReadFile(Host("VQLog.L00")); }
  int32_t Live() { return Read().live; }
  Counters base_{};
};

// A pass longer than the stop's 5000 ms: the stop gives up, the old thread keeps its object,
// and no second object is made beside it until that thread has ended.
TEST_F(VQLogStopTest, AStartWhileTheOldThreadRunsStartsNothing) {
  Slow(0, 1500);
  VQDriveTickCount(1000);  // the service's own waits pass at once; the slow pass is real time
  ASSERT_NE(VQL_Init(0), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("entering main loop") != std::string::npos; }));

  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 0u);
  EXPECT_EQ(VQL_Init(0), 0u);  // the old thread is still in its pass
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 0u);
  EXPECT_EQ(Live(), 1);

  // Once the old pass is over, the thread destroys its object and a start works again.
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return Live() == 0; }));
  EXPECT_EQ(vqlogtest::Count(MainLog(), "VQLog service stopped"), 1u);
  Slow(0, 0);
  EXPECT_NE(VQL_Init(0), 0u);
  EXPECT_EQ(Status(), 1u);
  EXPECT_EQ(Read().most, 1);
}

// A stop that comes while the thread is still building its object: the object takes the stop
// over, its main loop runs no pass, and the thread ends.
TEST_F(VQLogStopTest, AStopReachesAThreadStillBuildingItsObject) {
  Slow(800, 0);
  VQDriveTickCount(1000);  // Init's 1000 ms wait passes while the thread still builds
  ASSERT_NE(VQL_Init(0), 0u);
  EXPECT_EQ(Live(), 0);
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { Counters c = Read(); return c.ended == c.started; }));
  std::string log = MainLog();
  EXPECT_NE(log.find("VQLog service entering main loop"), std::string::npos) << log;
  EXPECT_NE(log.find("VQLog service stopped"), std::string::npos) << log;
}

// Real time: Deinit waits its 5000 ms for a pass that takes longer, returns 1, and the thread
// ends after that pass on its own.
TEST_F(VQLogStopTest, DeinitDuringALongPassReturnsAfterItsWait) {
  ASSERT_NE(VQL_Init(0), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("entering main loop") != std::string::npos; }));
  Slow(0, 7000);
  // Let the loop reach a pass that reads the slow setting.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(VQL_Deinit(0));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 6.5);
  EXPECT_EQ(Status(), 0u);
  EXPECT_EQ(Live(), 1);  // still in its pass
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return Live() == 0; }, 15000));
}

// Four host threads, 1,000 random calls each, against slowed starts and passes on a driven
// clock (every stop wait gives up quickly, so most stops outlive their wait).
TEST_F(VQLogStopTest, AStormOfCallsNeverMakesTwoServiceObjects) {
  Slow(3, 2);
  VQDriveTickCount(1000);
  std::atomic<int> initsOk{0};
  auto caller = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 1000; ++i) {
      DWORD value = 0;
      switch (random() % 6) {
        case 0:
          if (VQL_Init(0) != 0) ++initsOk;
          break;
        case 1: VQL_Deinit(0); break;
        case 2: VQL_IOControl(0, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr); break;
        case 3: VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr); break;
        case 4: VQL_IOControl(0, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr); break;
        default:
          VQL_IOControl(0, IOCTL_SERVICE_STATUS, nullptr, 0, reinterpret_cast<BYTE*>(&value), 4, nullptr);
          EXPECT_LE(value, 1u);
          break;
      }
      EXPECT_LE(Read().live, 1);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(caller, 1234 + t);
  for (std::thread& t : threads) t.join();

  VQL_Deinit(0);
  EXPECT_EQ(Status(), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { Counters c = Read(); return c.started == c.ended && c.live == 0; }, 30000));
  Counters c = Read();
  EXPECT_EQ(c.most, 1);
  EXPECT_GT(c.started - base_.started, 10) << "the storm started too few service threads";
  EXPECT_GT(initsOk.load(), 0);
  std::string log = MainLog();
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), vqlogtest::Count(log, "VQLog service stopped"));
}

}  // namespace
