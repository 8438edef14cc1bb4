/*
 * Stamps each event with the local time and appends it to the log file under a lock, so lines from
 * several threads do not mix.
 */
#include "HostLog.h"

#include <cstdio>
#include <sys/stat.h>

#include <windows.h>

std::string TimeStamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

void CHostLog::Record(const std::string& event, const std::string& details) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string line = TimeStamp() + " " + event + (details.empty() ? "" : " " + details) + "\n";
  size_t slash = path_.rfind('/');
  // Only the last folder is made; mkdir failing because it exists is harmless, and "/host.log" has
  // none to make.
  if (slash != std::string::npos && slash != 0) mkdir(path_.substr(0, slash).c_str(), 0755);
  FILE* f = fopen(path_.c_str(), "ae");
  if (f != nullptr) {
    fputs(line.c_str(), f);
    fclose(f);
  }
  if (echo_) {
    fprintf(stdout, "vqhost: %s%s%s\n", event.c_str(), details.empty() ? "" : " ", details.c_str());
    fflush(stdout);
  }
}
