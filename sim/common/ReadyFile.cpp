#include "ReadyFile.h"

#include <cstdio>
#include <unistd.h>

bool WriteReadyFile(const std::string& path) {
  std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "we");
  if (f == nullptr) return false;
  std::fprintf(f, "ready %d\n", static_cast<int>(getpid()));
  bool ok = std::fclose(f) == 0;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}
