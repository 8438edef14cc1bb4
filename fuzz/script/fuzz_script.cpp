// libFuzzer target for the setup-script interpreter. The input is the script file. Each input
// runs in a fresh scratch device root (under TMPDIR) holding a pen drive with a few files, a
// \Windows folder and a network settings file, so copy, del, md, rd, set, get and save all
// reach real files and the real settings library stand-in.
//
// Nothing may be written outside the scratch root:
//   - every path the interpreter meets must be a device path, which the platform keeps under
//     the root (".." stops there). On the board there is no other kind; here a path without a
//     leading backslash would be a host path, so '/' is turned into '\' in the input and the
//     working folder is a folder inside the root (relative names stay inside it);
//   - exec must start nothing: the platform's spawn call is made to fail, so every exec takes
//     the "cannot start" path (the polling path is covered by the unit tests).
// After each input the target checks that a sentinel file beside the root is untouched and that
// the settings file, whatever the script saved, still loads.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <windows.h>
#include "vq/devpath.h"
#include <vq/testing.h>

#include "CLog.h"
#include "CNetworkSettings.h"
#include "CReporter.h"
#include "CSetupScript.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scratch {
  fs::path root;      // the device root
  fs::path sentinel;  // a file beside it that no script may reach
};

const Scratch& Folders() {
  // Never destroyed, so the clean-up at exit still has the paths.
  static const Scratch& scratch = *[] {
    std::random_device rd;
    const std::string base =
        (fs::temp_directory_path() / ("fuzz_script_" + std::to_string(rd()) + std::to_string(rd()))).string();
    auto* s = new Scratch{base, base + "-outside/sentinel.txt"};
    fs::create_directories(s->root);
    fs::create_directories(s->sentinel.parent_path());
    Put(s->sentinel, "sentinel");
    setenv("VQ_ROOT", s->root.c_str(), 1);
    // Programs are looked for in \Windows, then in VQ_BIN: nowhere outside the root.
    setenv("VQ_BIN", (s->root / "Windows").c_str(), 1);
    VQFailSyscall("spawn", 1, TRUE, EACCES);
    std::atexit([] {
      std::error_code ec;
      fs::current_path(fs::temp_directory_path(), ec);
      fs::remove_all(Folders().root, ec);
      fs::remove_all(Folders().sentinel.parent_path(), ec);
    });
    return s;
  }();
  return scratch;
}

void Prepare(const fs::path& root, const std::string& script) {
  std::error_code ec;
  fs::current_path(root, ec);
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
  fs::create_directories(root / "Hard Disk" / "Sub", ec);
  fs::create_directories(root / "Windows", ec);
  fs::create_directories(root / "VQBoard", ec);
  fs::create_directories(root / "work", ec);
  Put(root / "Hard Disk" / "a.dll", "a");
  Put(root / "Hard Disk" / "b.exe", "b");
  Put(root / "Hard Disk" / "Sub" / "c.txt", "c");
  Put(root / "Windows" / "a.dll", "old");
  Put(root / "VQBoard" / "network.ini",
      "[Network]\nIP=192.168.0.100\nSubnetMask=255.255.255.0\nBoardName=VQBoard\n");
  Put(root / "Hard Disk" / "VQSetup.scp", script);
  fs::current_path(root / "work", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Folders().root;
  // The working folder is the root's for the run and the fuzzer's again afterwards: libFuzzer
  // reads and writes its corpus by relative paths.
  std::error_code ec;
  const fs::path home = fs::current_path(ec);
  std::string script(reinterpret_cast<const char*>(data), size);
  for (char& c : script) {
    if (c == '/') c = '\\';
  }
  Prepare(root, script);
  {
    CLog log("\\VQLog", "", 0, 100000000, 5, false, true);
    CReporter reporter(log);
    if (!reporter.OpenReport("\\Hard Disk\\VQSetup.log")) std::abort();
    CNetworkSettings settings;
    if (!settings.Load()) std::abort();
    FILE* stream = VQOpenStream("\\Hard Disk\\VQSetup.scp", "r");
    if (stream == nullptr) std::abort();
    CSetupScript interpreter(reporter, settings);
    interpreter.Run(stream);
    std::fclose(stream);
    // The record reads back from the library after whatever the script saved.
    CNetworkSettings again;
    if (!again.Load()) std::abort();
  }
  fs::current_path(home, ec);
  if (Get(Folders().sentinel) != "sentinel") std::abort();
  return 0;
}
