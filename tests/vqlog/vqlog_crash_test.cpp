// The crash guard: the test build of the service commits each hardware fault inside its main
// loop (in the real service host); the guard logs its two lines and arms the watchdog, and the
// thread stays in its loop. On the board, the watchdog then runs out and the board restarts the
// host, whose service starts normally again.
#include "../host/HostTestSupport.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <vq/testing.h>

#include "VQLogTestSupport.h"

namespace {

using hosttest::WaitFor;

struct FaultCase {
  const char* kind;
  const char* line;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.kind; }

class VQLogCrashTest : public hosttest::CHostTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    hosttest::CHostTest::SetUp();
    vqlogtest::WriteSettings(root_, "[Log]\r\nFile=yes\r\n");
  }
  std::string MainLog() const { return vqlogtest::ReadFile(Path("VQLog.L00")); }
  void Registry() {
    WriteRegistry(std::string("[VQLog]\nPrefix=VQL\nLibrary=") + VQ_LOG_FAULTY + "\nLoad=1\n");
  }
  void Fault(const char* kind) {
    ASSERT_TRUE(vqlogtest::WriteFile(Path("VQBoard/service-fault"), std::string(kind) + "\n"));
  }
};

TEST_P(VQLogCrashTest, TheGuardLogsTheFaultAndArmsTheWatchdog) {
  const FaultCase& c = GetParam();
#if defined(__SANITIZE_THREAD__)
  if (std::string(c.kind) == "misalign") GTEST_SKIP() << "the thread sanitizer's own handler meets the alignment trap first";
#endif
  Registry();
  Fault(c.kind);
  VQDriveTickCount(5000);  // the host's first pass comes at once
  StartHost();
  ASSERT_TRUE(WaitFor([&] { return MainLog().find("WD turned on!! 2") != std::string::npos; }, 20000))
      << MainLog() << HostLog();
  std::string log = MainLog();
  size_t seh = log.find("SEH exception: address 0x");
  ASSERT_NE(seh, std::string::npos) << log;
  EXPECT_NE(log.find("  CSocket::ReadMsg address 0x", seh), std::string::npos) << log;
  size_t name = log.find(std::string(c.line) + "\n", seh);
  EXPECT_NE(name, std::string::npos) << log;
  EXPECT_LT(name, log.find("WD turned on!! 2")) << log;
  // The thread stays in its loop: the service still counts as started, nothing was stopped.
  e2e::RunResult status = Vqhost({"ctl", "VQL1:", "status"});
  EXPECT_EQ(status.output, "1\n") << status.output;
  EXPECT_EQ(log.find("VQLog service stopped"), std::string::npos) << log;
  // Unloading it waits 5000 ms for the stuck thread in vain: on the driven clock, at once.
  host_.Stop();
  VQReleaseClock();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, VQLogCrashTest,
                         ::testing::Values(FaultCase{"access", "Access violation"},
                                           FaultCase{"misalign", "DATA TYPE MISALIGNMENT"},
                                           FaultCase{"illegal", "ILLEGAL INSTRUCTION"},
                                           FaultCase{"intdiv", "Integer divide by zero"},
                                           FaultCase{"fltdiv", "Floating divide by zero"},
                                           FaultCase{"stack", "Stack overflow"}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.kind); });

// Real time: after the crash, the unload (Deinit, then the unload notification) waits the stop's
// 5000 ms for the stuck thread once, not twice; loading the service again fails, since the
// thread still waits for the watchdog.
TEST_F(VQLogCrashTest, TheUnloadAfterACrashWaitsOneBoundAndALoadFails) {
  Registry();
  Fault("intdiv");
  StartHost();
  ASSERT_TRUE(WaitFor([&] { return MainLog().find("WD turned on!! 2") != std::string::npos; }, 20000))
      << MainLog() << HostLog();
  auto before = std::chrono::steady_clock::now();
  e2e::RunResult unload = Vqhost({"unload", "VQL1:"});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_EQ(unload.output, "unloaded VQL1:\n") << unload.errors;
  EXPECT_GE(took, 4.5);
  EXPECT_LE(took, 5.5);
  e2e::RunResult load = Vqhost({"load", "VQLog"});
  EXPECT_NE(load.exitCode, 0) << load.output;
  EXPECT_NE(HostLog().find("VQL_Init returned 0"), std::string::npos) << HostLog();
  host_.Stop();
}

// After the crash a start cannot be carried out and says so: 0, last error 31 (the device
// does not work), and the status says 0 once the start's stop has given up on the thread.
TEST_F(VQLogCrashTest, AStartAfterACrashReportsItsFailure) {
  Registry();
  Fault("access");
  VQDriveTickCount(5000);  // the first pass at once; the start's stop gives up at once
  StartHost();
  ASSERT_TRUE(WaitFor([&] { return MainLog().find("WD turned on!! 2") != std::string::npos; }, 20000))
      << MainLog() << HostLog();
  for (const char* how : {"start", "refresh"}) {
    e2e::RunResult start = Vqhost({"ctl", "VQL1:", how});
    EXPECT_EQ(start.output, "0\n") << how;
    EXPECT_EQ(start.exitCode, 1) << how;
    EXPECT_NE(start.errors.find("error 31"), std::string::npos) << how << ": " << start.errors;
  }
  EXPECT_EQ(Vqhost({"ctl", "VQL1:", "status"}).output, "0\n");
  EXPECT_EQ(MainLog().find("VQLog service stopped"), std::string::npos) << MainLog();
  host_.Stop();
  VQReleaseClock();
}

// On the board: the armed watchdog is never refreshed, the board restarts the host, and the
// restarted service (its fault file gone) enters its main loop again.
TEST_F(VQLogCrashTest, TheBoardRestartsAndTheServiceStartsAgain) {
  Registry();
  ASSERT_TRUE(vqlogtest::WriteFile(Path("VQBoard/led.ini"), "[LED]\nWatchdogPeriod=500\n"));
  Fault("intdiv");
  hosttest::CChild board;
  ASSERT_TRUE(board.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
  std::string boardLog;
  ASSERT_TRUE(WaitFor([&] {
    boardLog = hosttest::ReadText(Path("VQBoard/board.log"));
    return e2e::CountOf(boardLog, "host ready") >= 2;
  }, 40000)) << boardLog << MainLog();
  EXPECT_NE(boardLog.find(" board restart\n"), std::string::npos) << boardLog;
  ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(MainLog(), "VQLog service entering main loop") >= 2; }, 20000))
      << MainLog();
  std::string log = MainLog();
  EXPECT_EQ(e2e::CountOf(log, "Integer divide by zero"), 1) << log;
  EXPECT_NE(log.find("WD turned on!! 2"), std::string::npos) << log;
  std::string trace = hosttest::ReadText(Path("VQBoard/led.trace"));
  EXPECT_NE(trace.find("watchdog on"), std::string::npos) << trace;
  EXPECT_NE(trace.find("watchdog expired"), std::string::npos) << trace;
  EXPECT_TRUE(board.Signal(SIGTERM, 20000));
}

}  // namespace
