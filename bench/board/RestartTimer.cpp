// Times the board stand-in's restart after one of its parts is killed (scripts/bench-board.sh
// drives it through bench/board/restart.sh):
//
//   vqbench_restart kill <root> <part> [--timeout <ms>]
//       kills the part's last started process (<part>: vqhost, vqusbdriver or vqleddriver,
//       its pid from "<root>/VQBoard/board.log") with SIGKILL and waits until the board runs
//       again ("running again" in the board's record, written once the new host has loaded
//       its services), then checks that the new host loaded VQServer, VQ2Serial and VQLog.
//       Prints "restart_ms=<ms>", from the kill to the record's line.
//   vqbench_restart start <root>
//       the board's own start from its record: from "board start" to "running;" (the board's
//       clock, milliseconds). Prints "start_ms=<ms>".
//
// The record is looked at every millisecond; exit 1 when the board does not run again within
// the time-out (default 30000 ms) or did not load a service, 2 on bad usage.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Milliseconds of the day of the record line that holds what (the first one), or -1.
long LineTime(const std::string& text, const std::string& what) {
  size_t at = text.find(what);
  if (at == std::string::npos) return -1;
  size_t line = text.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  int h = 0, m = 0, s = 0, ms = 0;
  // "YYYY-MM-DD HH:MM:SS.mmm ..."
  if (sscanf(text.c_str() + line + 11, "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4) return -1;
  return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

int Usage() {
  fprintf(stderr, "usage: vqbench_restart kill <root> <part> [--timeout <ms>] | start <root>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string record = std::string(argv[2]) + "/VQBoard/board.log";
  std::string hostRecord = std::string(argv[2]) + "/VQBoard/host.log";
  if (command == "start" && argc == 3) {
    std::string text = ReadAll(record);
    long from = LineTime(text, " board start pid=");
    long to = LineTime(text, " running; ");
    if (from < 0 || to < 0) {
      fprintf(stderr, "vqbench_restart: %s holds no whole start\n", record.c_str());
      return 1;
    }
    printf("start_ms=%ld\n", (to - from + 86400000L) % 86400000L);
    return 0;
  }
  if (command != "kill" || argc < 4) return Usage();
  std::string part = argv[3];
  long timeoutMs = 30000;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutMs = strtol(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  std::string text = ReadAll(record);
  int before = Count(text, " running again\n");
  std::string started = "started " + part + " pid=";
  size_t at = text.rfind(started);
  if (at == std::string::npos) {
    fprintf(stderr, "vqbench_restart: no %s in %s\n", started.c_str(), record.c_str());
    return 1;
  }
  pid_t pid = static_cast<pid_t>(atoi(text.c_str() + at + started.size()));
  Clock::time_point killed = Clock::now();
  if (pid <= 0 || kill(pid, SIGKILL) != 0) {
    fprintf(stderr, "vqbench_restart: cannot kill %s pid %d: %s\n", part.c_str(), static_cast<int>(pid), strerror(errno));
    return 1;
  }
  for (;;) {
    long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    text = ReadAll(record);
    if (Count(text, " running again\n") > before) {
      std::string hosts = ReadAll(hostRecord);
      size_t run = hosts.rfind("host start pid=");
      std::string last = run == std::string::npos ? "" : hosts.substr(run);
      for (const char* service : {" load VQServer VQS1:", " load VQ2Serial VQ21:", " load VQLog VQL1:"}) {
        if (last.find(service) == std::string::npos) {
          fprintf(stderr, "vqbench_restart: the new host did not%s\n", service);
          return 1;
        }
      }
      printf("restart_ms=%ld\n", waited);
      return 0;
    }
    if (text.find("restart limit reached") != std::string::npos || waited > timeoutMs) {
      fprintf(stderr, "vqbench_restart: the board did not run again within %ld ms after %s was killed\n",
              timeoutMs, part.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
