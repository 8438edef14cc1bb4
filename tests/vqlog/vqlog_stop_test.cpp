// Stops that outlive their wait, against the test build of the service library whose thread
// start and passes can be slowed (files under the device root) and which counts its service
// threads and objects: never two service objects at once, a start that comes while an old
// thread still runs carried out after it, a stop that reaches a thread still building its
// object, the bound of an unload, and a storm of random entry-point calls from four host
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// A pass longer than the stop's 5000 ms: the stop gives up and the old thread keeps its
// object. A start that comes meanwhile (Init, START, or REFRESH whose own stop gives up) is
// not dropped: it succeeds at once, no second object is made beside the old one, and the new
// object starts as soon as the old pass is over; status says 1 from then on.
TEST_F(VQLogStopTest, AStartWhileTheOldThreadRunsIsCarriedOutAfterIt) {
  struct Case {
    const char* name;
    bool stopFirst;  // a STOP that gives up comes first; REFRESH gives up on its own stop
    std::function<bool()> start;
  };
  const Case cases[] = {
      {"VQL_Init", true, [] { return VQL_Init(0) != 0; }},
      {"START", true, [] { return VQL_IOControl(0, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr) != FALSE; }},
      {"REFRESH", false,
       [] { return VQL_IOControl(0, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr) != FALSE; }},
  };
  VQDriveTickCount(1000);  // the service's own waits pass at once; the slow pass is real time
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slow(0, 1500);
    size_t loops = vqlogtest::Count(MainLog(), "entering main loop");
    ASSERT_NE(VQL_Init(0), 0u);
    ASSERT_TRUE(vqlogtest::WaitFor([&] { return vqlogtest::Count(MainLog(), "entering main loop") == loops + 1; }));
    Counters before = Read();

    if (c.stopFirst) {
      EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
      EXPECT_EQ(Status(), 0u);
    }
    SetLastError(0);
    EXPECT_TRUE(c.start());
    EXPECT_EQ(Status(), 0u);  // the old object is still in its pass; no new one yet
    EXPECT_EQ(Live(), 1);

    Slow(0, 0);
    ASSERT_TRUE(vqlogtest::WaitFor([&] { return Status() == 1u; })) << MainLog();
    EXPECT_EQ(Live(), 1);
    EXPECT_TRUE(vqlogtest::WaitFor([&] { return vqlogtest::Count(MainLog(), "entering main loop") == loops + 2; }))
        << MainLog();
    Counters after = Read();
    EXPECT_EQ(after.most, 1);
    EXPECT_EQ(after.ended, before.ended);  // the old thread carried the start out itself

    // The new instance stops like any other.
    EXPECT_TRUE(VQL_Deinit(0));
    EXPECT_EQ(Status(), 0u);
    ASSERT_TRUE(vqlogtest::WaitFor([&] { Counters n = Read(); return n.live == 0 && n.started == n.ended; }));
  }
  std::string log = MainLog();
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), 6u) << log;
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service stopped"), 6u) << log;
}

// A stop after such a start takes it back: once the old pass is over, nothing runs.
TEST_F(VQLogStopTest, AStopTakesBackAStartThatWaitsForTheOldThread) {
  Slow(0, 1500);
  VQDriveTickCount(1000);
  ASSERT_NE(VQL_Init(0), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("entering main loop") != std::string::npos; }));
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
  Slow(0, 0);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { Counters c = Read(); return c.live == 0 && c.started == c.ended; }));
  EXPECT_EQ(Status(), 0u);
  std::string log = MainLog();
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), 1u) << log;
  // A start now makes a new thread at once.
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

// Real time: an unload (Deinit, then the unload notification) during a pass longer than the
// stop's wait waits that one 5000 ms bound in all, not once for each.
TEST_F(VQLogStopTest, AnUnloadDuringALongPassWaitsOneBoundInAll) {
  ASSERT_NE(VQL_Init(0), 0u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("entering main loop") != std::string::npos; }));
  Slow(0, 7000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(VQL_Deinit(0));
  DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(waited, 4.5);
  EXPECT_LE(waited, 5.5);
  EXPECT_EQ(Live(), 1);  // still in its pass

  // Loaded again meanwhile: the load's start is carried out once the old pass is over.
  ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
  Slow(0, 0);
  EXPECT_NE(VQL_Init(0), 0u);
  EXPECT_TRUE(vqlogtest::WaitFor([&] { return Status() == 1u; }, 15000));
  EXPECT_EQ(Read().most, 1);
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
      // Most calls return at once (a start waiting for the old thread is handed to it), so the
      // callers are paced to meet the thread in every phase: building, in a pass, destroying.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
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
  EXPECT_GT(initsOk.load(), 0);
  std::string log = MainLog();
  // One thread may carry several objects one after the other: the objects are what counts.
  EXPECT_GT(vqlogtest::Count(log, "VQLog service started"), 10u) << "the storm started too few service objects";
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), vqlogtest::Count(log, "VQLog service stopped"));
}

}  // namespace
