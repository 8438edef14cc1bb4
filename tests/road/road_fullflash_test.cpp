// A pen drive on a board whose flash is full: the export cannot be written and the controller
// server cannot save its station. The last configuration backup stays as it was, the main log
// says the export failed (and nothing claims it succeeded), and the controller server is
// loaded again at the end of the pass and serves. Once the flash has room, the next pen drive
// replaces the backup with a full export.
#include "RoadSupport.h"

namespace {

using road::InOrder;
using road::Part;

class RoadFullFlashTest : public road::CRoadTest {};

TEST_F(RoadFullFlashTest, TheBackupAndTheServerOutliveAFullFlash) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  const std::string previous = "[Application]\r\nName=VQ2Serial service configuration\r\nIniVersion=23.01\r\n";
  ASSERT_TRUE(e2e::WriteFile(Path("config.ini"), previous));
  // The flash as the extractor finds it: every write fails. The server's saves fail as well
  // (a folder holds the place of the temporary file it saves through).
  std::filesystem::create_directories(Path("Windows"));
  // A copy, not a link: a link that leads out of the device root is not followed.
  std::filesystem::copy_file(hosttest::TestBin("vqroad_fullextract"), Path("Windows/VQExtract.exe"));
  ASSERT_NO_FATAL_FAILURE(WriteBoardFile("extract.faults", "write@1+=ENOSPC\n"));
  ASSERT_TRUE(std::filesystem::create_directories(Path("VQBoard/station.station.tmp")));

  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const std::string found = "Pen drive found.";
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem full"})}}));
  ASSERT_TRUE(WaitServerLoads(2)) << MainLog() << HostLog() << BoardOutput();

  std::string first = Part(MainLog(), found, 1);
  EXPECT_TRUE(InOrder(first, {found, "VQSetup.scp found.",
                              "config.ini extraction failed, exit code 255; the previous config.ini is kept.\n",
                              "Starting to process VQSetup.scp....", "*** full *** ", "Processing complete."}));
  EXPECT_EQ(first.find("config.ini extracted successfully"), std::string::npos) << first;
  EXPECT_EQ(hosttest::ReadText(Path("config.ini")), previous);
  EXPECT_FALSE(e2e::Exists(Path("config.ini.new")));
  // The server came back although it could not save, and serves the station.
  EXPECT_EQ(HostLog().find("load-failed VQServer"), std::string::npos) << HostLog();
  EXPECT_NE(BoardOutput().find("the station is kept in memory and saved at the next change"), std::string::npos)
      << BoardOutput();
  e2e::RunResult served = e2e::RunProgram(hosttest::Bin("VQExtract"), {"export", Path("served.ini")});
  EXPECT_EQ(served.exitCode, 0) << served.output << served.errors;

  // Room again: the next pen drive's export replaces the backup.
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen1"));
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 1)) << MainLog();
  std::filesystem::remove(Path("VQBoard/extract.faults"));
  std::filesystem::remove(Path("VQBoard/station.station.tmp"));
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem room"})}}));
  ASSERT_TRUE(WaitServerLoads(3)) << MainLog() << HostLog() << BoardOutput();
  EXPECT_TRUE(InOrder(Part(MainLog(), found, 2), {found, "config.ini extracted successfully", "Processing complete."}));
  std::string backup = hosttest::ReadText(Path("config.ini"));
  EXPECT_NE(backup.find("[Grade"), std::string::npos) << backup;
  EXPECT_FALSE(e2e::Exists(Path("config.ini.new")));
  e2e::RunResult diff = e2e::RunProgram(hosttest::Bin("VQIniDiff"), {Path("config.ini"), Path("served.ini")});
  EXPECT_EQ(diff.exitCode, 0) << diff.output << diff.errors;
}

}  // namespace
