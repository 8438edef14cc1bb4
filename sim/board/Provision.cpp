/*
 * Fills a device root with the links, files and folder it lacks, and builds the program table and
 * environment for what is started on it. Link, File and Folder share one course: map the device
 * path to a host path, return silently when that is empty or taken, else make the parents and the
 * entry and report the outcome. A failure is only reported, so the remaining entries are still
 * tried. The text from ProgramTable is what BoardEnvironment takes as its table.
 */
#include "Provision.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "SimOptions.h"

extern char** environ;

// The header's extern declaration gives this const array external linkage. Where a section has a
// ready file, its path stands twice, in Arguments and in ReadyFile, so change both together.
const char kDefaultRegistry[] =
    "; Service registry of the board, read by vqhost (keys: sim/host/Registry.h).\n"
    "; Loaded in this order at host start, unloaded in the reverse order.\n"
    "[VQServer]\n"
    "Prefix=VQS\n"
    "Instance=1\n"
    "Program=vqserver\n"
    "Arguments=--state \\VQBoard\\station.station --save \\VQBoard\\station.station --listen 127.0.0.1 "
    "--port 5123 --ready-file \\VQBoard\\run\\VQServer.ready\n"
    "ReadyFile=\\VQBoard\\run\\VQServer.ready\n"
    "Load=1\n"
    "\n"
    "[VQ2Serial]\n"
    "Prefix=VQ2\n"
    "Instance=1\n"
    "Program=vq2serial\n"
    "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
    "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\n"
    "Load=1\n"
    "\n"
    "[VQLog]\n"
    "Prefix=VQL\n"
    "Instance=1\n"
    "Library=libVQLog.so\n"
    "Load=1\n";

namespace {

const char kUsb[] =
    "; Simulated controllers of the USB driver, one section per device index.\n"
    "[VQF1]\n"
    "Present=1\n"
    "Boot=BOOT 1.02\n"
    "Driver=USB 2.10\n"
    "Serial=VQ0001234\n"
    "Dels=3\n"
    "Fault=\n";

const char kNetwork[] =
    "; Network settings of the board (libVQSetTCPIP.so)\n"
    "[Network]\n"
    "IP=192.168.0.100\n"
    "SubnetMask=255.255.255.0\n"
    "TFTP=\n"
    "DHCP=0\n"
    "DNS=\n"
    "Sixth=\n"
    "BoardName=VQBoard\n";

// lstat does not follow links, so a link whose target is gone still counts as present and is left
// alone.
bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Makes the folders above path, not its last part: "/a/b/c.ini" makes "/a" and "/a/b". Starting at
// index 1 skips the root's slash, and a folder that exists already is no failure.
bool MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

void File(const char* devicePath, const char* text, std::vector<std::string>& report) {
  std::string path = HostPath(devicePath);
  if (path.empty() || Present(path)) return;
  // The x mode makes fopen fail if the file has appeared since the check, so it is never
  // overwritten.
  FILE* f = MakeParents(path) ? fopen(path.c_str(), "wxe") : nullptr;
  bool ok = f != nullptr && fputs(text, f) >= 0;
  // Buffered text may reach the disk only at fclose, so a full disk can first show here.
  if (f != nullptr && fclose(f) != 0) ok = false;
  report.push_back(std::string(ok ? "made " : "cannot make ") + devicePath);
}

void Link(const char* devicePath, const std::string& target, std::vector<std::string>& report) {
  std::string path = HostPath(devicePath);
  if (path.empty() || Present(path)) return;
  // symlink would succeed even without a target, so the target is checked first.
  if (access(target.c_str(), X_OK) != 0) {
    report.push_back(std::string("cannot make ") + devicePath + ": " + target + " is not built");
    return;
  }
  bool ok = MakeParents(path) && symlink(target.c_str(), path.c_str()) == 0;
  report.push_back(std::string(ok ? "made " : "cannot make ") + devicePath + " -> " + target);
}

void Folder(const char* devicePath, std::vector<std::string>& report) {
  std::string path = HostPath(devicePath);
  if (path.empty() || Present(path)) return;
  bool ok = MakeParents(path) && mkdir(path.c_str(), 0755) == 0;
  report.push_back(std::string(ok ? "made " : "cannot make ") + devicePath);
}

}  // namespace

void ProvisionRoot(const std::string& binDir, std::vector<std::string>& report) {
  Link("\\Windows\\VQExtract.exe", binDir + "/VQExtract", report);
  Link("\\NDFlash\\VQForecourt\\VQZip.exe", binDir + "/VQZip", report);
  File("\\VQBoard\\services.ini", kDefaultRegistry, report);
  File("\\VQBoard\\station.station", kSampleStation, report);
  File("\\VQBoard\\usb.ini", kUsb, report);
  File("\\VQBoard\\network.ini", kNetwork, report);
  Folder("\\NDFlash\\LOG", report);  // the alarm log's folder
}

std::string ProgramTable(const std::string& binDir, std::vector<std::string>& report) {
  struct Carried {
    const char* devicePath;
    const char* program;
  };
  static const Carried kCarried[] = {
      {"\\Windows\\VQExtract.exe", "VQExtract"},
      {"\\NDFlash\\VQForecourt\\VQZip.exe", "VQZip"},
      {"\\Windows\\vqhost", "vqhost"},
  };
  std::string table;
  for (const Carried& c : kCarried) {
    std::string host = binDir + "/" + c.program;
    // The table holds one entry per line, so a line end in the path would split its entry. A
    // relative binDir such as "bin" gives "bin/vqhost" and is refused too.
    if (host[0] != '/' || host.find('\n') != std::string::npos) {
      report.push_back(std::string("cannot carry ") + c.devicePath + ": " + host + " is no absolute path of one line");
      continue;
    }
    if (access(host.c_str(), X_OK) != 0) {
      report.push_back(std::string("cannot carry ") + c.devicePath + ": " + host + " is not built");
      continue;
    }
    table += std::string(c.devicePath) + "=" + host + "\n";
    report.push_back(std::string("program ") + c.devicePath + " = " + host);
  }
  return table;
}

std::vector<std::string> BoardEnvironment(const std::string& table) {
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The lengths 9 and 12 take in the equals sign, so a variable such as VQ_BOARD_X=1 is kept.
    if (strncmp(*e, "VQ_BOARD=", 9) == 0 || strncmp(*e, "VQ_PROGRAMS=", 12) == 0) continue;
    environment.emplace_back(*e);
  }
  environment.emplace_back("VQ_BOARD=1");
  environment.push_back("VQ_PROGRAMS=" + table);
  return environment;
}
