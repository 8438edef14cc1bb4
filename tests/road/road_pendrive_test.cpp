// Pen drives that do not take the whole road, one after another on one board: one already in
// when the board starts, the same one inserted again after its run, one without a script, one
// the report cannot be written to, and one pulled out while its script runs.
#include "RoadSupport.h"

namespace {

using road::Folder;
using road::InOrder;
using road::Part;

class RoadPenDriveTest : public road::CRoadTest {
 protected:
  // Pulls the pen drive out (kept as keepAs) and waits until the service has seen it go.
  void PullAndWait(const std::string& keepAs, int removals) {
    ASSERT_NO_FATAL_FAILURE(PullPenDrive(keepAs));
    ASSERT_TRUE(WaitMainLog("Pen drive removed.", removals)) << MainLog();
  }
  int Count(const std::string& needle) const { return e2e::CountOf(MainLog(), needle); }
};

TEST_F(RoadPenDriveTest, PresentAtStartInsertedAgainWithoutScriptReadOnlyAndPulledDuringTheScript) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  const std::string found = "Pen drive found.";

  // 1. In before the board starts: handled by the first pass, one pass wait after the loop
  //    starts. The server is loaded already, so the service's load of it is refused as such.
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem present"})}, {"keep.txt", "k"}}));
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  ASSERT_TRUE(WaitServerLoads(2)) << MainLog() << HostLog();
  std::string log = MainLog();
  EXPECT_TRUE(InOrder(log, {"VQLog service entering main loop\n", found, "VQSetup.scp found.", "*** present *** ",
                            "Processing complete."}));
  long firstPass = road::LineDelay(log, found);
  EXPECT_GE(firstPass, 1900) << log;
  EXPECT_LE(firstPass, 6000) << log;
  EXPECT_TRUE(InOrder(BoardOutput(), {"Failed to start service VQServer error 1056.", "Service VQ2Serial stopped.",
                                      "Service VQServer stopped.", "Service VQ2Serial started.",
                                      "Service VQServer started."}));
  EXPECT_EQ(HostEvents(), (std::vector<std::string>{"load VQServer", "load VQ2Serial", "load VQLog", "unload VQ2Serial",
                                                    "unload VQServer", "load VQ2Serial", "load VQServer"}));
  EXPECT_TRUE(e2e::Exists(Path("config.ini")));
  EXPECT_FALSE(e2e::Exists(Path("Hard Disk/VQSetup.scp")));
  ASSERT_NO_FATAL_FAILURE(PullAndWait("pen1", 1));
  const std::string firstReport = Report("pen1");
  EXPECT_NE(firstReport.find("\n*** present *** \n"), std::string::npos) << firstReport;

  // 2. The same pen drive again: its script is gone, so it is only found. Its old report
  //    stays as it was (not emptied).
  ASSERT_NO_FATAL_FAILURE(PutBackPenDrive("pen1"));
  ASSERT_TRUE(WaitMainLog(found, 2)) << MainLog();
  ASSERT_NO_FATAL_FAILURE(PullAndWait("pen1", 2));
  EXPECT_EQ(Part(MainLog(), found, 2).find("VQSetup.scp found."), std::string::npos) << MainLog();
  EXPECT_EQ(Report("pen1"), firstReport);

  // 3. A pen drive without a script: found, nothing else, nothing written to it.
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"readme.txt", "no script here"}}));
  ASSERT_TRUE(WaitMainLog(found, 3)) << MainLog();
  ASSERT_NO_FATAL_FAILURE(PullAndWait("pen3", 3));
  EXPECT_EQ(Part(MainLog(), found, 3).find("VQSetup.scp found."), std::string::npos) << MainLog();
  EXPECT_FALSE(e2e::Exists(Path("pen3/VQSetup.log")));

  // 4. A pen drive whose report cannot be created ("VQSetup.log" is a folder there; permissions
  //    would not stop the root user these tests may run as): found, the script stays.
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"md \"\\Hard Disk\\x\""})}, Folder("VQSetup.log")}));
  ASSERT_TRUE(WaitMainLog(found, 4)) << MainLog();
  ASSERT_NO_FATAL_FAILURE(PullAndWait("pen4", 4));
  EXPECT_EQ(Part(MainLog(), found, 4).find("VQSetup.scp found."), std::string::npos) << MainLog();
  EXPECT_TRUE(e2e::Exists(Path("pen4/VQSetup.scp")));
  EXPECT_FALSE(e2e::Exists(Path("pen4/x")));
  EXPECT_EQ(HostEventCount("unload VQServer"), 1);  // no second run

  // 5. Pulled out while the script's program runs: the pass finishes its steps (those on the
  //    pen drive fail), the services come back, and the removal is seen at the next pass.
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem before",
                                                                         "exec vqroad_pause \"2500 \\VQBoard\\pause.trace\"",
                                                                         "md \"\\Hard Disk\\after\""})}}));
  ASSERT_TRUE(hosttest::WaitFor([&] { return !PauseMarks().empty(); }, 30000)) << MainLog();
  RemovePenDrive();
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 5)) << MainLog();
  EXPECT_TRUE(InOrder(Part(MainLog(), found, 5),
                      {found, "VQSetup.scp found.", "Starting LED.", "*** before *** ",
                       "vqroad_pause 2500 \\VQBoard\\pause.trace - successful.",
                       "directory \\Hard Disk\\after failed to create!!", "Processing complete.",
                       "Driver version      [USB 2.10]", "Stopping LED.", "LED stopped.", "Pen drive removed."}));
  EXPECT_EQ(PauseMarks().size(), 2u);
  EXPECT_TRUE(WaitServerLoads(3)) << HostLog();
  EXPECT_EQ(HostEventCount("unload VQ2Serial"), 2);
  EXPECT_FALSE(e2e::Exists(PenDrive())) << "nothing may make the pulled pen drive's folder again";
  EXPECT_EQ(Count(found), 5);
  EXPECT_EQ(Count("Pen drive removed."), 5);
}

}  // namespace
