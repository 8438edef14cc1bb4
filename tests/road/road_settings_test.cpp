// The service's settings file "\NDFlash\VQForecourt\VQLog.ini" as the service host meets it:
// the library loaded by vqhost once per settings file, without the board: nothing here needs a
// driver or a server (a pen drive's export finds no server on 127.0.0.1, which the tests' lock
// keeps free of boards). The log level cannot be seen from outside, so its test builds
// service objects in this process.
#include "RoadSupport.h"

#include "CLogService.h"

namespace {

using road::InOrder;

class RoadSettingsTest : public road::CRoadTest {
 protected:
  void SetUp() override {
    road::CRoadTest::SetUp();
    std::filesystem::create_directories(Path("NDFlash"));
    WriteRegistry(std::string("[VQLog]\nPrefix=VQL\nInstance=1\nLibrary=") + VQ_LIBVQLOG + "\nLoad=0\n");
    // The host as CHostTest starts it, its output kept for the sanitizer check at the end.
    std::string ready = Path("host.ready");
    ASSERT_TRUE(host_.Start({hosttest::Bin("vqhost"), "--root", root_, "--ready-file", ready, "--quiet"},
                            Path("host.out")));
    ASSERT_TRUE(hosttest::WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, 20000))
        << hosttest::ReadText(Path("host.out"));
  }
  // Loads the service with these settings, the main log's old files gone.
  void Load(const std::string& settings) {
    unlink(Path("VQLog.L00").c_str());
    WriteSettings(settings);
    e2e::RunResult load = Vqhost({"load", "VQLog"});
    ASSERT_EQ(load.exitCode, 0) << load.output << load.errors << HostLog();
  }
  void Unload() {
    e2e::RunResult unload = Vqhost({"unload", "VQL1:"});
    ASSERT_EQ(unload.exitCode, 0) << unload.output << unload.errors << HostLog();
  }
  static bool IsFolder(const std::string& path) { return std::filesystem::is_directory(path); }
};

TEST_F(RoadSettingsTest, WithoutTheFileKeyTheLogStopsWhenTheMainLoopStarts) {
  ASSERT_NO_FATAL_FAILURE(Load("[Log]\r\nLevel=3\r\n"));
  // The main loop runs: a pen drive with a script gets its report file...
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem quiet"})}}));
  ASSERT_TRUE(hosttest::WaitFor([&] { return e2e::Exists(Path("Hard Disk/VQSetup.log")); }, 30000)) << MainLog();
  // ...but the log holds only what was written before it started.
  std::string log = MainLog();
  EXPECT_TRUE(InOrder(log, {"***START <VQLog service executable Version(1,0,0,0:B1)", "Watchdog created FFFFFFFF",
                            "VQLog service started\n"}));
  EXPECT_EQ(log.find("entering main loop"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pen drive found."), std::string::npos) << log;
  ASSERT_NO_FATAL_FAILURE(Unload());
  EXPECT_EQ(MainLog().find("Pen drive found."), std::string::npos);
}

TEST_F(RoadSettingsTest, TheLogMovesOnlyIntoAPathThatTakesItsProbeWithinTenTries) {
  // A Path that is a file can never hold the probe (not even for root): a hundred tries, 100 ms
  // apart, then the log stays at "\VQLog".
  ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/blocked"), "a file, not a folder"));
  ASSERT_NO_FATAL_FAILURE(Load("[Log]\r\nFile=yes\r\nPath=\\NDFlash\\blocked\r\n"));
  ASSERT_TRUE(WaitMainLog("VQLog service entering main loop", 1, 60000)) << MainLog();
  EXPECT_GE(road::LineDelay(MainLog(), "VQLog service started"), 9900) << MainLog();
  EXPECT_FALSE(IsFolder(Path("NDFlash/blocked")));
  ASSERT_NO_FATAL_FAILURE(Unload());

  // A Path that becomes a folder only after the tenth try: the probe is written and deleted
  // there, and the log stays all the same.
  ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/late"), "not yet"));
  ASSERT_NO_FATAL_FAILURE(Load("[Log]\r\nFile=yes\r\nPath=\\NDFlash\\late\r\n"));
  // The load returns a second after the construction began; ten tries take a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(unlink(Path("NDFlash/late").c_str()), 0);
  ASSERT_EQ(mkdir(Path("NDFlash/late").c_str(), 0755), 0);
  ASSERT_TRUE(WaitMainLog("VQLog service entering main loop", 1, 60000)) << MainLog();
  long probing = road::LineDelay(MainLog(), "VQLog service started");
  EXPECT_GE(probing, 1000) << MainLog();
  EXPECT_LT(probing, 9000) << "the probe succeeded before the hundredth try\n" << MainLog();
  EXPECT_TRUE(std::filesystem::is_empty(Path("NDFlash/late")));
  ASSERT_NO_FATAL_FAILURE(Unload());

  // A folder that takes the probe at once, written with spaces around it: the log moves there
  // and the one begun at "\VQLog" is dropped.
  ASSERT_TRUE(std::filesystem::create_directories(Path("NDFlash/Logs")));
  ASSERT_NO_FATAL_FAILURE(Load("[Log]\r\nFile=yes\r\nPath=  \\NDFlash\\Logs  \r\n"));
  std::string moved = Path("NDFlash/Logs/VQLog.L00");
  ASSERT_TRUE(WaitCount([&] { return hosttest::ReadText(moved); }, "VQLog service entering main loop", 1, 30000))
      << MainLog() << hosttest::ReadText(moved);
  EXPECT_TRUE(InOrder(hosttest::ReadText(moved), {"***START <VQLog service executable", "VQLog service started\n",
                                                  "VQLog service entering main loop\n"}));
  EXPECT_FALSE(e2e::Exists(Path("VQLog.L00")));
  EXPECT_FALSE(e2e::Exists(Path("NDFlash/Logs/Test.txt")));
  ASSERT_NO_FATAL_FAILURE(Unload());
}

class RoadLevelTest : public vqtest::DeviceRootTest {};

// Nothing in the service prints by level, so the level is read off the service object.
TEST_F(RoadLevelTest, LevelsOutsideOneToFiveGiveOne) {
  const struct {
    const char* line;  // the Level line of the settings, or "" for none
    int level;
  } cases[] = {{"Level=0", 1}, {"Level=6", 1}, {"Level=-1", 1}, {"Level=abc", 1}, {"", 1},
               {"Level=1", 1}, {"Level=2", 2}, {"Level=5", 5}};
  for (const auto& c : cases) {
    std::filesystem::create_directories(Host("NDFlash/VQForecourt"));
    ASSERT_TRUE(e2e::WriteFile(Host("NDFlash/VQForecourt/VQLog.ini"), std::string("[Log]\r\n") + c.line + "\r\n"));
    CLogService service;
    EXPECT_EQ(service.MainLog().level, c.level) << c.line;
  }
}

}  // namespace
