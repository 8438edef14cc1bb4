// vqboard: provisions what is missing (and keeps what is there), runs drivers and host,
// restarts the host when the LED driver's watchdog expires, resets the board when a part ends
// by itself, refuses to start when a part cannot start, and leaves nothing running after
// SIGTERM.
#include "HostServerSupport.h"
#include "HostTestSupport.h"

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using hosttest::ProcessAlive;
using hosttest::WaitFor;

namespace {

// Every "pid=N" in text.
std::vector<pid_t> Pids(const std::string& text) {
  std::vector<pid_t> pids;
  for (size_t at = text.find("pid="); at != std::string::npos; at = text.find("pid=", at + 4)) {
    pids.push_back(static_cast<pid_t>(atoi(text.c_str() + at + 4)));
  }
  return pids;
}

// The environment a process started with, one "NAME=value" a line ("" when it cannot be read).
std::string EnvironmentOf(pid_t pid) {
  std::string text = hosttest::ReadText("/proc/" + std::to_string(pid) + "/environ");
  for (char& c : text) c = c == '\0' ? '\n' : c;
  return text;
}

class BoardTest : public hosttest::CHostTest {
 protected:
  std::string BoardLog() const { return hosttest::ReadText(Path("VQBoard/board.log")); }
  std::string Output() const { return hosttest::ReadText(Path("board.out")); }
};

TEST_F(BoardTest, RestartsTheHostWhenTheWatchdogExpiresAndStopsEverything) {
  // A registry of the test's own: the server on an address of this test, not the board's
  // default 127.0.0.1, so that the test never meets another on the fixed port.
  const std::string registry = hosttest::ServerEntry(hosttest::TestAddress(), "1") +
                               "[VQ2Serial]\nPrefix=VQ2\nProgram=vq2serial\n"
                               "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
                               "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n";
  WriteRegistry(registry);
  ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/led.ini"), "[LED]\nWatchdogPeriod=300\n"));
  hosttest::CChild board;
  ASSERT_TRUE(board.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
  ASSERT_TRUE(WaitFor([&] { return BoardLog().find("running;") != std::string::npos; }, 30000))
      << Output();

  // Provisioned what was missing, kept what was there.
  EXPECT_EQ(hosttest::ReadText(Path("VQBoard/services.ini")), registry);
  char link[512] = {};
  ASSERT_GT(readlink(Path("Windows/VQExtract.exe").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), hosttest::Bin("VQExtract"));
  EXPECT_EQ(access(Path("NDFlash/VQForecourt/VQZip.exe").c_str(), X_OK), 0);
  // The sample station (the server has saved it again in its own form by now).
  EXPECT_NE(hosttest::ReadText(Path("VQBoard/station.station")).find("\"Unleaded 95\""), std::string::npos);
  EXPECT_NE(hosttest::ReadText(Path("VQBoard/usb.ini")).find("[VQF1]\nPresent=1\n"), std::string::npos);
  EXPECT_NE(hosttest::ReadText(Path("VQBoard/network.ini")).find("[Network]\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(Path("NDFlash/LOG")));
  std::string hostLog = HostLog();
  EXPECT_NE(hostLog.find(" load VQServer VQS1:"), std::string::npos) << hostLog;
  EXPECT_NE(hostLog.find(" load VQ2Serial VQ21:"), std::string::npos) << hostLog;
  std::vector<pid_t> before = Pids(BoardLog() + HostLog());
  ASSERT_GE(before.size(), 6u) << BoardLog() << HostLog();  // board, 2 drivers, host, 2 programs

  // Switch the watchdog on and never refresh it: the board restarts the host.
  HANDLE led = CreateFileW(u"LED1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(led, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(led, 0x220018, nullptr, 0, nullptr, 0, &returned, nullptr));
  CloseHandle(led);
  ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(BoardLog(), "host ready") == 2; }, 30000)) << Output();
  std::string boardLog = BoardLog();
  EXPECT_NE(boardLog.find(" board restart\n"), std::string::npos) << boardLog;
  hostLog = HostLog();
  EXPECT_EQ(e2e::CountOf(hostLog, "host start pid="), 2) << hostLog;
  EXPECT_EQ(e2e::CountOf(hostLog, " load VQServer VQS1:"), 2) << hostLog;
  EXPECT_EQ(e2e::CountOf(hostLog, "unload VQ2Serial VQ21:"), 1) << hostLog;
  // The first host and its programs are gone.
  for (pid_t pid : Pids(hostLog.substr(0, hostLog.rfind("host start pid=")))) EXPECT_FALSE(ProcessAlive(pid)) << pid;
  EXPECT_TRUE(ProcessAlive(board.Pid()));

  // SIGTERM: everything ends, the board with status 0, and nothing is left running.
  std::vector<pid_t> all = Pids(BoardLog() + HostLog());
  ASSERT_TRUE(board.Signal(SIGTERM, 30000)) << Output();
  EXPECT_TRUE(WIFEXITED(board.Status()) && WEXITSTATUS(board.Status()) == 0) << board.Status();
  for (pid_t pid : all) EXPECT_FALSE(ProcessAlive(pid)) << pid << "\n" << BoardLog();
  EXPECT_NE(BoardLog().find("board stop"), std::string::npos);
  EXPECT_NE(Output().find("vqboard: stopped vqhost: exit 0"), std::string::npos) << Output();
}

// The pid of the last "started NAME pid=N" in the board's record (0 when none).
pid_t LastStarted(const std::string& boardLog, const std::string& name) {
  size_t at = boardLog.rfind("started " + name + " pid=");
  return at == std::string::npos ? 0 : static_cast<pid_t>(atoi(boardLog.c_str() + at + name.size() + 13));
}

// True while pid runs (a zombie does not: a killed board's parts may wait for a reaper).
bool Runs(pid_t pid) {
  std::string stat = hosttest::ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

const char kGatewayOnly[] =
    "[VQ2Serial]\nPrefix=VQ2\nProgram=vq2serial\n"
    "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
    "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n";

// Each part killed in turn on one board: every part is ended (the host's programs with it)
// and the board starts again in its order; the watchdog's restart and SIGINT still work.
TEST_F(BoardTest, APartThatEndsByItselfResetsTheWholeBoard) {
  WriteRegistry(kGatewayOnly);
  hosttest::CChild board;
  ASSERT_TRUE(board.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
  ASSERT_TRUE(WaitFor([&] { return BoardLog().find("running;") != std::string::npos; }, 30000)) << Output();

  const char* parts[] = {"vqhost", "vqusbdriver", "vqleddriver"};
  int restarts = 0;
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    std::string before = BoardLog();
    std::vector<pid_t> old = Pids(before.substr(before.rfind("started vqusbdriver")));
    std::vector<pid_t> hostPids = Pids(HostLog().substr(HostLog().rfind("host start pid=")));
    ASSERT_EQ(old.size(), 3u) << before;
    ASSERT_EQ(hostPids.size(), 2u) << HostLog();  // the host, then its gateway
    ASSERT_EQ(kill(LastStarted(before, part), SIGKILL), 0);
    ++restarts;
    ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(BoardLog(), "running again") == restarts; }, 30000)) << Output();
    std::string after = BoardLog().substr(before.size());
    EXPECT_TRUE(e2e::CountOf(after, std::string("board restart after ") + part + " ended by itself: signal 9\n") == 1)
        << after;
    // The others were stopped, then all three started again in order, the host ready last.
    size_t restart = after.find("board restart after");
    size_t usb = after.find("started vqusbdriver", restart);
    size_t led = after.find("started vqleddriver", usb);
    size_t host = after.find("started vqhost", led);
    size_t ready = after.find("host ready", host);
    EXPECT_TRUE(restart != std::string::npos && usb != std::string::npos && led != std::string::npos &&
                host != std::string::npos && ready != std::string::npos)
        << after;
    for (const char* other : parts) {
      if (std::string(other) == part) continue;
      EXPECT_NE(after.find(std::string("stopped ") + other + ": exit 0"), std::string::npos) << after;
    }
    for (pid_t pid : old) EXPECT_FALSE(Runs(pid)) << pid;
    for (pid_t pid : hostPids) EXPECT_FALSE(Runs(pid)) << pid;
    EXPECT_TRUE(Runs(LastStarted(BoardLog(), "vqhost")));
  }

  // The watchdog's restart: the host only.
  ASSERT_EQ(kill(board.Pid(), SIGUSR1), 0);
  ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(BoardLog(), "host ready") == 5; }, 30000)) << Output();
  EXPECT_EQ(e2e::CountOf(BoardLog(), " board restart\n"), 1) << BoardLog();
  std::vector<pid_t> all = Pids(BoardLog() + HostLog());
  ASSERT_TRUE(board.Signal(SIGINT, 30000)) << Output();
  EXPECT_TRUE(WIFEXITED(board.Status()) && WEXITSTATUS(board.Status()) == 0) << board.Status();
  for (pid_t pid : all) EXPECT_FALSE(Runs(pid)) << pid << "\n" << BoardLog();
  EXPECT_NE(BoardLog().find("stopping on Interrupt"), std::string::npos) << BoardLog();
}

// Everything vqboard starts runs inside the board with the board's own program table, whatever
// the environment vqboard was given; vqboard itself stays outside.
TEST_F(BoardTest, WhatTheBoardStartsRunsInsideTheBoardWithItsOwnProgramTable) {
  WriteRegistry("[VQ2Serial]\nPrefix=VQ2\nProgram=vq2serial\n"
                "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
                "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n");
  char real[4096];
  ASSERT_NE(realpath(VQ_BIN_DIR, real), nullptr);
  const std::string bin = real;
  const std::string table = "\\Windows\\VQExtract.exe=" + bin + "/VQExtract\n\\NDFlash\\VQForecourt\\VQZip.exe=" + bin +
                            "/VQZip\n\\Windows\\vqhost=" + bin + "/vqhost\n";
  setenv("VQ_PROGRAMS", "\\Windows\\touch=/usr/bin/touch\n", 1);  // given to vqboard: not passed on
  hosttest::CChild board;
  bool started = board.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out"));
  unsetenv("VQ_PROGRAMS");
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitFor([&] { return BoardLog().find("running;") != std::string::npos; }, 30000)) << Output();
  EXPECT_TRUE(e2e::CountOf(BoardLog(), " program \\Windows\\vqhost = " + bin + "/vqhost\n") == 1) << BoardLog();

  std::vector<pid_t> parts = Pids(BoardLog());  // the board, its drivers and host
  std::vector<pid_t> programs = Pids(HostLog());  // the host and its gateway
  ASSERT_EQ(parts.size(), 4u) << BoardLog();
  ASSERT_EQ(programs.size(), 2u) << HostLog();
  parts.push_back(programs[1]);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string environment = EnvironmentOf(parts[i]);
    EXPECT_NE(environment.find("\nVQ_BOARD=1\n"), std::string::npos) << parts[i] << ": " << environment;
    EXPECT_NE(environment.find("\nVQ_PROGRAMS=" + table + "\n"), std::string::npos) << parts[i] << ": " << environment;
    EXPECT_EQ(environment.find("/usr/bin/touch"), std::string::npos) << parts[i] << ": " << environment;
  }
  EXPECT_EQ(EnvironmentOf(board.Pid()).find("VQ_BOARD="), std::string::npos);
  ASSERT_TRUE(board.Signal(SIGTERM, 30000)) << Output();
}

// A part that cannot start when the board starts: the board ends what it started, says why
// and exits 1.
struct RefusedStart {
  const char* name;
  std::string registry;
  const char* occupiedBy;  // a driver that already serves the root's devices, or null
  const char* reason;      // in the board's standard error and record
  const char* settings = nullptr;  // "\VQBoard\board.ini", or none
};

void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.name; }

class BoardRefusesTest : public BoardTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(BoardRefusesTest, WhenAPartCannotStart) {
  const RefusedStart& c = GetParam();
  WriteRegistry(c.registry);
  if (c.settings != nullptr) {
    ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/board.ini"), c.settings));
  }
  hosttest::CChild occupant;
  if (c.occupiedBy != nullptr) {
    ASSERT_TRUE(occupant.Start({hosttest::Bin(c.occupiedBy), "--root", root_}, Path("occupant.out")));
    // Serving once its last device's socket is in place (bound elsewhere, renamed there).
    std::string socket = Path(std::string(".vqplatform/dev/") +
                              (std::string(c.occupiedBy) == "vqleddriver" ? "LED1" : "VQF4"));
    ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 10000));
  }
  e2e::RunResult run = e2e::RunProgram(hosttest::Bin("vqboard"), {"--root", root_}, {}, 60000);
  EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
  EXPECT_NE(run.errors.find(std::string("vqboard: the board cannot start: ") + c.reason), std::string::npos)
      << run.errors;
  std::string log = BoardLog();
  EXPECT_NE(log.find(std::string("the board cannot start: ") + c.reason), std::string::npos) << log;
  EXPECT_EQ(log.find("running;"), std::string::npos) << log;
  EXPECT_NE(log.find("board stop"), std::string::npos) << log;
  for (pid_t pid : Pids(log + HostLog())) EXPECT_FALSE(Runs(pid)) << pid << "\n" << log;
  if (c.occupiedBy != nullptr) {
    EXPECT_TRUE(Runs(occupant.Pid()));  // left as it was
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardRefusesTest,
    ::testing::Values(
        RefusedStart{"ServiceLibraryMissing",
                     std::string(kGatewayOnly) + "[VQLog]\nPrefix=VQL\nLibrary=libVQLog-not-here.so\nLoad=1\n", nullptr,
                     "vqhost could not load VQLog VQL1: error=126"},
        RefusedStart{"ServiceProgramEndsAtOnce",
                     "[VQServer]\nPrefix=VQS\nProgram=vqserver\nArguments=--no-such-option\n"
                     "ReadyFile=\\VQBoard\\run\\VQServer.ready\nLoad=1\n",
                     nullptr, "vqhost could not load VQServer VQS1: error=31"},
        RefusedStart{"LedDriverCannotServe", kGatewayOnly, "vqleddriver", "vqleddriver ended by itself: exit 1"},
        RefusedStart{"UsbDriverCannotServe", kGatewayOnly, "vqusbdriver", "vqusbdriver ended by itself: exit 1"},
        RefusedStart{"RestartLimitNotANumber", kGatewayOnly, nullptr,
                     "\\VQBoard\\board.ini: StartLimitBurst=many is not a number from 0 to 1000",
                     "[Board]\nStartLimitBurst=many\n"},
        RefusedStart{"RestartIntervalOutOfRange", kGatewayOnly, nullptr,
                     "\\VQBoard\\board.ini: StartLimitIntervalSec=0 is not a number from 1 to 86400",
                     "[Board]\nStartLimitBurst=3\nStartLimitIntervalSec=0\n"}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

}  // namespace
