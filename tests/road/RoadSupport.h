// Fixtures of the road tests: the device service on the board stand-in, driven from outside as
// a technician would, and read back from what the board leaves behind.
//
//   CRoadTest (gtest fixture, on CHostTest: a fresh device root that is also this test's
//   VQ_ROOT, VQ_BIN set, the host stopped at the end):
//     WriteBoardRegistry(serverLoaded)  the board's registry with the built libVQLog.so by
//                                       absolute path (VQServer on 127.0.0.1:5123)
//     WriteSettings(text)               "\NDFlash\VQForecourt\VQLog.ini"
//     TakeBoardTurn()                   this test's turn on 127.0.0.1:5123 (the board lock, then
//                                       the port free); StartBoard takes it
//     StartBoard()                      vqboard on the root, once 127.0.0.1:5123 is free; returns
//                                       when the main loop runs; stopped at the end. The test
//                                       program vqroad_pause is copied into "\Windows" first:
//                                       inside the board a program runs from the board's own
//                                       table or from under the root, never from VQ_BIN
//     InsertPenDrive({...}) / PullPenDrive(keepAs) / RemovePenDrive()
//     MainLog(), Report(), BoardOutput(), HostEvents(), LedChanges(), PauseMarks()
//     WaitCount(reader, needle, n)      polls until reader() holds needle n times
//
// A pen drive is made in a folder beside "Hard Disk" and renamed into place, so the service
// never sees half of it. Run-time bounds are generous: CI machines are slow and run the
// sanitizer builds too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../host/HostTestSupport.h"

namespace road {

// The board's service registry: VQServer on 127.0.0.1:5123 as the board has it (the service's
// VQExtract uses the default server), the gateway, and the device service built here.
inline std::string BoardRegistry(bool serverLoaded) {
  return std::string("[VQServer]\nPrefix=VQS\nInstance=1\nProgram=vqserver\n"
                     "Arguments=--state \\VQBoard\\station.station --save \\VQBoard\\station.station "
                     "--listen 127.0.0.1 --port 5123 --ready-file \\VQBoard\\run\\VQServer.ready\n"
                     "ReadyFile=\\VQBoard\\run\\VQServer.ready\nLoad=") +
         (serverLoaded ? "1" : "0") +
         "\n\n[VQ2Serial]\nPrefix=VQ2\nInstance=1\nProgram=vq2serial\n"
         "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
         "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\nLoad=1\n\n"
         "[VQLog]\nPrefix=VQL\nInstance=1\nLibrary=" VQ_LIBVQLOG "\nLoad=1\n";
}

// True when something accepts connections on 127.0.0.1:5123.
inline bool ServerPortTaken() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5123);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  bool taken = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return taken;
}

// The text between the n-th (1-based) occurrence of from and the next occurrence of from (or
// the end): one pen drive's part of the main log when from is "Pen drive found.".
inline std::string Part(const std::string& text, const std::string& from, int n) {
  size_t at = std::string::npos;
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    at = text.find(from, start);
    if (at == std::string::npos) return "";
    start = at + from.size();
  }
  size_t end = text.find(from, start);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Passes when every needle occurs in text, each after the one before it.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& needles) {
  size_t at = 0;
  for (const std::string& needle : needles) {
    size_t found = text.find(needle, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << needle << "\" missing"
                                           << (text.find(needle) != std::string::npos ? " (it is there, earlier)" : "")
                                           << " in:\n" << text;
    }
    at = found + needle.size();
  }
  return ::testing::AssertionSuccess();
}

// The milliseconds prefix of the main-log line that holds text (mode 1: time since the line
// before it); -1 when no line holds it.
inline long LineDelay(const std::string& log, const std::string& text) {
  size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  size_t begin = log.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return strtol(log.c_str() + begin, nullptr, 10);
}

struct LedChange {
  unsigned long tick;
  bool on;
};

// A file, a folder ("" content and folder true) or a symbolic link (linkTo its target) of a
// pen drive, by its path inside it.
struct PenFile {
  std::string path;
  std::string content;
  bool folder = false;
  std::string linkTo = {};
};

inline PenFile Folder(const std::string& path) { return PenFile{path, "", true}; }
inline PenFile Link(const std::string& path, const std::string& target) { return PenFile{path, "", false, target}; }

class CRoadTest : public hosttest::CHostTest {
 protected:
  void TearDown() override {
    board_.Stop();
    host_.Stop();
    if (boardLock_ >= 0) close(boardLock_);  // the lock goes with the descriptor
    boardLock_ = -1;
    // In a sanitizer build the board's programs and the service inside the host report into
    // the board's output (and the host's, for a host of the test's own).
    std::string output = BoardOutput() + hosttest::ReadText(Path("host.out"));
    for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:"}) {
      EXPECT_EQ(output.find(report), std::string::npos) << output;
    }
    hosttest::CHostTest::TearDown();
  }

  void WriteBoardRegistry(bool serverLoaded = true) { WriteRegistry(BoardRegistry(serverLoaded)); }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Path("NDFlash/VQForecourt"));
    ASSERT_TRUE(e2e::WriteFile(Path("NDFlash/VQForecourt/VQLog.ini"), text));
  }
  void WriteBoardFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/" + name), text));
  }

  // Starts vqboard and waits until the service's main loop runs. The server's port is the
  // board's own, so another board (a test of another build folder) must be gone first.
  void StartBoard() {
    ASSERT_NO_FATAL_FAILURE(TakeBoardTurn());
    std::error_code error;
    std::filesystem::create_directories(Path("Windows"), error);
    std::filesystem::copy_file(hosttest::TestBin("vqroad_pause"), Path("Windows/vqroad_pause"),
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "vqroad_pause into \\Windows: " << error.message();
    ASSERT_TRUE(board_.Start({hosttest::Bin("vqboard"), "--root", root_}, Path("board.out")));
    ASSERT_TRUE(hosttest::WaitFor([&] { return BoardLog().find("running;") != std::string::npos; }, 60000))
        << BoardOutput();
    ASSERT_EQ(HostLog().find("load-failed VQServer"), std::string::npos)
        << "the board's VQServer did not start: is 127.0.0.1:5123 taken by another program?\n" << BoardOutput();
    ASSERT_TRUE(WaitCount([&] { return MainLog(); }, "VQLog service entering main loop", 1, 30000))
        << MainLog() << BoardOutput();
  }

  // Waits for this test's turn on 127.0.0.1:5123 (held until the end of the test), then for
  // the port to be free.
  void TakeBoardTurn() {
    if (boardLock_ < 0) {
      // Boards of other build folders and of scripts/sample.sh take turns through the same lock
      // (scripts/board-run.sh); ctest's resource lock covers only this run's own tests.
      const char* lockPath = getenv("VQ_BOARD_LOCK");
      boardLock_ = open(lockPath != nullptr && *lockPath != '\0' ? lockPath : "/tmp/vq-board-5123.lock",
                        O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (boardLock_ >= 0) {
        ASSERT_TRUE(hosttest::WaitFor([&] { return flock(boardLock_, LOCK_EX | LOCK_NB) == 0; }, 900000))
            << "another board keeps the board lock";
      }
    }
    ASSERT_TRUE(hosttest::WaitFor([] { return !ServerPortTaken(); }, 120000))
        << "127.0.0.1:5123 is taken by another program; the board's VQServer needs it";
  }

  // Makes the pen drive beside "Hard Disk" and moves it into place.
  void InsertPenDrive(const std::vector<PenFile>& files) {
    std::string staging = Path("pen.staging");
    std::filesystem::remove_all(staging);
    ASSERT_TRUE(std::filesystem::create_directory(staging));
    for (const PenFile& file : files) {
      std::string path = staging + "/" + file.path;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      if (file.folder) {
        ASSERT_TRUE(std::filesystem::create_directories(path)) << path;
      } else if (!file.linkTo.empty()) {
        ASSERT_EQ(symlink(file.linkTo.c_str(), path.c_str()), 0) << path;
      } else {
        ASSERT_TRUE(e2e::WriteFile(path, file.content)) << path;
      }
    }
    ASSERT_EQ(rename(staging.c_str(), PenDrive().c_str()), 0) << PenDrive();
  }
  // Takes the pen drive out and keeps it, as keepAs beside the root's folders.
  void PullPenDrive(const std::string& keepAs) {
    std::filesystem::remove_all(Path(keepAs));
    ASSERT_EQ(rename(PenDrive().c_str(), Path(keepAs).c_str()), 0);
  }
  void PutBackPenDrive(const std::string& keptAs) {
    ASSERT_EQ(rename(Path(keptAs).c_str(), PenDrive().c_str()), 0);
  }
  // Takes the pen drive out for good: what is still open on it is lost.
  void RemovePenDrive() { std::filesystem::remove_all(PenDrive()); }
  std::string PenDrive() const { return Path("Hard Disk"); }

  std::string MainLog() const { return hosttest::ReadText(Path("VQLog.L00")); }
  std::string BoardLog() const { return hosttest::ReadText(Path("VQBoard/board.log")); }
  std::string BoardOutput() const { return hosttest::ReadText(Path("board.out")); }
  std::string Report(const std::string& penDrive = "Hard Disk") const {
    return hosttest::ReadText(Path(penDrive + "/VQSetup.log"));
  }

  // The host's loads and unloads in order: "load VQServer", "unload VQ2Serial", ...
  std::vector<std::string> HostEvents() const {
    std::vector<std::string> events;
    std::string text = HostLog();
    size_t line = 0;
    while (line < text.size()) {
      size_t end = text.find('\n', line);
      if (end == std::string::npos) end = text.size();
      std::string l = text.substr(line, end - line);
      // "<date> <time> load VQServer VQS1: ..."
      size_t what = l.find(' ', l.find(' ') + 1);
      if (what != std::string::npos) {
        std::string rest = l.substr(what + 1);
        for (const char* verb : {"load ", "unload "}) {
          if (rest.rfind(verb, 0) == 0) {
            size_t nameEnd = rest.find(' ', strlen(verb));
            events.push_back(rest.substr(0, nameEnd));
          }
        }
      }
      line = end + 1;
    }
    return events;
  }
  int HostEventCount(const std::string& event) const {
    int n = 0;
    for (const std::string& e : HostEvents()) n += e == event ? 1 : 0;
    return n;
  }

  // The LED's changes in the driver's trace ("<tick> <date> <time> LED on|off").
  std::vector<LedChange> LedChanges() const {
    std::vector<LedChange> changes;
    std::string text = hosttest::ReadText(Path("VQBoard/led.trace"));
    size_t line = 0;
    while (line < text.size()) {
      size_t end = text.find('\n', line);
      if (end == std::string::npos) end = text.size();
      std::string l = text.substr(line, end - line);
      bool on = l.size() > 7 && l.compare(l.size() - 7, 7, " LED on") == 0;
      bool off = l.size() > 8 && l.compare(l.size() - 8, 8, " LED off") == 0;
      if (on || off) changes.push_back({strtoul(l.c_str(), nullptr, 10), on});
      line = end + 1;
    }
    return changes;
  }

  // The start and end ticks that vqroad_pause wrote into "\VQBoard\pause.trace".
  std::vector<std::pair<std::string, unsigned long>> PauseMarks() const {
    std::vector<std::pair<std::string, unsigned long>> marks;
    std::string text = hosttest::ReadText(Path("VQBoard/pause.trace"));
    char what[16];
    unsigned long tick = 0;
    int used = 0;
    for (const char* p = text.c_str(); sscanf(p, "%15s %lu\n%n", what, &tick, &used) == 2; p += used) {
      marks.emplace_back(what, tick);
    }
    return marks;
  }

  template <typename Reader>
  static bool WaitCount(Reader reader, const std::string& needle, int n, int ms = 30000) {
    return hosttest::WaitFor([&] { return e2e::CountOf(reader(), needle) >= n; }, ms);
  }
  bool WaitMainLog(const std::string& needle, int n, int ms = 30000) {
    return WaitCount([&] { return MainLog(); }, needle, n, ms);
  }
  // The service's last step of a pen-drive run loads VQServer again. The host logs the load
  // before the service that asked for it says so on the board's output: the wait ends once the
  // service has said how its start went as well.
  bool WaitServerLoads(int n, int ms = 60000) {
    bool loaded = hosttest::WaitFor([&] { return HostEventCount("load VQServer") >= n; }, ms);
    if (loaded) {
      hosttest::WaitFor([&] {
        const std::string output = BoardOutput();
        const size_t load = output.rfind("vqhost: load VQServer");
        return load != std::string::npos &&
               (output.find("Service VQServer started.", load) != std::string::npos ||
                output.find("Failed to start service VQServer", load) != std::string::npos);
      }, 10000);
    }
    if (!loaded && BoardOutput().find("cannot listen on 127.0.0.1:5123") != std::string::npos) {
      ADD_FAILURE() << "another program took 127.0.0.1:5123 (a board of another build folder?), so the "
                       "board's VQServer could not start";
    }
    return loaded;
  }

  hosttest::CChild board_;
  int boardLock_ = -1;
};

// A script file: lines joined with CR LF, as a technician's editor writes them.
inline std::string Script(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace road
