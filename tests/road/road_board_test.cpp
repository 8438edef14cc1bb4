// The whole road of one pen drive on the board: inserted while the board runs, processed once,
// pulled out. Everything is read from outside: the main log, the report on the pen drive, the
// host's record, the LED driver's trace, the network settings file and the server itself.
#include "RoadSupport.h"

namespace {

using road::Folder;
using road::InOrder;
using road::PenFile;

class RoadBoardTest : public road::CRoadTest {};

// The board's VQServer is not loaded when the pen drive comes, so the service's own load of it
// before the export shows in the host's record.
TEST_F(RoadBoardTest, APenDriveRunsItsScriptOnceFromFoundToRemoved) {
  WriteBoardRegistry(/*serverLoaded=*/false);
  WriteSettings("[Log]\r\nFile=yes\r\n");
  WriteBoardFile("usb.ini", "[VQF1]\nPresent=1\nBoot=BOOT 7.70\nDriver=USB 8.80\nSerial=RD7654321\nDels=12\n");
  WriteBoardFile("network.ini",
                 "[Network]\nIP=192.0.2.10\nSubnetMask=255.255.255.0\nTFTP=\nDHCP=0\nDNS=192.0.2.53\n"
                 "Sixth=\nBoardName=ROADBOARD\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  EXPECT_EQ(HostEvents(), (std::vector<std::string>{"load VQ2Serial", "load VQLog"}));

  const std::string script = road::Script({
      "rem \"road test\"",
      "get IP",
      "get BoardName",
      "get DHCP",
      "set BoardName ROAD2",
      "set DNS 192.0.2.54",
      "save now",
      "md \"\\Hard Disk\\made\"",
      "copy \"\\Hard Disk\\files\\*.txt\" \"\\Hard Disk\\made\"",
      "del \"\\Hard Disk\\made\\b.txt\"",
      "exec vqroad_pause \"1200 \\VQBoard\\pause.trace\"",
      "rd \"\\Hard Disk\\empty\"",
      "   ",
      "frobnicate",
  });
  DWORD inserted = GetTickCount();
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", script},
                                          {"files/a.txt", "alpha"},
                                          {"files/b.txt", "beta"},
                                          Folder("empty")}));
  ASSERT_TRUE(WaitServerLoads(2)) << MainLog() << HostLog() << BoardOutput();
  size_t ledChangesAtEnd = LedChanges().size();

  // The host's record: the server loaded for the export, both services unloaded, both loaded
  // again, in that order.
  EXPECT_EQ(HostEvents(), (std::vector<std::string>{"load VQ2Serial", "load VQLog", "load VQServer", "unload VQ2Serial",
                                                    "unload VQServer", "load VQ2Serial", "load VQServer"}));
  EXPECT_TRUE(InOrder(BoardOutput(), {"Service VQServer started.", "Service VQ2Serial stopped.",
                                      "Service VQServer stopped.", "Service VQ2Serial started.",
                                      "Service VQServer started."}));

  // The export is the board's station: the same as an export of the server now.
  ASSERT_TRUE(e2e::Exists(Path("config.ini")));
  e2e::RunResult mine = e2e::RunProgram(hosttest::Bin("VQExtract"), {"export", Path("mine.ini")});
  ASSERT_EQ(mine.exitCode, 0) << mine.output << mine.errors;
  e2e::RunResult diff = e2e::RunProgram(hosttest::Bin("VQIniDiff"), {Path("config.ini"), Path("mine.ini")});
  EXPECT_EQ(diff.exitCode, 0) << diff.output << diff.errors;
  EXPECT_NE(hosttest::ReadText(Path("config.ini")).find("[Grade"), std::string::npos);

  // The commands did their work; the script is gone.
  EXPECT_TRUE(e2e::Exists(Path("Hard Disk/made/a.txt")));
  EXPECT_FALSE(e2e::Exists(Path("Hard Disk/made/b.txt")));
  EXPECT_FALSE(e2e::Exists(Path("Hard Disk/empty")));
  EXPECT_FALSE(e2e::Exists(Path("Hard Disk/VQSetup.scp")));
  std::string network = hosttest::ReadText(Path("VQBoard/network.ini"));
  EXPECT_NE(network.find("BoardName=ROAD2\n"), std::string::npos) << network;
  EXPECT_NE(network.find("DNS=192.0.2.54\n"), std::string::npos) << network;

  // Out it comes: the report is complete once the next pass has closed it.
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen.out"));
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 1)) << MainLog();
  EXPECT_EQ(Report("pen.out"),
            "Driver version      [USB 8.80]\n"
            "Boot version        [BOOT 7.70]\n"
            "Serial No           [RD7654321]\n"
            "\n*** road test *** \n"
            "IP address          [192.0.2.10]\n"
            "Network name        [ROADBOARD]\n"
            "DHCP                [No]\n"
            "Setting network name[ROAD2]\n"
            "Setting DNS         [192.0.2.54]\n"
            "IP Address updated successfully.\n"
            " 2 file(s) copied.  [\\Hard Disk\\files\\*.txt -> \\Hard Disk\\made]\n"
            " 1 file(s) deleted. [\\Hard Disk\\made\\b.txt]\n"
            "vqroad_pause 1200 \\VQBoard\\pause.trace - successful.\n"
            "directory \\Hard Disk\\empty removed.\n"
            "Driver version      [USB 8.80]\n");

  std::string log = MainLog();
  EXPECT_TRUE(InOrder(log, {"VQLog service entering main loop",
                            "Pen drive found.",
                            "VQSetup.scp found.",
                            "config.ini extracted successfully",
                            "Opening USB device VQF1:",
                            "Version response [BOOT 7.70]-[USB 8.80] Serial No RD7654321, dels 12 \n",
                            "Driver version      [USB 8.80]",
                            "Boot version        [BOOT 7.70]",
                            "Serial No           [RD7654321]",
                            "Starting to process VQSetup.scp....",
                            "Starting LED.",
                            "*** road test *** ",
                            "IP address          [192.0.2.10]",
                            "Network name        [ROADBOARD]",
                            "DHCP                [No]",
                            "Setting network name[ROAD2]",
                            "Setting DNS         [192.0.2.54]",
                            "IP Address updated successfully.",
                            "directory \\Hard Disk\\made created.",
                            " 2 file(s) copied.  [\\Hard Disk\\files\\*.txt -> \\Hard Disk\\made]",
                            "deleting \\Hard Disk\\made\\b.txt.",
                            " 1 file(s) deleted. [\\Hard Disk\\made\\b.txt]",
                            "vqroad_pause 1200 \\VQBoard\\pause.trace - successful.",
                            "directory \\Hard Disk\\empty removed.",
                            "empty line!!",
                            "unknown command!!",
                            "Processing complete.",
                            "Opening USB device VQF1:",
                            "Version response [BOOT 7.70]-[USB 8.80] Serial No RD7654321, dels 12 \n",
                            "Driver version      [USB 8.80]",
                            "Stopping LED.",
                            "LED stopped.",
                            "Pen drive removed."}));
  EXPECT_NE(log.find("copying \\Hard Disk\\files\\a.txt to \\Hard Disk\\made\\a.txt."), std::string::npos) << log;
  EXPECT_NE(log.find("copying \\Hard Disk\\files\\b.txt to \\Hard Disk\\made\\b.txt."), std::string::npos) << log;
  EXPECT_EQ(e2e::CountOf(log, "Pen drive found."), 1) << log;
  EXPECT_EQ(e2e::CountOf(log, "Starting LED."), 1) << log;

  // The LED blinked while the script ran, and only then: it starts off, changes every 100 ms
  // (a 200 ms period) from just before the script's program started until just after it ended.
  std::vector<std::pair<std::string, unsigned long>> marks = PauseMarks();
  ASSERT_EQ(marks.size(), 2u) << hosttest::ReadText(Path("VQBoard/pause.trace"));
  unsigned long started = marks[0].second;
  unsigned long ended = marks[1].second;
  std::vector<road::LedChange> led = LedChanges();
  ASSERT_GE(led.size(), 6u) << hosttest::ReadText(Path("VQBoard/led.trace"));
  EXPECT_FALSE(led.front().on);
  EXPECT_GE(led.front().tick, static_cast<unsigned long>(inserted));
  EXPECT_LE(led.front().tick, started);
  EXPECT_GE(led.back().tick + 300, ended);
  EXPECT_LE(led.back().tick, ended + 3000);
  int during = 0;
  for (size_t i = 0; i < led.size(); ++i) {
    if (led[i].tick >= started && led[i].tick <= ended) ++during;
    if (i == 0) continue;
    EXPECT_NE(led[i].on, led[i - 1].on) << "change " << i;
    unsigned long step = led[i].tick - led[i - 1].tick;
    EXPECT_GE(step, 50u) << "change " << i;
    EXPECT_LE(step, 1000u) << "change " << i;
  }
  double mean = static_cast<double>(led.back().tick - led.front().tick) / static_cast<double>(led.size() - 1);
  EXPECT_GE(mean, 90.0);
  EXPECT_LE(mean, 250.0);
  EXPECT_GE(during, 4) << "LED changes while the script's program ran";
  // Stopped with the run: nothing changed in the pass or more since.
  EXPECT_EQ(led.size(), ledChangesAtEnd);
}

}  // namespace
