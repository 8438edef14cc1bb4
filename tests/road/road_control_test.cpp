// Service control during a long pass, on the board: a script's program runs 14 s, and a stop
// of the device service gives up after its 5000 ms. A start that comes then (START, REFRESH,
// or a load of the unloaded service, whose unload waits one bound only) is carried out when
// the old pass is over: status says 1 and the new instance finds the next pen drive.
#include "RoadSupport.h"

#include <chrono>

namespace {

using road::Folder;

struct LateStart {
  const char* name;
};

void PrintTo(const LateStart& c, std::ostream* out) { *out << c.name; }

class RoadControlTest : public road::CRoadTest, public ::testing::WithParamInterface<LateStart> {
 protected:
  // Runs vqhost args; the wall time in seconds into took.
  e2e::RunResult Timed(const std::vector<std::string>& args, double& took) {
    auto before = std::chrono::steady_clock::now();
    e2e::RunResult result = Vqhost(args);
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    return result;
  }
  std::string Status() { return Vqhost({"ctl", "VQL1:", "status"}).output; }
};

TEST_P(RoadControlTest, AStartAfterAStopThatGaveUpIsCarriedOutWhenThePassEnds) {
  const std::string how = GetParam().name;
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"exec vqroad_pause \"14000 \\VQBoard\\pause.trace\""})}}));
  ASSERT_TRUE(hosttest::WaitFor([&] { return !PauseMarks().empty(); }, 60000)) << MainLog();

  double took = 0;
  if (how == "start") {
    e2e::RunResult stop = Timed({"ctl", "VQL1:", "stop"}, took);
    EXPECT_EQ(stop.output, "1\n");
    EXPECT_GE(took, 4.5);
    EXPECT_LE(took, 6.0);
    e2e::RunResult start = Timed({"ctl", "VQL1:", "start"}, took);
    EXPECT_EQ(start.output, "1\n") << start.errors;
    EXPECT_LT(took, 1.0);  // nothing to wait for: the old thread carries the start out
  } else if (how == "refresh") {
    e2e::RunResult refresh = Timed({"ctl", "VQL1:", "refresh"}, took);
    EXPECT_EQ(refresh.output, "1\n") << refresh.errors;
    EXPECT_GE(took, 4.5);
    EXPECT_LE(took, 6.0);  // its own stop's wait, once
  } else {
    e2e::RunResult unload = Timed({"unload", "VQL1:"}, took);
    EXPECT_EQ(unload.output, "unloaded VQL1:\n") << unload.errors;
    EXPECT_GE(took, 4.5);
    EXPECT_LE(took, 5.5);  // Deinit's wait; the unload notification does not wait again
    e2e::RunResult load = Timed({"load", "VQLog"}, took);
    EXPECT_EQ(load.output, "loaded VQLog\n") << load.errors << HostLog();
    EXPECT_LT(took, 1.0);
  }
  EXPECT_EQ(Status(), "0\n");  // the old pass still runs; no second instance beside it
  EXPECT_EQ(PauseMarks().size(), 1u);

  ASSERT_TRUE(hosttest::WaitFor([&] { return PauseMarks().size() == 2; }, 30000)) << MainLog();
  ASSERT_TRUE(hosttest::WaitFor([&] { return Status() == "1\n"; }, 30000)) << MainLog();
  ASSERT_TRUE(WaitMainLog("VQLog service entering main loop", 2)) << MainLog();
  std::string log = MainLog();
  EXPECT_TRUE(road::InOrder(log, {"Processing complete.", "VQLog service stopped", "VQLog service started",
                                  "VQLog service entering main loop"}));
  EXPECT_EQ(e2e::CountOf(log, "VQLog service started"), 2) << log;

  // The new instance watches the pen drive: it finds the one still in place (its script
  // deleted by the old pass), sees it go, and finds the next one.
  ASSERT_TRUE(WaitMainLog("Pen drive found.", 2)) << MainLog();
  RemovePenDrive();
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 1)) << MainLog();
  int found = e2e::CountOf(MainLog(), "Pen drive found.");
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({Folder("empty")}));
  EXPECT_TRUE(WaitMainLog("Pen drive found.", found + 1)) << MainLog();
  EXPECT_EQ(Status(), "1\n");
}

INSTANTIATE_TEST_SUITE_P(EveryStart, RoadControlTest,
                         ::testing::Values(LateStart{"start"}, LateStart{"refresh"}, LateStart{"reload"}),
                         [](const ::testing::TestParamInfo<LateStart>& info) { return std::string(info.param.name); });

}  // namespace
