// vqboard: the board stand-in. Puts what the board keeps into the device root when it is
// missing, runs the drivers and the service host in the foreground, restarts the host when
// the LED driver's watchdog expires (SIGUSR1), and ends everything on SIGINT and SIGTERM.
//
//   vqboard [--root DIR]
//
// Its record is "\VQBoard\board.log": one line per event with the board's local time
// ("YYYY-MM-DD HH:MM:SS.mmm board restart"); the same lines, without the time, go to
// standard output behind "vqboard: ".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <windows.h>

#include "BoardProcess.h"
#include "Provision.h"
#include "SimOptions.h"

namespace {

constexpr int kHostReadyMs = 30000;   // services at start: programs' ready waits, VQLog's Init
constexpr int kHostStopMs = 20000;    // VQLog's stop is bounded at 5 s, each program's at 3 s
constexpr int kDriverStopMs = 5000;
constexpr int kDeviceWaitMs = 5000;

std::string g_logPath;

std::string TimeStamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return text;
}

void Record(const std::string& line) {
  FILE* f = fopen(g_logPath.c_str(), "ae");
  if (f != nullptr) {
    fprintf(f, "%s %s\n", TimeStamp().c_str(), line.c_str());
    fclose(f);
  }
  printf("vqboard: %s\n", line.c_str());
  fflush(stdout);
}

// Waits until the driver serves the device (opened shared and closed again at once).
bool WaitForDevice(const char16_t* device, int ms) {
  for (int waited = 0; waited <= ms; waited += 50) {
    HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    usleep(50000);
  }
  return false;
}

class CBoard {
 public:
  CBoard(const std::string& root, const std::string& bin)
      : root_(root),
        usb_("vqusbdriver", {bin + "/vqusbdriver", "--root", root}),
        led_("vqleddriver", {bin + "/vqleddriver", "--root", root, "--notify-pid", std::to_string(getpid())}),
        hostReady_(HostPath("\\VQBoard\\run\\host.ready")),
        host_("vqhost", {bin + "/vqhost", "--root", root, "--ready-file", hostReady_}) {
    all_ = {&usb_, &led_, &host_};
  }

  int Run() {
    sigset_t signals = BlockSignals({SIGINT, SIGTERM, SIGUSR1, SIGCHLD, SIGHUP});

    if (!StartProcess(usb_) || !StartProcess(led_)) {
      Shutdown();
      return 1;
    }
    if (!WaitForDevice(u"VQF1:", kDeviceWaitMs)) Record("VQF1: is not served yet");
    if (!WaitForDevice(u"LED1:", kDeviceWaitMs)) Record("LED1: is not served yet");
    StartHost(signals);
    Record("running; a pen drive is the folder " + root_ + "/Hard Disk");
    while (!stop_) {
      timespec step{0, 250 * 1000 * 1000};
      int got = sigtimedwait(&signals, nullptr, &step);
      Handle(got, signals);
    }
    Shutdown();
    return 0;
  }

 private:
  bool StartProcess(CBoardProcess& p) {
    std::string why;
    if (!p.Start(why)) {
      Record("cannot start " + p.Name() + ": " + why);
      return false;
    }
    Record("started " + p.Name() + " pid=" + std::to_string(p.Pid()));
    return true;
  }

  void Handle(int sig, const sigset_t& signals) {
    std::vector<std::string> ended;
    ReapChildren(all_, ended);
    for (const std::string& e : ended) Record("ended by itself: " + e);
    if (sig == SIGINT || sig == SIGTERM) {
      Record(std::string("stopping on ") + strsignal(sig));
      stop_ = true;
    } else if (sig == SIGUSR1 && !stop_) {
      Record("board restart");
      if (host_.Running()) Record("stopped vqhost: " + host_.Stop(kHostStopMs));
      StartHost(signals);
    }
  }

  // Starts the host and waits for its start-up loads; signals that arrive meanwhile are
  // handled (a stop ends the wait).
  void StartHost(const sigset_t& signals) {
    unlink(hostReady_.c_str());
    if (!StartProcess(host_)) return;
    for (int waited = 0; waited < kHostReadyMs && !stop_; waited += 50) {
      if (access(hostReady_.c_str(), F_OK) == 0) {
        Record("host ready");
        return;
      }
      if (!host_.Running()) return;
      timespec step{0, 50 * 1000 * 1000};
      int got = sigtimedwait(&signals, nullptr, &step);
      if (got == SIGUSR1) {
        pendingRestart_ = true;  // the new host is not up yet: restart it once it is
      } else if (got > 0) {
        Handle(got, signals);
      }
    }
    if (pendingRestart_ && !stop_) {
      pendingRestart_ = false;
      Handle(SIGUSR1, signals);
    }
  }

  void Shutdown() {
    if (host_.Running()) Record("stopped vqhost: " + host_.Stop(kHostStopMs));
    if (led_.Running()) Record("stopped vqleddriver: " + led_.Stop(kDriverStopMs));
    if (usb_.Running()) Record("stopped vqusbdriver: " + usb_.Stop(kDriverStopMs));
    std::vector<std::string> ended;
    ReapChildren(all_, ended);
    Record("board stop");
  }

  std::string root_;
  CBoardProcess usb_, led_;
  std::string hostReady_;
  CBoardProcess host_;
  std::vector<CBoardProcess*> all_;
  bool stop_ = false;
  bool pendingRestart_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      SetDeviceRootOption(argv[++i]);
    } else {
      fprintf(stderr,
              "Usage: vqboard [--root DIR]\n"
              "Runs the board: the USB and LED drivers and the service host on the device root\n"
              "(default: VQ_ROOT's), after putting what the board keeps there when missing.\n"
              "SIGUSR1 restarts the service host; SIGINT and SIGTERM end everything.\n");
      return strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  std::string root = VQDeviceRoot();
  setenv("VQ_ROOT", root.c_str(), 1);  // the default made explicit for every program below
  std::string bin = ExecutableDir();
  DefaultProgramDir();

  for (size_t i = 1; i <= root.size(); ++i) {
    if (i == root.size() || root[i] == '/') mkdir(root.substr(0, i).c_str(), 0755);
  }
  mkdir(HostPath("\\VQBoard").c_str(), 0755);
  mkdir(HostPath("\\VQBoard\\run").c_str(), 0755);
  g_logPath = HostPath("\\VQBoard\\board.log");
  // Orphans of the host's programs come back here to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  Record("board start pid=" + std::to_string(getpid()) + " root=" + root);
  std::vector<std::string> report;
  ProvisionRoot(bin, report);
  // What the board starts runs inside the board; vqboard itself stays outside (its paths above
  // are the host's own).
  SetBoardEnvironment(BoardEnvironment(ProgramTable(bin, report)));
  for (const std::string& line : report) Record(line);
  CBoard board(root, bin);
  return board.Run();
}
