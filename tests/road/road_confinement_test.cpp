// The device root is the board's whole file system: pen drives a hostile technician could
// bring, one after another on one board, each aimed at a folder outside the root. After each,
// that folder is as it was, byte for byte, with nothing made or removed in it; the report
// says what failed; and the board goes on to take the next pen drive.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "RoadSupport.h"

namespace {

using road::InOrder;
using road::Link;
using road::PenFile;
using road::Script;

// Everything under dir, by path inside it: its kind and its bytes (a link: its target).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string path = it->path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      entries[path] = "unreadable";
    } else if (S_ISLNK(st.st_mode)) {
      entries[path] = "link " + std::filesystem::read_symlink(it->path(), error).string();
    } else if (S_ISDIR(st.st_mode)) {
      entries[path] = "folder";
    } else {
      entries[path] = "file " + hosttest::ReadText(path);
    }
  }
  if (error) entries["<walk>"] = error.message();
  return entries;
}

std::string Show(const std::map<std::string, std::string>& entries) {
  std::string text;
  for (const auto& [path, what] : entries) text += path + ": " + what + "\n";
  return text;
}

struct Route {
  const char* name;
  // The pen drive (or what stands in the place of one), given the route's outside folder.
  std::function<std::vector<PenFile>(const std::string& outside)> penDrive;
  // Lines the report holds, in order ("" for a route whose script must never be found).
  std::function<std::vector<std::string>(const std::string& outside)> report;
  // "Hard Disk" is a link to the outside folder itself (which holds a script).
  bool hardDiskIsLink = false;
};

class RoadConfinementTest : public road::CRoadTest {
 protected:
  void SetUp() override {
    road::CRoadTest::SetUp();
    char pattern[] = "/tmp/vqro-XXXXXX";  // short: the paths go into script lines
    ASSERT_NE(mkdtemp(pattern), nullptr);
    outside_ = pattern;
  }
  void TearDown() override {
    road::CRoadTest::TearDown();
    std::filesystem::remove_all(outside_);
  }

  // A folder outside the root as a route finds it: files, a folder, a script of its own.
  std::string MakeOutside(const std::string& name) {
    std::string dir = outside_ + "/" + name;
    std::filesystem::create_directories(dir + "/sub");
    EXPECT_TRUE(e2e::WriteFile(dir + "/x.txt", "outside x\r\n"));
    EXPECT_TRUE(e2e::WriteFile(dir + "/secret.txt", "not for the board"));
    EXPECT_TRUE(e2e::WriteFile(dir + "/sub/y.txt", "outside y"));
    EXPECT_TRUE(e2e::WriteFile(dir + "/VQSetup.scp",
                               Script({"md \\NDFlash\\taken", "copy \"\\Hard Disk\\*.txt\" \\NDFlash\\taken",
                                       "del \"\\Hard Disk\\*.txt\""})));
    return dir;
  }
  int Count(const std::string& needle) const { return e2e::CountOf(MainLog(), needle); }

  std::string outside_;
};

// Up from the pen drive past the root, to the host's "/" whatever the root's depth.
std::string ToHostTop() {
  std::string up;
  for (int i = 0; i < 24; ++i) up += "../";
  return up;
}

TEST_F(RoadConfinementTest, NoPenDriveReachesOutsideTheRootAndTheBoardGoesOn) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  const std::string bin = hosttest::TestBin("");
  const std::vector<Route> routes = {
      {"Hard Disk is a link to an outside folder with a script",
       [](const std::string&) { return std::vector<PenFile>{}; },
       [](const std::string&) { return std::vector<std::string>{}; }, true},
      {"a link on the pen drive to an outside folder, copied from, copied to and deleted through",
       [](const std::string& outside) {
         return std::vector<PenFile>{
             {"VQSetup.scp", Script({"copy \"\\Hard Disk\\link\\*\" \\NDFlash",
                                     "copy \"\\Hard Disk\\mine.txt\" \"\\Hard Disk\\link\"",
                                     "copy \"\\Hard Disk\\mine.txt\" \"\\Hard Disk\\link\\sub\"",
                                     "del \"\\Hard Disk\\link\\*\"", "del \"\\Hard Disk\\link\\sub\\y.txt\"",
                                     "rd \"\\Hard Disk\\link\\sub\""})},
             {"mine.txt", "from the pen drive"},
             Link("link", outside)};
       },
       [](const std::string&) {
         return std::vector<std::string>{" 0 file(s) copied.  [\\Hard Disk\\link\\* -> \\NDFlash]",
                                         " 0 file(s) copied.  [\\Hard Disk\\mine.txt -> \\Hard Disk\\link]",
                                         " 0 file(s) copied.  [\\Hard Disk\\mine.txt -> \\Hard Disk\\link\\sub]",
                                         " 0 file(s) deleted. [\\Hard Disk\\link\\*]",
                                         " 0 file(s) deleted. [\\Hard Disk\\link\\sub\\y.txt]",
                                         "directory \\Hard Disk\\link\\sub failed to remove!!"};
       }},
      {"a copy to a host path (no leading backslash)",
       [](const std::string& outside) {
         return std::vector<PenFile>{
             {"VQSetup.scp", Script({"copy \"\\Hard Disk\\x.txt\" " + outside, "copy \"\\Hard Disk\\x.txt\" " +
                                                                                  outside + "/sub"})},
             {"x.txt", "from the pen drive"}};
       },
       [](const std::string& outside) {
         return std::vector<std::string>{" 0 file(s) copied.  [\\Hard Disk\\x.txt -> " + outside + "]",
                                         " 0 file(s) copied.  [\\Hard Disk\\x.txt -> " + outside + "/sub]"};
       }},
      {"exec of host programs by host path and by a name on the host's PATH",
       [bin](const std::string& outside) {
         return std::vector<PenFile>{{"VQSetup.scp", Script({"exec /usr/bin/touch \"" + outside + "/touched\"",
                                                             "exec touch \"" + outside + "/touched\"",
                                                             "exec " + bin + "vqroad_pause \"10 " + outside + "/t\""})}};
       },
       [bin](const std::string& outside) {
         return std::vector<std::string>{"/usr/bin/touch " + outside + "/touched - failed!!",
                                         "touch " + outside + "/touched - failed!!",
                                         bin + "vqroad_pause 10 " + outside + "/t - failed!!"};
       }},
      {"exec of links under the root to host programs",
       [](const std::string& outside) {
         return std::vector<PenFile>{
             {"VQSetup.scp",
              Script({"exec \"\\Hard Disk\\touch.exe\" \"" + outside + "/touched\"",
                      "exec \"\\Hard Disk\\up\" \"" + outside + "/touched\"",
                      "exec \"\\Hard Disk\\bin\\touch\" \"" + outside + "/touched\""})},
             Link("touch.exe", "/usr/bin/touch"), Link("up", ToHostTop() + "usr/bin/touch"), Link("bin", "/usr/bin")};
       },
       [](const std::string& outside) {
         return std::vector<std::string>{"\\Hard Disk\\touch.exe " + outside + "/touched - failed!!",
                                         "\\Hard Disk\\up " + outside + "/touched - failed!!",
                                         "\\Hard Disk\\bin\\touch " + outside + "/touched - failed!!"};
       }},
      {"a registry of the pen drive's own whose services are host programs",
       [](const std::string& outside) {
         return std::vector<PenFile>{
             {"VQSetup.scp", Script({"copy \"\\Hard Disk\\services.ini\" \\VQBoard", "exec vqhost \"load Evil\"",
                                     "exec vqhost \"load Linked\""})},
             {"services.ini", road::BoardRegistry(true) +
                                  "\n[Evil]\nPrefix=EVL\nInstance=1\nProgram=/usr/bin/touch\nArguments=" + outside +
                                  "/touched\nLoad=0\n\n[Linked]\nPrefix=LNK\nInstance=1\nProgram=\\Hard Disk\\t\n"
                                  "Arguments=" + outside + "/touched\nLoad=0\n"},
             Link("t", "/usr/bin/touch")};
       },
       [](const std::string&) {
         return std::vector<std::string>{" 1 file(s) copied.  [\\Hard Disk\\services.ini -> \\VQBoard]",
                                         "vqhost load Evil - successful.", "vqhost load Linked - successful."};
       }},
  };
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const std::string found = "Pen drive found.";

  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    std::string outside = MakeOutside(std::to_string(&route - routes.data() + 1));
    const std::map<std::string, std::string> before = Snapshot(outside);
    const int runs = Count("Processing complete.");
    const int loads = HostEventCount("load VQServer");
    if (route.hardDiskIsLink) {
      // No script is found through the link: nothing happens for three passes of the loop.
      ASSERT_EQ(symlink(outside.c_str(), PenDrive().c_str()), 0);
      Sleep(6500);
      EXPECT_EQ(Count("VQSetup.scp found."), runs) << MainLog();
      EXPECT_FALSE(e2e::Exists(Path("NDFlash/taken")));
    } else {
      ASSERT_NO_FATAL_FAILURE(InsertPenDrive(route.penDrive(outside)));
      ASSERT_TRUE(WaitMainLog("Processing complete.", runs + 1, 60000)) << MainLog();
      ASSERT_TRUE(WaitServerLoads(loads + 1)) << HostLog();
    }
    const int foundNow = Count(found);
    ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen.out"));
    if (foundNow > Count("Pen drive removed.")) {
      ASSERT_TRUE(WaitMainLog("Pen drive removed.", foundNow)) << MainLog();
    }
    EXPECT_EQ(Snapshot(outside), before) << "before:\n" << Show(before) << "after:\n" << Show(Snapshot(outside));
    if (!route.hardDiskIsLink) {
      EXPECT_TRUE(InOrder(Report("pen.out"), route.report(outside)));
    }
  }

  // The host refused the forged services (the script's exec of vqhost itself succeeds).
  EXPECT_TRUE(InOrder(HostLog(), {"load-failed Evil", "load-failed Linked"}));

  // `del \*` takes what it may from the root's top folder, but not the open main log: the
  // service goes on writing the same file. (The runs are followed in the host's record here:
  // a lost main log must not stop the test before it shows that the board goes on.)
  ASSERT_TRUE(e2e::Exists(Path("config.ini")));
  int loads = HostEventCount("load VQServer");
  const int removals = Count("Pen drive removed.");
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", Script({"del \\*", "rem after"})}}));
  ASSERT_TRUE(WaitServerLoads(loads + 1)) << HostLog();
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen.out"));
  // (Waited for in full even when the log is lost, so that the service has seen the pen drive
  // go before the next one comes.)
  EXPECT_TRUE(WaitMainLog("Pen drive removed.", removals + 1)) << MainLog();
  EXPECT_TRUE(InOrder(MainLog(), {"VQLog service entering main loop", "deleting \\VQLog.L00.", "*** after *** ",
                                  "Processing complete.", "Pen drive removed."}));
  EXPECT_TRUE(InOrder(Report("pen.out"), {" file(s) deleted. [\\*]", "*** after *** "}));
  EXPECT_FALSE(e2e::Exists(Path("config.ini"))) << "del \\* deletes the files it may";

  // And the board takes the next pen drive as ever.
  loads = HostEventCount("load VQServer");
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", Script({"rem alive"})}}));
  ASSERT_TRUE(WaitServerLoads(loads + 1)) << HostLog();
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen.out"));
  EXPECT_TRUE(InOrder(Report("pen.out"), {"*** alive *** "}));
  EXPECT_NE(road::Part(MainLog(), found, Count(found)).find("*** alive *** "), std::string::npos) << MainLog();
}

}  // namespace
