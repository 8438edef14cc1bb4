// The host's record, "\VQBoard\host.log": one line per event, appended and flushed at once
// so that a test or a user sees it while the host runs. Each line is
//   YYYY-MM-DD HH:MM:SS.mmm <event> <details>
// with the board's local time. Events: "host start", "host ready", "host stop", "load",
// "load-failed", "unload", "unload-failed", "ended" (a program that ended by itself),
// "registry" (an entry that was skipped).
#pragma once

#include <mutex>
#include <string>

class CHostLog {
 public:
  // Records into the file at hostPath (its folder is made when missing); echo also writes
  // each line, without the time stamp, to standard output with "vqhost: " in front.
  CHostLog(std::string hostPath, bool echo) : path_(std::move(hostPath)), echo_(echo) {}

  void Record(const std::string& event, const std::string& details);

 private:
  std::mutex lock_;
  std::string path_;
  bool echo_;
};

// "YYYY-MM-DD HH:MM:SS.mmm" of the board's local time now.
std::string TimeStamp();
