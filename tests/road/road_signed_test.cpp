// Trusted pen drives: a board with a trust key (minisign's format) takes only what that key
// signed. One board, one pen drive after another: a signed pen drive runs as without a key;
// pen drives whose script is unsigned, signed by another key, changed after signing or
// carrying a broken signature are refused whole (the script stays, nothing on the board
// changes, the services stay loaded); a signed script's unsigned copy source and unsigned
// pen-drive program are refused line by line; a broken trust key refuses everything; and the
// next pen drive always runs.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "../service/SignTestSupport.h"
#include "RoadSupport.h"

namespace {

using road::InOrder;
using road::Part;
using road::PenFile;
using road::Script;

const std::string kFound = "Pen drive found.";

class RoadSignedTest : public road::CRoadTest {
 protected:
  void SetUp() override {
    road::CRoadTest::SetUp();
    ASSERT_TRUE(signtest::HaveMinisign()) << "minisign is not installed (scripts/setup.sh installs it)";
    keys_ = keysDir_.Path();  // keys and signing stay off the board
    ASSERT_FALSE(keys_.empty());
    ASSERT_TRUE(signtest::MakeKey(keys_, "board"));
    ASSERT_TRUE(signtest::MakeKey(keys_, "other"));
  }

  // The file and, unless unsigned, its signature by key for a pen drive.
  std::vector<PenFile> Signed(const std::string& path, const std::string& content, const std::string& key = "board") {
    const std::string file = keys_ + "/f" + std::to_string(++signedFiles_);
    EXPECT_TRUE(signtest::WriteAll(file, content));
    EXPECT_TRUE(signtest::Sign(keys_, key, file, signedFiles_ % 2 == 0));  // both kinds, by turns
    return {{path, content}, {path + ".minisig", signtest::ReadAll(file + ".minisig")}};
  }
  static std::vector<PenFile> Plus(std::vector<PenFile> a, const std::vector<PenFile>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Everything on the board but its logs, traces, run files and pen drives.
  std::map<std::string, std::string> Board() const {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string relative = it->path().string().substr(root_.size() + 1);
      const std::string name = it->path().filename().string();
      if (relative.rfind("Hard Disk", 0) == 0 || relative.rfind("pen", 0) == 0 || relative.rfind("VQBoard/run", 0) == 0 ||
          name.rfind("VQLog.L0", 0) == 0 || name.ends_with(".log") || name.ends_with(".trace") ||
          name.ends_with(".out") || name.ends_with(".ready")) {
        continue;
      }
      struct stat st;
      if (lstat(it->path().c_str(), &st) != 0) {
        entries[relative] = "unreadable";
      } else if (S_ISDIR(st.st_mode)) {
        entries[relative] = "folder";
      } else {
        entries[relative] = "file " + hosttest::ReadText(it->path().string());
      }
    }
    return entries;
  }

  // Inserts the pen drive, waits for its pass (found for the n-th time, then either refused or
  // processed and the services loaded again), and pulls it out as keepAs.
  void RunPen(const std::vector<PenFile>& files, int n, bool refused, const std::string& keepAs) {
    const int loads = HostEventCount("load VQServer");
    ASSERT_NO_FATAL_FAILURE(InsertPenDrive(files));
    if (refused) {
      ASSERT_TRUE(WaitMainLog("nothing was run.", refusals_ + 1)) << MainLog();
      ++refusals_;
    } else {
      ASSERT_TRUE(WaitServerLoads(loads + 1)) << MainLog() << HostLog();
    }
    ASSERT_TRUE(WaitMainLog(kFound, n)) << MainLog();
    ASSERT_NO_FATAL_FAILURE(PullPenDrive(keepAs));
    ASSERT_TRUE(WaitMainLog("Pen drive removed.", n)) << MainLog();
  }

  vqkit::CTempDir keysDir_{"vqsign"};
  std::string keys_;
  int signedFiles_ = 0;
  int refusals_ = 0;
};

TEST_F(RoadSignedTest, OnlyWhatTheTrustedKeySignedIsTakenFromThePenDrive) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/VQForecourt/trusted.pub"), signtest::ReadAll(keys_ + "/board.pub")));
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const std::string program = hosttest::ReadText(hosttest::TestBin("vqroad_pause"));
  ASSERT_FALSE(program.empty());

  // 1. Signed script, signed copy source, signed program: runs as without a key. The program
  //    runs from a private copy that is gone afterwards.
  const std::string sound = Script({"rem signed", "copy \"\\Hard Disk\\data.txt\" \\NDFlash",
                                    "exec \"\\Hard Disk\\pause.exe\" \"100 \\VQBoard\\pause.trace\""});
  ASSERT_NO_FATAL_FAILURE(RunPen(Plus(Plus(Signed("VQSetup.scp", sound), Signed("data.txt", "station data\r\n")),
                                      Signed("pause.exe", program)),
                                 1, false, "pen1"));
  EXPECT_TRUE(InOrder(Report("pen1"), {"*** signed *** ", " 1 file(s) copied.  [\\Hard Disk\\data.txt -> \\NDFlash]",
                                       "\\Hard Disk\\pause.exe 100 \\VQBoard\\pause.trace - successful."}));
  EXPECT_EQ(hosttest::ReadText(Path("NDFlash/data.txt")), "station data\r\n");
  EXPECT_EQ(PauseMarks().size(), 2u);
  EXPECT_FALSE(e2e::Exists(Path("pen1/VQSetup.scp")));
  EXPECT_FALSE(e2e::Exists(Path("NDFlash/VQForecourt/VQSetup.run")));
  const int unloads = HostEventCount("unload VQServer");
  EXPECT_EQ(unloads, 1);

  // 2. Scripts refused whole: the script stays, the report and the main log say why in one
  //    line, nothing on the board changes and the services stay loaded.
  const std::string touching = Script({"md \\NDFlash\\taken", "copy \"\\Hard Disk\\data.txt\" \\NDFlash\\taken",
                                       "del \\NDFlash\\data.txt"});
  std::vector<PenFile> changed = Signed("VQSetup.scp", touching);
  changed[0].content += "del \\config.ini\r\n";
  std::vector<PenFile> broken = Signed("VQSetup.scp", touching);
  broken[1].content[broken[1].content.find('\n') + 3] = '*';
  struct Refusal {
    const char* name;
    std::vector<PenFile> pen;
    const char* reason;
  };
  const Refusal refusals[] = {
      {"unsigned", {{"VQSetup.scp", touching}}, "there is no .minisig file beside it"},
      {"another key", Signed("VQSetup.scp", touching, "other"), "signed with key"},
      {"changed after signing", changed, "the signature does not match the file's bytes"},
      {"broken signature", broken, "the signature file's second line is not a minisign signature"},
  };
  const auto before = Board();
  int n = 1;
  for (const Refusal& r : refusals) {
    ++n;
    const std::string keep = "pen" + std::to_string(n);
    ASSERT_NO_FATAL_FAILURE(RunPen(Plus(r.pen, Signed("data.txt", "x")), n, true, keep)) << r.name;
    // The report holds that line only.
    const std::string report = Report(keep);
    const std::string start = std::string("VQSetup.scp is not signed by a key this board trusts (") + r.reason;
    EXPECT_EQ(report.rfind(start, 0), 0u) << r.name << "\n" << report;
    EXPECT_TRUE(report.ends_with("); nothing was run.\n")) << r.name << "\n" << report;
    EXPECT_EQ(e2e::CountOf(report, "\n"), 1) << r.name << "\n" << report;
    const std::string part = Part(MainLog(), kFound, n);
    EXPECT_TRUE(InOrder(part, {"VQSetup.scp found.\n", start, "); nothing was run.\n", "Pen drive removed."})) << r.name;
    EXPECT_EQ(part.find("Starting to process"), std::string::npos) << r.name;
    EXPECT_EQ(hosttest::ReadText(Path(keep + "/VQSetup.scp")), r.pen[0].content) << r.name;
    EXPECT_EQ(Board(), before) << r.name;
  }
  EXPECT_EQ(HostEventCount("unload VQServer"), unloads);
  EXPECT_EQ(HostEventCount("unload VQ2Serial"), unloads);

  // 3. A signed script whose copy source and program are unsigned (or signed for other
  //    bytes): the script runs, those lines are refused and not counted.
  std::vector<PenFile> otherProgram = Signed("pause.exe", program + "x");
  otherProgram[0].content = program;
  const std::string lines = Script({"copy \"\\Hard Disk\\loose.txt\" \\NDFlash",
                                    "exec \"\\Hard Disk\\pause.exe\" \"100 \\VQBoard\\pause.trace\"",
                                    "exec \"\\Hard Disk\\bare\" \"100 \\VQBoard\\pause.trace\""});
  ASSERT_NO_FATAL_FAILURE(RunPen(Plus(Plus(Signed("VQSetup.scp", lines), otherProgram),
                                      {{"loose.txt", "unsigned"}, {"bare", program}}),
                                 ++n, false, "pen_lines"));
  EXPECT_TRUE(InOrder(Report("pen_lines"),
                      {"copying \\Hard Disk\\loose.txt refused: it is not signed by a key this board trusts (there is "
                       "no .minisig file beside it).",
                       " 0 file(s) copied.",
                       "\\Hard Disk\\pause.exe 100 \\VQBoard\\pause.trace - refused: it is not signed by a key this "
                       "board trusts (the signature does not match the file's bytes).",
                       "\\Hard Disk\\bare 100 \\VQBoard\\pause.trace - refused: it is not signed by a key this board "
                       "trusts (there is no .minisig file beside it)."}));
  EXPECT_NE(Part(MainLog(), kFound, n).find("Processing complete."), std::string::npos);
  EXPECT_FALSE(e2e::Exists(Path("NDFlash/loose.txt")));
  EXPECT_EQ(PauseMarks().size(), 2u) << "no refused program may run";
  EXPECT_FALSE(e2e::Exists(Path("NDFlash/VQForecourt/VQSetup.run")));

  // 4. A trust key that cannot be used refuses every pen drive, signed or not.
  const std::string key = signtest::ReadAll(keys_ + "/board.pub");
  ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/VQForecourt/trusted.pub"), key.substr(0, key.size() - 10)));
  ASSERT_NO_FATAL_FAILURE(RunPen(Signed("VQSetup.scp", Script({"md \\NDFlash\\never"})), ++n, true, "pen_key"));
  EXPECT_NE(Report("pen_key").find("VQSetup.scp is not signed by a key this board trusts (this board's trusted.pub "
                                   "cannot be used: the key file's second line is not a minisign public key); "
                                   "nothing was run."),
            std::string::npos)
      << Report("pen_key");
  EXPECT_FALSE(e2e::Exists(Path("NDFlash/never")));

  // 5. The key back: the next signed pen drive runs.
  ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/VQForecourt/trusted.pub"), key));
  ASSERT_NO_FATAL_FAILURE(RunPen(Signed("VQSetup.scp", Script({"md \\NDFlash\\last"})), ++n, false, "pen_last"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("NDFlash/last"))) << Report("pen_last");
}

}  // namespace
