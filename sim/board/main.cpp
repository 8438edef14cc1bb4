// vqboard: the board stand-in. Puts what the board keeps into the device root when it is
// missing, runs the drivers and the service host in the foreground and watches them: a part
// that ends by itself resets the board (every part ended, all started again in order), within
// the restart limit of "\VQBoard\board.ini". It restarts the host when the LED driver's
// watchdog expires (SIGUSR1) and ends everything on SIGINT and SIGTERM.
//
//   vqboard [--root DIR]
//
// Its record is "\VQBoard\board.log": one line per event with the board's local time
// ("YYYY-MM-DD HH:MM:SS.mmm board restart"); the same lines, without the time, go to
// standard output behind "vqboard: ". What stops the board (a refused start, the restart
// limit) goes to standard error as well. Exit status: 0 after SIGINT or SIGTERM, 1 when the
// board cannot start or gives up, 2 for a bad command line.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <windows.h>
#include "vq/devpath.h"

#include "BoardKeeper.h"
#include "BoardProcess.h"
#include "BoardSettings.h"
#include "Provision.h"
#include "SimOptions.h"

namespace {

constexpr int kHostReadyMs = 30000;   // services at start: programs' ready waits, VQLog's Init
constexpr int kHostStopMs = 20000;    // VQLog's stop is bounded at 5 s, each program's at 3 s
constexpr int kDriverStopMs = 5000;
constexpr int kDeviceWaitMs = 10000;
constexpr int kStepMs = 20;           // the start's waits look again this often
constexpr int kDeadOwnerWaitMs = 5000;  // a killed board's keeper ending its programs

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

// What ends the board: recorded, and on standard error.
void Fail(const std::string& line) {
  Record(line);
  fprintf(stderr, "vqboard: %s\n", line.c_str());
  fflush(stderr);
}

// Before the board's record is ours: standard error only.
int Refuse(const std::string& line) {
  fprintf(stderr, "vqboard: %s\n", line.c_str());
  return 1;
}

bool ProcessRuns(pid_t pid) {
  if (pid <= 0) return false;
  char text[24];
  snprintf(text, sizeof text, "%d", static_cast<int>(pid));
  ProcessStat stat;
  return ReadProcessStat(text, stat) && stat.state != 'Z' && stat.state != 'X';
}

// The pid a board wrote into its lock file (0 when there is none).
pid_t LockOwner(int fd) {
  char text[32] = {};
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  return got > 0 ? static_cast<pid_t>(atoi(text)) : 0;
}

// Takes "\VQBoard\run\board.pid" (flock, held for the board's life and by its keeper) and
// writes this board's pid into it. -1 with why when another board holds it or it cannot be
// made. A board that was killed leaves its lock to its keeper until its programs are gone:
// that short wait is waited out.
int TakeBoardLock(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = "the device root cannot be written: " + path + ": " + strerror(errno);
    return -1;
  }
  for (int waited = 0;; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = "cannot lock " + path + ": " + strerror(errno);
      close(fd);
      return -1;
    }
    pid_t owner = LockOwner(fd);
    if (ProcessRuns(owner) || waited >= kDeadOwnerWaitMs) {
      why = "another board runs on this device root" +
            (owner > 0 ? " (pid " + std::to_string(owner) + ")" : std::string()) + ": " + path + " is locked";
      close(fd);
      return -1;
    }
    usleep(50000);
  }
  std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    why = "the device root cannot be written: " + path + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::string ErrorText(DWORD error) {
  const char* what = error == ERROR_WRITE_PROTECT   ? " (write-protected)"
                     : error == ERROR_ACCESS_DENIED ? " (access denied)"
                     : error == ERROR_DISK_FULL     ? " (disk full)"
                                                    : "";
  return "error " + std::to_string(error) + what;
}

// Writes and removes a file in "\VQBoard\run" through the platform, as the board's programs
// write: false with why when the root takes no writes.
bool RootWritable(std::string& why) {
  const char* probe = "\\VQBoard\\run\\board.probe";
  FILE* f = VQOpenStream(probe, "w");
  if (f == nullptr) {
    why = "the device root cannot be written: " + std::string(probe) + ": " + ErrorText(GetLastError());
    return false;
  }
  bool wrote = fputs("probe\n", f) >= 0;
  if (fclose(f) != 0) wrote = false;
  bool removed = DeleteFileW(u"\\VQBoard\\run\\board.probe") != FALSE;
  DWORD error = GetLastError();
  if (!wrote || !removed) {
    why = "the device root cannot be written: " + std::string(probe) +
          (wrote ? ": cannot be removed, " + ErrorText(error) : std::string(": the write failed"));
    return false;
  }
  return true;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The services the host could not load, from its record after offset: "VQServer VQS1:
// error=31 ...; ...", or "" when it loaded them all.
std::string LoadFailures(const std::string& hostLog, long offset) {
  FILE* f = fopen(hostLog.c_str(), "re");
  if (f == nullptr) return "";
  std::string failures;
  if (fseek(f, offset, SEEK_SET) == 0) {
    char line[2048];
    while (fgets(line, sizeof line, f) != nullptr) {
      const char* at = strstr(line, " load-failed ");
      if (at == nullptr) continue;
      std::string what = at + strlen(" load-failed ");
      while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
      failures += (failures.empty() ? "" : "; ") + what;
    }
  }
  fclose(f);
  return failures;
}

// Restarts allowed within a time window, as systemd's StartLimitBurst and
// StartLimitIntervalSec limit a unit's starts.
class CRestartLimit {
 public:
  CRestartLimit(int burst, int intervalSec) : burst_(burst), interval_(std::chrono::seconds(intervalSec)) {}
  // True (and counted) when one more restart is allowed now.
  bool Allow() {
    auto now = std::chrono::steady_clock::now();
    while (!times_.empty() && now - times_.front() >= interval_) times_.pop_front();
    if (static_cast<int>(times_.size()) >= burst_) return false;
    times_.push_back(now);
    return true;
  }

 private:
  int burst_;
  std::chrono::steady_clock::duration interval_;
  std::deque<std::chrono::steady_clock::time_point> times_;
};

class CBoard {
 public:
  CBoard(const std::string& root, const std::string& bin, const BoardSettings& settings, const sigset_t& signals)
      : root_(root),
        settings_(settings),
        signals_(signals),
        limit_(settings.restartBurst, settings.restartIntervalSec),
        usb_("vqusbdriver", {bin + "/vqusbdriver", "--root", root}),
        led_("vqleddriver", {bin + "/vqleddriver", "--root", root, "--notify-pid", std::to_string(getpid())}),
        hostReady_(HostPath("\\VQBoard\\run\\host.ready")),
        hostLog_(HostPath("\\VQBoard\\host.log")),
        host_("vqhost", {bin + "/vqhost", "--root", root, "--ready-file", hostReady_}) {
    all_ = {&usb_, &led_, &host_};
  }

  int Run() {
    std::string why;
    if (!StartTheKeeper(why)) {
      Fail("the board cannot start: " + why);
      Record("board stop");
      return 1;
    }
    if (!StartAll(why)) {
      if (stop_) {
        Shutdown();
        return 0;
      }
      Fail("the board cannot start: " + why);
      Shutdown();
      return 1;
    }
    Record("running; a pen drive is the folder " + root_ + "/Hard Disk");
    AfterStart();
    while (!stop_) {
      siginfo_t info{};
      int got = sigwaitinfo(&signals_, &info);
      if (got > 0) Handle(got);
    }
    Shutdown();
    return status_;
  }

 private:
  bool StartProcess(CBoardProcess& p, std::string& why) {
    if (!p.Start(keeperFd_, why)) {
      why = "cannot start " + p.Name() + ": " + why;
      return false;
    }
    Record("started " + p.Name() + " pid=" + std::to_string(p.Pid()));
    return true;
  }

  bool StartTheKeeper(std::string& why) {
    if (keeperFd_ >= 0) close(keeperFd_);
    keeperFd_ = -1;
    keeper_ = StartKeeper(keeperFd_, why);
    if (keeper_ < 0) return false;
    for (CBoardProcess* p : all_) {
      p->SetKeeper(keeperFd_);
      if (p->Running()) TellKeeper(keeperFd_, static_cast<int32_t>(p->Pid()));
    }
    return true;
  }

  // Reaps what ended; a part that ended by itself: "vqhost ended by itself: signal 9" into
  // why (the first one), true. A keeper that ended is started again with the running groups.
  bool Reaped(std::string& why) {
    std::vector<std::string> ended;
    std::string keeperEnded;
    ReapChildren(all_, ended, keeper_, keeperEnded);
    if (!keeperEnded.empty()) {
      Record("the keeper ended by itself: " + keeperEnded);
      std::string problem;
      if (StartTheKeeper(problem)) {
        Record("started the keeper again pid=" + std::to_string(keeper_));
      } else {
        why = "the keeper cannot start again: " + problem;
        return true;
      }
    }
    for (const std::string& e : ended) {
      size_t colon = e.find(": ");
      std::string line = e.substr(0, colon) + " ended by itself: " + e.substr(colon + 2);
      if (why.empty()) {
        why = line;  // the caller's record names it
      } else {
        Record(line);
      }
    }
    return !why.empty();
  }

  // One signal of the running board.
  void Handle(int sig) {
    std::string why;
    if (sig == SIGCHLD) {
      if (Reaped(why) && !stop_) Restart("after " + why, /*hostOnly=*/false);
    } else if (sig == SIGINT || sig == SIGTERM) {
      Record(std::string("stopping on ") + strsignal(sig));
      stop_ = true;
    } else if (sig == SIGUSR1 && !stop_) {
      Restart("", /*hostOnly=*/true);
    }
  }

  // Waits up to ms for a signal during the start and takes it: false with why when a part
  // ended or a stop came (stop_ set). A watchdog restart waits until the start is over.
  bool Pause(int ms, std::string& why) {
    timespec step{ms / 1000, (ms % 1000) * 1000000L};
    int got = sigtimedwait(&signals_, nullptr, &step);
    if (got == SIGCHLD) return !Reaped(why);
    if (got == SIGINT || got == SIGTERM) {
      Record(std::string("stopping on ") + strsignal(got));
      stop_ = true;
      why = "stopped";
      return false;
    }
    if (got == SIGUSR1) pendingWatchdog_ = true;
    return true;
  }

  // True when the driver's socket for the device accepts a connection (a socket left by a
  // killed driver refuses it). Whether the device opens is the driver's answer to an open, so
  // a controller that is not present (usb.ini) is served all the same.
  bool Served(const std::string& device) const {
    std::string folder = root_ + "/.vqplatform/dev";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int dir = -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/" + device;
    if (path.size() >= sizeof address.sun_path) {  // reached through the folder's descriptor
      dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path = "/proc/self/fd/" + std::to_string(dir) + "/" + device;
    }
    bool served = false;
    if (path.size() < sizeof address.sun_path) {
      memcpy(address.sun_path, path.c_str(), path.size() + 1);
      served = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    close(fd);
    if (dir >= 0) close(dir);
    return served;
  }

  // Waits until the driver serves its devices (its last device's socket accepts).
  bool WaitForDevice(const std::string& device, const CBoardProcess& driver, std::string& why) {
    for (int waited = 0;; waited += kStepMs) {
      if (Served(device)) return true;
      if (waited >= kDeviceWaitMs) {
        why = driver.Name() + " does not serve " + device + " within " + std::to_string(kDeviceWaitMs) + " ms";
        return false;
      }
      if (!Pause(kStepMs, why)) return false;
    }
  }

  // The drivers, then the host; false with why when a part does not start, ends during the
  // start or the host cannot load a service.
  bool StartAll(std::string& why) {
    if (!StartProcess(usb_, why) || !StartProcess(led_, why)) return false;
    if (!WaitForDevice("VQF4", usb_, why)) return false;
    if (!WaitForDevice("LED1", led_, why)) return false;
    return StartHost(why);
  }

  // Starts the host and waits for its start-up loads: the host's record tells what it could
  // not load.
  bool StartHost(std::string& why) {
    unlink(hostReady_.c_str());
    long offset = FileSize(hostLog_);
    if (!StartProcess(host_, why)) return false;
    for (int waited = 0; waited < kHostReadyMs; waited += kStepMs) {
      if (access(hostReady_.c_str(), F_OK) == 0) {
        std::string failures = LoadFailures(hostLog_, offset);
        if (!failures.empty()) {
          why = "vqhost could not load " + failures;
          return false;
        }
        Record("host ready");
        return true;
      }
      if (!Pause(kStepMs, why)) return false;
    }
    why = "vqhost is not ready within " + std::to_string(kHostReadyMs) + " ms";
    return false;
  }

  // A watchdog expiry during a start restarts the host once the start is over.
  void AfterStart() {
    if (pendingWatchdog_ && !stop_) {
      pendingWatchdog_ = false;
      Restart("", /*hostOnly=*/true);
    }
  }

  // The board's restart: reason "" for the watchdog's (the host only: "board restart"),
  // otherwise every part ended and started again in order. A start that fails is one more
  // restart. Past the limit the board ends (status 1).
  void Restart(std::string reason, bool hostOnly) {
    for (;;) {
      if (!limit_.Allow()) {
        Fail("restart limit reached: " + std::to_string(settings_.restartBurst) + " restart(s) within " +
             std::to_string(settings_.restartIntervalSec) +
             " s (StartLimitBurst, StartLimitIntervalSec in \\VQBoard\\board.ini); the board stops " +
             (reason.empty() ? "at the watchdog's expiry" : reason));
        status_ = 1;
        stop_ = true;
        return;
      }
      Record(reason.empty() ? "board restart" : "board restart " + reason);
      std::string why;
      bool started;
      if (hostOnly) {
        if (host_.Running()) Record("stopped vqhost: " + host_.Stop(kHostStopMs));
        started = StartHost(why);
      } else {
        StopParts();
        started = StartAll(why);
      }
      if (stop_) return;
      if (started) {
        if (!reason.empty()) Record("running again");
        AfterStart();
        return;
      }
      reason = "after a failed start: " + why;
      hostOnly = false;
    }
  }

  void StopParts() {
    if (host_.Running()) Record("stopped vqhost: " + host_.Stop(kHostStopMs));
    if (led_.Running()) Record("stopped vqleddriver: " + led_.Stop(kDriverStopMs));
    if (usb_.Running()) Record("stopped vqusbdriver: " + usb_.Stop(kDriverStopMs));
    std::vector<std::string> ended;
    std::string keeperEnded;
    ReapChildren(all_, ended, keeper_, keeperEnded);
    if (!keeperEnded.empty()) {
      Record("the keeper ended by itself: " + keeperEnded);
      std::string problem;
      if (StartTheKeeper(problem)) Record("started the keeper again pid=" + std::to_string(keeper_));
      else Record("the keeper cannot start again: " + problem);
    }
  }

  void Shutdown() {
    StopParts();
    Record("board stop");
    if (keeperFd_ >= 0) close(keeperFd_);  // the keeper ends: nothing is left for it
    keeperFd_ = -1;
    if (keeper_ > 0) {
      int status = 0;
      while (waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  std::string root_;
  BoardSettings settings_;
  sigset_t signals_;
  CRestartLimit limit_;
  CBoardProcess usb_, led_;
  std::string hostReady_, hostLog_;
  CBoardProcess host_;
  std::vector<CBoardProcess*> all_;
  pid_t keeper_ = -1;
  int keeperFd_ = -1;
  bool stop_ = false;
  bool pendingWatchdog_ = false;
  int status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      SetDeviceRootOption(argv[++i]);
    } else {
      const bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
      fprintf(help ? stdout : stderr,
              "Usage: vqboard [--root DIR]\n"
              "Runs the board: the USB and LED drivers and the service host on the device root\n"
              "(default: VQ_ROOT's), after putting what the board keeps there when missing.\n"
              "A part that ends by itself restarts the board (limit: \\VQBoard\\board.ini);\n"
              "SIGUSR1 restarts the service host; SIGINT and SIGTERM end everything.\n"
              "Exit code 0: ended by SIGINT or SIGTERM (or --help), 1: it could not start or a\n"
              "part failed beyond the restart limit, 2: a bad command line.\n");
      return help ? 0 : 2;
    }
  }
  std::string root = VQDeviceRoot();
  setenv("VQ_ROOT", root.c_str(), 1);  // the default made explicit for every program below
  std::string bin = ExecutableDir();
  DefaultProgramDir();
  signal(SIGPIPE, SIG_IGN);  // a keeper that is gone shows as a failed write
  // Blocked before the keeper is forked, so that it keeps them blocked (a Ctrl-C on the
  // terminal does not end it); each program starts with none blocked.
  sigset_t signals = BlockSignals({SIGINT, SIGTERM, SIGUSR1, SIGCHLD, SIGHUP});

  for (size_t i = 1; i <= root.size(); ++i) {
    if (i == root.size() || root[i] == '/') mkdir(root.substr(0, i).c_str(), 0755);
  }
  mkdir(HostPath("\\VQBoard").c_str(), 0755);
  mkdir(HostPath("\\VQBoard\\run").c_str(), 0755);
  // One board per root: the lock comes before anything is written.
  std::string why;
  int lock = TakeBoardLock(HostPath("\\VQBoard\\run\\board.pid"), why);
  if (lock < 0) return Refuse(why + "; this board does not start");
  if (!RootWritable(why)) return Refuse(why + "; the board does not start");
  g_logPath = HostPath("\\VQBoard\\board.log");
  // Orphans of the host's programs come back here to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  Record("board start pid=" + std::to_string(getpid()) + " root=" + root);
  BoardSettings settings;
  if (!ReadBoardSettings("\\VQBoard\\board.ini", settings, why)) {
    Fail("the board cannot start: " + why);
    Record("board stop");
    return 1;
  }
  std::vector<std::string> report;
  ProvisionRoot(bin, report);
  // What the board starts runs inside the board; vqboard itself stays outside (its paths above
  // are the host's own).
  SetBoardEnvironment(BoardEnvironment(ProgramTable(bin, report)));
  for (const std::string& line : report) Record(line);
  CBoard board(root, bin, settings, signals);
  int status = board.Run();
  close(lock);
  return status;
}
