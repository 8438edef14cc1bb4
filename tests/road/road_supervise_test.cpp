// The board watches its parts: a part killed in the middle of a pen drive's run (or while the
// board idles) resets the board, the services come back and the next pen drive runs; past its
// restart limit the board gives up; a board killed itself leaves nothing running; and what
// cannot work (a second board on the root, a root that takes no writes, the server's port
// taken) stops vqboard at once with its reason.
#include "RoadSupport.h"

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using road::InOrder;

// True while pid runs (a zombie does not: a killed board's parts may wait for a reaper).
bool Runs(pid_t pid) {
  std::string stat = hosttest::ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The processes of a process group that run, by /proc, with their names.
std::vector<std::pair<pid_t, std::string>> GroupMembers(pid_t group) {
  std::vector<std::pair<pid_t, std::string>> members;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string stat = hosttest::ReadText(std::string("/proc/") + entry->d_name + "/stat");
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      members.emplace_back(static_cast<pid_t>(atoi(entry->d_name)), stat.substr(open + 1, close - open - 1));
    }
  }
  closedir(proc);
  return members;
}

// Every "pid=N" in text.
std::vector<pid_t> Pids(const std::string& text) {
  std::vector<pid_t> pids;
  for (size_t at = text.find("pid="); at != std::string::npos; at = text.find("pid=", at + 4)) {
    pids.push_back(static_cast<pid_t>(atoi(text.c_str() + at + 4)));
  }
  return pids;
}

// The pid of the last "started NAME pid=N" in the board's record (0 when none).
pid_t LastStarted(const std::string& boardLog, const std::string& name) {
  size_t at = boardLog.rfind("started " + name + " pid=");
  return at == std::string::npos ? 0 : static_cast<pid_t>(atoi(boardLog.c_str() + at + name.size() + 13));
}

class RoadSuperviseTest : public road::CRoadTest {
 protected:
  // The host's record since its last start.
  std::string HostRun() const {
    std::string log = HostLog();
    size_t at = log.rfind("host start pid=");
    return at == std::string::npos ? "" : log.substr(at);
  }
  bool ServicesLoaded() const {
    std::string run = HostRun();
    return run.find(" load VQServer VQS1:") != std::string::npos && run.find(" load VQ2Serial VQ21:") != std::string::npos &&
           run.find(" load VQLog VQL1:") != std::string::npos;
  }
  // Whether a program whose name begins with name runs in the host's group.
  bool HostRuns(const std::string& name) const {
    for (const auto& member : GroupMembers(LastStarted(BoardLog(), "vqhost"))) {
      if (member.second.rfind(name, 0) == 0) return true;
    }
    return false;
  }
  // A pen drive with one FIFO among its files, so that a copy of it waits for this test.
  void InsertPenDriveWithFifo(const std::string& script, const std::string& fifo) {
    std::string staging = Path("pen.staging");
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(staging + "/files");
    ASSERT_TRUE(e2e::WriteFile(staging + "/VQSetup.scp", script));
    ASSERT_TRUE(e2e::WriteFile(staging + "/files/a.txt", "alpha"));
    ASSERT_EQ(mkfifo((staging + "/" + fifo).c_str(), 0600), 0);
    ASSERT_EQ(rename(staging.c_str(), PenDrive().c_str()), 0);
  }
  // A pen drive's whole run after a restart: its script ran and the services came back.
  void RunNextPenDrive(const std::string& tag) {
    int removed = e2e::CountOf(MainLog(), "Pen drive removed.");
    ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"get IP", "md \"\\Hard Disk\\" + tag + "\""})}}));
    ASSERT_TRUE(hosttest::WaitFor([&] {
      return !e2e::Exists(Path("Hard Disk/VQSetup.scp")) &&
             InOrder(HostRun(), {"unload VQ2Serial", "unload VQServer", "load VQ2Serial", "load VQServer"});
    }, 60000)) << MainLog() << HostRun() << BoardLog();
    EXPECT_TRUE(e2e::Exists(Path("Hard Disk/" + tag)));
    EXPECT_NE(Report().find("IP address          ["), std::string::npos) << Report();
    ASSERT_NO_FATAL_FAILURE(RemovePenDrive());
    ASSERT_TRUE(WaitMainLog("Pen drive removed.", removed + 1)) << MainLog();
  }
};

// How a case kills its part: the pen drive it inserts first (none: the board idles) and what
// tells that the pass has reached the step.
struct KillCase {
  const char* name;
  const char* part;
  enum { kIdle, kExport, kExec, kCopy } when;
};

// One board for every case: each kill resets it, and the next pen drive runs on the new one.
TEST_F(RoadSuperviseTest, AKilledPartResetsTheBoardAndTheNextPenDriveRuns) {
  // The first host's server answers no logon: the first case's export waits in VQExtract.
  std::string silent = road::BoardRegistry(true);
  WriteRegistry(silent.insert(silent.find(" --ready-file"), " --silent ClientLogonEx"));
  WriteSettings("[Log]\r\nFile=yes\r\n");
  WriteBoardFile("board.ini", "[Board]\nStartLimitBurst=20\nStartLimitIntervalSec=60\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());

  const KillCase cases[] = {
      {"the host during the export", "vqhost", KillCase::kExport},  // first: the silent server
      {"the host during an exec", "vqhost", KillCase::kExec},
      {"the host during a copy", "vqhost", KillCase::kCopy},
      {"the USB driver", "vqusbdriver", KillCase::kIdle},
      {"the LED driver", "vqleddriver", KillCase::kIdle},
  };
  int restarts = 0;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = BoardLog();
    std::vector<pid_t> old = Pids(HostRun());  // the host and its programs
    old.push_back(LastStarted(before, "vqusbdriver"));
    old.push_back(LastStarted(before, "vqleddriver"));
    int found = e2e::CountOf(MainLog(), "VQSetup.scp found.");
    if (c.when == KillCase::kExport) {
      ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"get IP"})}}));
      ASSERT_TRUE(hosttest::WaitFor([&] {
        return e2e::CountOf(MainLog(), "VQSetup.scp found.") > found && HostRuns("VQExtract");
      })) << MainLog();
      EXPECT_EQ(MainLog().find("config.ini extracted"), std::string::npos) << MainLog();
      WriteBoardRegistry();  // the next host's server answers
    } else if (c.when == KillCase::kExec) {
      ASSERT_NO_FATAL_FAILURE(InsertPenDrive(
          {{"VQSetup.scp", road::Script({"exec vqroad_pause \"30000 \\VQBoard\\pause.trace\""})}}));
      ASSERT_TRUE(hosttest::WaitFor([&] { return !PauseMarks().empty(); })) << MainLog();
      ASSERT_TRUE(HostRuns("vqroad_pause"));
    } else if (c.when == KillCase::kCopy) {
      ASSERT_NO_FATAL_FAILURE(InsertPenDriveWithFifo(
          road::Script({"md \"\\Hard Disk\\made\"", "copy \"\\Hard Disk\\files\\*.txt\" \"\\Hard Disk\\made\""}),
          "files/b.txt"));
      ASSERT_TRUE(WaitMainLog("copying \\Hard Disk\\files\\b.txt", 1)) << MainLog();
    }
    ASSERT_EQ(kill(LastStarted(before, c.part), SIGKILL), 0);
    ++restarts;
    if (c.when != KillCase::kIdle) {
      ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen.killed." + std::to_string(restarts)));
    }

    ASSERT_TRUE(hosttest::WaitFor([&] { return e2e::CountOf(BoardLog(), "running again") == restarts; }, 60000))
        << BoardLog() << BoardOutput();
    std::string after = BoardLog().substr(before.size());
    EXPECT_TRUE(InOrder(after, {std::string("board restart after ") + c.part + " ended by itself: signal 9",
                                "started vqusbdriver", "started vqleddriver", "started vqhost", "host ready",
                                "running again"}));
    EXPECT_TRUE(ServicesLoaded()) << HostRun();
    for (pid_t pid : old) EXPECT_FALSE(Runs(pid)) << pid << "\n" << HostLog();
    ASSERT_NO_FATAL_FAILURE(RunNextPenDrive("after" + std::to_string(restarts)));
  }
  // The exec's program went with its host: it never reached its end.
  for (const auto& mark : PauseMarks()) EXPECT_NE(mark.first, "end");

  // The board killed itself: its parts, and what they started, end with it; a board started
  // next on the root runs.
  std::vector<pid_t> all = Pids(BoardLog() + HostLog());
  ASSERT_TRUE(board_.Signal(SIGKILL, 5000));
  EXPECT_TRUE(hosttest::WaitFor([&] {
    for (pid_t pid : all) {
      if (Runs(pid)) return false;
    }
    return true;
  }, 5000)) << BoardLog() << HostLog();
  size_t lines = BoardLog().size();
  ASSERT_TRUE(board_.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
  ASSERT_TRUE(hosttest::WaitFor([&] { return BoardLog().find("running;", lines) != std::string::npos; }, 60000))
      << BoardLog().substr(lines) << BoardOutput();
  EXPECT_TRUE(ServicesLoaded()) << HostRun();
}

// Past its limit (here one restart within ten minutes) the board ends every part and exits 1
// with its reason.
TEST_F(RoadSuperviseTest, PastItsRestartLimitTheBoardEndsEverythingAndSaysWhy) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  WriteBoardFile("board.ini", "[Board]\nStartLimitBurst=1\nStartLimitIntervalSec=600\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  ASSERT_EQ(kill(LastStarted(BoardLog(), "vqhost"), SIGKILL), 0);
  ASSERT_TRUE(hosttest::WaitFor([&] { return BoardLog().find("running again") != std::string::npos; }, 60000))
      << BoardLog();
  EXPECT_TRUE(ServicesLoaded()) << HostRun();
  ASSERT_EQ(kill(LastStarted(BoardLog(), "vqleddriver"), SIGKILL), 0);
  ASSERT_TRUE(board_.WaitEnd(60000)) << BoardLog();
  EXPECT_TRUE(WIFEXITED(board_.Status()) && WEXITSTATUS(board_.Status()) == 1) << board_.Status();
  const std::string reason =
      "restart limit reached: 1 restart(s) within 600 s (StartLimitBurst, StartLimitIntervalSec in "
      "\\VQBoard\\board.ini); the board stops after vqleddriver ended by itself: signal 9";
  EXPECT_NE(BoardOutput().find("vqboard: " + reason), std::string::npos) << BoardOutput();
  std::string log = BoardLog();
  EXPECT_TRUE(InOrder(log, {"running again", reason, "stopped vqhost: exit 0", "stopped vqusbdriver: exit 0",
                            "board stop"}));
  EXPECT_EQ(e2e::CountOf(log, "board restart after"), 1) << log;
  for (pid_t pid : Pids(log + HostLog())) EXPECT_FALSE(Runs(pid)) << pid << "\n" << log;
}

// What cannot work stops vqboard at once, non-zero, with a message that says what.
struct RefusalCase {
  const char* name;
  std::vector<std::string> env;
  bool takePort;        // something else listens on 127.0.0.1:5123
  const char* message;  // on standard error
  bool recorded;        // in the root's board.log (a root that takes no writes has none)
};

TEST_F(RoadSuperviseTest, WhatCannotWorkStopsTheBoardAtOnce) {
  ASSERT_NO_FATAL_FAILURE(TakeBoardTurn());
  const RefusalCase cases[] = {
      {"the server's port taken", {}, true,
       "the board cannot start: vqhost could not load VQServer VQS1: error=31", true},
      {"a root that takes no writes", {"VQ_FAULTS=openwrite@1+=EROFS"}, false,
       "the device root cannot be written: \\VQBoard\\run\\board.probe: error 19 (write-protected); the board "
       "does not start",
       false},
  };
  int n = 0;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = Path("refused" + std::to_string(++n));
    std::filesystem::create_directories(root + "/VQBoard");
    ASSERT_TRUE(e2e::WriteFile(root + "/VQBoard/services.ini", road::BoardRegistry(true)));
    int listener = -1;
    if (c.takePort) {
      listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(5123);
      inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
      ASSERT_EQ(listen(listener, 4), 0);
    }
    e2e::RunResult run = e2e::RunProgram(hosttest::Bin("vqboard"), {"--root", root}, c.env, 60000);
    if (listener >= 0) close(listener);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find(std::string("vqboard: ") + c.message), std::string::npos) << run.errors;
    std::string log = hosttest::ReadText(root + "/VQBoard/board.log");
    EXPECT_EQ(log.find(c.message) != std::string::npos, c.recorded) << log;
    EXPECT_EQ(log.find("running;"), std::string::npos) << log;
    for (pid_t pid : Pids(log + hosttest::ReadText(root + "/VQBoard/host.log"))) EXPECT_FALSE(Runs(pid)) << pid;
  }

  // A second board on a running board's root: refused within 2 s, the first untouched.
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  std::string log = BoardLog();
  std::vector<pid_t> first = Pids(log + HostLog());
  auto started = std::chrono::steady_clock::now();
  e2e::RunResult second = e2e::RunProgram(hosttest::Bin("vqboard"), {"--root", root_}, {}, 10000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(second.exitCode, 1) << second.output << second.errors;
  EXPECT_LT(took.count(), 2000);
  EXPECT_NE(second.errors.find("vqboard: another board runs on this device root (pid " + std::to_string(board_.Pid()) +
                               ")"),
            std::string::npos)
      << second.errors;
  EXPECT_EQ(BoardLog(), log);
  for (pid_t pid : first) EXPECT_TRUE(Runs(pid)) << pid;
  EXPECT_TRUE(ServicesLoaded()) << HostRun();
}

}  // namespace
