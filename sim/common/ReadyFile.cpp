#include "ReadyFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool WriteReadyFile(const std::string& path) {
  std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "we");
  if (f != nullptr) {
    std::fprintf(f, "ready %d\n", static_cast<int>(getpid()));
    bool ok = std::fclose(f) == 0;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
  }
  // A full file system takes no more data but may still take a new empty file, and whoever
  // waits looks only for the file: a program must not fail to start for want of its few bytes.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  return close(fd) == 0;
}
