// vqboard: provisions what is missing (and keeps what is there), runs drivers and host,
// restarts the host when the LED driver's watchdog expires, and leaves nothing running after
// SIGTERM.
#include "HostServerSupport.h"
#include "HostTestSupport.h"

#include <sstream>
#include <sys/stat.h>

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
  const std::string registry = hosttest::ServerEntry(hosttest::TestAddress(0), "1") +
                               "[VQ2Serial]\nPrefix=VQ2\nProgram=vq2serial\n"
                               "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
                               "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n"
                               "[VQLog]\nPrefix=VQL\nLibrary=libVQLog-not-here.so\nLoad=1\n";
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
  // The missing device service is recorded; the host went on with the others.
  std::string hostLog = HostLog();
  EXPECT_NE(hostLog.find("load-failed VQLog VQL1: error=126"), std::string::npos) << hostLog;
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

TEST_F(BoardTest, AHostKilledFromOutsideTakesItsProgramsAlongAndComesBackOnRestart) {
  WriteRegistry("[VQ2Serial]\nPrefix=VQ2\nProgram=vq2serial\n"
                "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
                "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n");
  hosttest::CChild board;
  ASSERT_TRUE(board.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
  ASSERT_TRUE(WaitFor([&] { return BoardLog().find("running;") != std::string::npos; }, 30000)) << Output();
  std::vector<pid_t> first = Pids(HostLog());  // the host, then its gateway
  ASSERT_EQ(first.size(), 2u) << HostLog();

  // The host dies without unloading anything: the board reaps it and ends its gateway too.
  ASSERT_EQ(kill(first[0], SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return BoardLog().find("ended by itself: vqhost: signal 9") != std::string::npos; }))
      << BoardLog();
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(first[1]); }, 5000));
  // The controller is free again: nothing holds it.
  EXPECT_TRUE(WaitFor([] {
    HANDLE h = CreateFileW(u"VQF1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }, 5000));

  // A restart brings the host back; SIGINT ends it all.
  ASSERT_EQ(kill(board.Pid(), SIGUSR1), 0);
  ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(BoardLog(), "host ready") == 2; }, 30000)) << Output();
  std::vector<pid_t> all = Pids(BoardLog() + HostLog());
  ASSERT_TRUE(board.Signal(SIGINT, 30000)) << Output();
  EXPECT_TRUE(WIFEXITED(board.Status()) && WEXITSTATUS(board.Status()) == 0) << board.Status();
  for (pid_t pid : all) EXPECT_FALSE(ProcessAlive(pid)) << pid << "\n" << BoardLog();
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

}  // namespace
