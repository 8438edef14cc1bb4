/*
 * Keeps the device root and the program folder in the environment (VQ_ROOT, VQ_BIN), where
 * programs started with that environment find them, and maps device paths to host paths.
 */
#include "SimOptions.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"

bool SetDeviceRootOption(const std::string& dir) {
  std::string absolute = dir;
  bool ok = true;
  if (!dir.empty() && dir[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      absolute = std::string(cwd) + "/" + dir;
    } else {
      ok = false;
    }
  }
  setenv("VQ_ROOT", absolute.c_str(), 1);
  return ok;
}

std::string ExecutableDir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink adds no terminator; the byte held back from its size leaves room for this one.
  buffer[n] = '\0';
  std::string path(buffer);
  size_t slash = path.rfind('/');
  // A program directly under the root, "/vqboard", has its slash at 0 and gives "/", not an empty
  // name.
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

void DefaultProgramDir() {
  const char* bin = getenv("VQ_BIN");
  if (bin == nullptr || bin[0] == '\0') setenv("VQ_BIN", ExecutableDir().c_str(), 1);
}

std::string HostPath(const std::string& path) {
  if (path.empty() || path[0] != '\\') return path;
  char host[PATH_MAX];
  if (VQMapPath(path.c_str(), host, sizeof host) < 0) return "";
  return host;
}
