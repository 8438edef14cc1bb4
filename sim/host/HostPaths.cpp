#include "HostPaths.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>
#include "vq/cmdline.h"
#include "vq/devpath.h"

namespace {

bool IsFile(const std::string& path, bool executable) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !executable || access(path.c_str(), X_OK) == 0;
}

bool Bare(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// True when path names a file under the device root, where a setup script can write.
static bool UnderDeviceRoot(const std::string& path) {
  char real[PATH_MAX], root[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return false;
  if (realpath(VQDeviceRoot(), root) == nullptr) return true;
  size_t n = strlen(root);
  return strncmp(real, root, n) == 0 && (real[n] == '/' || real[n] == '\0' || n == 1);
}

std::string ResolveLibrary(const std::string& name) {
  if (VQInsideBoard()) {
    // As for programs: inside the board a service library is never one that lies under the
    // root (copied there by a script, or a link to anything on the host); a bare name comes
    // from the folders of the board's own libraries.
    std::string found;
    if (!Bare(name)) {
      found = HostPath(name);
    } else {
      for (const std::string& c : {ExecutableDir() + "/../lib/" + name, ExecutableDir() + "/" + name}) {
        if (IsFile(c, false)) {
          found = c;
          break;
        }
      }
    }
    return !found.empty() && IsFile(found, false) && !UnderDeviceRoot(found) ? found : "";
  }
  if (!Bare(name)) return HostPath(name);
  std::string candidates[] = {HostPath("\\Windows\\" + name), ExecutableDir() + "/../lib/" + name,
                              ExecutableDir() + "/" + name};
  for (const std::string& c : candidates) {
    if (!c.empty() && IsFile(c, false)) return c;
  }
  return name;
}

std::string ResolveProgram(const std::string& name) {
  if (VQInsideBoard()) {
    // Inside the board the registry lies under the root, where a setup script can write: a
    // service program is then only one of the board's own, by bare name from the folder of the
    // board's programs (VQ_BIN, this program's folder). A path, or a file under the root that
    // may be a link to anything on the host, is not one.
    if (!Bare(name)) return "";
    const char* bin = getenv("VQ_BIN");
    std::string candidates[] = {bin != nullptr && bin[0] != '\0' ? std::string(bin) + "/" + name : std::string(),
                                ExecutableDir() + "/" + name};
    for (const std::string& c : candidates) {
      if (!c.empty() && IsFile(c, true)) return c;
    }
    return "";
  }
  if (!Bare(name)) {
    std::string path = HostPath(name);
    return !path.empty() && IsFile(path, true) ? path : "";
  }
  std::vector<std::string> candidates = {HostPath("\\Windows\\" + name)};
  const char* bin = getenv("VQ_BIN");
  if (bin != nullptr && bin[0] != '\0') candidates.push_back(std::string(bin) + "/" + name);
  candidates.push_back(ExecutableDir() + "/" + name);
  for (const std::string& c : candidates) {
    if (!c.empty() && IsFile(c, true)) return c;
  }
  return "";
}

bool ProgramArguments(const std::string& line, std::vector<std::string>& out, std::string& why) {
  out.clear();
  if (line.empty()) return true;
  std::vector<char> storage(line.size() + 1);
  std::vector<char*> argv(line.size() / 2 + 2);
  int count = VQSplitCommandLine(line.c_str(), storage.data(), storage.size(), argv.data(),
                                 static_cast<int>(argv.size()));
  if (count < 0) {
    why = "cannot split Arguments";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::string arg = argv[i];
    if (!arg.empty() && arg[0] == '\\') {
      std::string mapped = HostPath(arg);
      if (mapped.empty()) {
        why = "cannot map the device path " + arg;
        return false;
      }
      arg = mapped;
    }
    out.push_back(arg);
  }
  return true;
}
