/*
 * Reads, queries and rewrites the settings file as a list of lines. Load fills lines_, Value
 * searches them, and Settings and Fault turn the answers into a record or a fault setting. Save
 * builds the new text from the same lines, so it must follow a successful Load, or the other
 * sections would be lost. A writer holds a CNetworkLock from before Load until after Save;
 * otherwise a change made in between would be overwritten.
 */
#include "NetworkFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NetworkValidation.h"
#include "vq/devpath.h"

namespace vqsettcpip {
namespace {

constexpr size_t kMaxFileSize = 1 << 20;
const char* const kDevicePath = "\\VQBoard\\network.ini";
const char* const kNetworkSection = "Network";
// Must name each key AppendSection writes. One left out would survive as an old line below the new
// record, and as the last of repeated keys counts, the old value would win.
const char* const kKeys[] = {"IP", "SubnetMask", "TFTP", "DHCP", "DNS", "Sixth", "BoardName"};

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The section name of a "[Name]" line, or false for any other line.
bool SectionName(const std::string& line, std::string& name) {
  std::string text = Trim(line);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  name = Trim(text.substr(1, text.size() - 2));
  return true;
}

// Key and value of a "Key=Value" line; comments (";" or "#") and other lines give false.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  std::string text = Trim(line);
  if (text.empty() || text[0] == ';' || text[0] == '#') return false;
  size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(text.substr(0, equals));
  value = Trim(text.substr(equals + 1));
  return !key.empty();
}

bool IsOwnKey(const std::string& key) {
  for (const char* own : kKeys) {
    if (strcasecmp(key.c_str(), own) == 0) return true;
  }
  return false;
}

// Host paths of the file and the folder that holds it.
bool FilePaths(std::string& file, std::string& folder) {
  char mapped[PATH_MAX];
  if (VQMapPath(kDevicePath, mapped, sizeof mapped) < 0) return false;
  file = mapped;
  size_t slash = file.rfind('/');
  // The folder needs a non-empty path of its own, so a file directly under / is refused.
  if (slash == std::string::npos || slash == 0) return false;
  folder = file.substr(0, slash);
  return true;
}

// mkdir -p: every missing folder on the way is created.
bool MakeFolders(const std::string& folder) {
  // Starts at 1 to skip the root slash: /a/b/c gives /a, /a/b, then the full path. A folder that
  // exists counts as made.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take only part of the text, so the loop goes on from what is done.
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

void AppendSection(std::string& out, const NetworkSettings& s) {
  out += "[Network]\n";
  out += "IP=" + s.ip + "\n";
  out += "SubnetMask=" + s.subnetMask + "\n";
  out += "TFTP=" + s.tftp + "\n";
  out += std::string("DHCP=") + (s.dhcp ? "1" : "0") + "\n";
  out += "DNS=" + s.dns + "\n";
  out += "Sixth=" + s.sixth + "\n";
  out += "BoardName=" + s.boardName + "\n";
}

}  // namespace

bool CNetworkFile::Load() {
  lines_.clear();
  std::string file, folder;
  if (!FilePaths(file, folder)) return false;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // No file yet is not a failure: lines_ stays empty and the defaults apply.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  std::string content;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Checked before appending, so content never grows past the limit; exactly 1 MiB is still
    // accepted.
    if (n < 0 || content.size() + static_cast<size_t>(n) > kMaxFileSize) {
      ok = false;
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) return false;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    // CRLF endings are accepted here, and Save writes them back as plain LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
    start = end + 1;
  }
  return true;
}

bool CNetworkFile::Value(const char* section, const char* key, std::string& value) const {
  bool inSection = false, found = false;
  std::string name, k, v;
  for (const std::string& line : lines_) {
    if (SectionName(line, name)) {
      inSection = strcasecmp(name.c_str(), section) == 0;
    } else if (inSection && KeyValue(line, k, v) && strcasecmp(k.c_str(), key) == 0) {
      value = v;  // the last of repeated keys counts
      found = true;
    }
  }
  return found;
}

NetworkSettings CNetworkFile::Settings() const {
  NetworkSettings s;
  std::string v;
  auto address = [&](const char* key, std::string& field) {
    // A refused value leaves the field's default in place, while a present but empty one clears
    // it.
    if (Value(kNetworkSection, key, v) && (v.empty() || IsDottedAddress(v))) field = v;
  };
  address("IP", s.ip);
  if (Value(kNetworkSection, "SubnetMask", v) && (v.empty() || IsSubnetMask(v))) s.subnetMask = v;
  address("TFTP", s.tftp);
  address("DNS", s.dns);
  address("Sixth", s.sixth);
  if (Value(kNetworkSection, "DHCP", v)) {
    char* end = nullptr;
    long number = strtol(v.c_str(), &end, 10);
    // The whole value must be a number: "2" turns DHCP on, "1x" keeps the default.
    if (!v.empty() && end != nullptr && *end == 0) s.dhcp = number != 0;
  }
  if (Value(kNetworkSection, "BoardName", v) && IsBoardName(v)) s.boardName = v;
  return s;
}

std::string CNetworkFile::Fault(Call call) const {
  std::string v;
  return Value("Faults", CallName(call), v) ? v : "";
}

bool CNetworkFile::Save(const NetworkSettings& settings) const {
  std::string out;
  bool written = false, inNetwork = false;
  std::string name, k, v;
  for (const std::string& line : lines_) {
    if (SectionName(line, name)) {
      inNetwork = strcasecmp(name.c_str(), kNetworkSection) == 0;
      if (inNetwork) {
        if (written) continue;  // a repeated [Network] header: its keys join the first
        // The record goes where the first [Network] header stood; own keys below it are dropped,
        // foreign ones follow it.
        AppendSection(out, settings);
        written = true;
        continue;
      }
    } else if (inNetwork && KeyValue(line, k, v) && IsOwnKey(k)) {
      continue;
    }
    out += line + "\n";
  }
  if (!written) {
    // Appended, not put in front: keys above the first header must not fall into [Network].
    if (lines_.empty()) out += "; Network settings of the board (libVQSetTCPIP.so)\n";
    else out += "\n";
    AppendSection(out, settings);
  }

  std::string file, folder;
  if (!FilePaths(file, folder) || !MakeFolders(folder)) return false;
  // Same folder, since rename cannot cross file systems. The name is fixed, so two writers at once
  // would share it; the caller's lock prevents that.
  std::string temporary = folder + "/network.ini.tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, out) && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  // The data is synced before the rename, so that after a crash the name does not point to
  // unwritten content.
  ok = ok && rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);  // the rename is done; a folder that cannot be synced changes nothing now
  return true;
}

CNetworkLock::CNetworkLock() {
  std::string file, folder;
  if (!FilePaths(file, folder) || !MakeFolders(folder)) return;
  std::string lockPath = folder + "/network.ini.lock";
  // A separate file, because Save renames a new file over network.ini and a lock on the old one
  // would no longer keep others out. Each open has a lock of its own, so threads exclude one
  // another too.
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd_);
    fd_ = -1;
  }
}

CNetworkLock::~CNetworkLock() {
  // Closing the descriptor releases the lock; the lock file itself stays.
  if (fd_ >= 0) close(fd_);
}

}  // namespace vqsettcpip
