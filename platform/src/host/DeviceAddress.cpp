// Device names and the socket address of each device under the device root.
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/DeviceProtocol.h"
#include "sys/StateFolder.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace vq::device {

namespace {

bool IsLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <class Char>
bool Parse(const Char* name, std::string* key) {
  if (name == nullptr) return false;
  for (int i = 0; i < 5; ++i) {
    if (name[i] == 0) return false;
  }
  if (name[5] != 0) return false;
  for (int i = 0; i < 3; ++i) {
    if (!IsLetter(static_cast<unsigned>(name[i]))) return false;
  }
  unsigned digit = static_cast<unsigned>(name[3]);
  if (digit < '0' || digit > '9' || name[4] != ':') return false;
  if (key != nullptr) {
    key->clear();
    for (int i = 0; i < 4; ++i) {
      unsigned c = static_cast<unsigned>(name[i]);
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      key->push_back(static_cast<char>(c));
    }
  }
  return true;
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  SetErrorFromErrno(errno);
  return false;
}

}  // namespace

bool ParseDeviceName(const char16_t* name, std::string* key) { return Parse(name, key); }
bool ParseDeviceName(const char* name, std::string* key) { return Parse(name, key); }

bool ResolveAddress(const std::string& key, bool createFolder, Address* address) {
  std::string root = VQDeviceRoot();
  std::string platform = StateFolder(root);
  address->folder = platform + "/dev";
  address->path = address->folder + "/" + key;
  address->folderFd = -1;
  if (createFolder && (!MakeFolder(platform) || !MakeFolder(address->folder))) return false;
  if (address->path.size() < sizeof(sockaddr_un{}.sun_path)) {
    address->bindPath = address->path;
    return true;
  }
  // Too long for a socket address: reach the folder through a descriptor of it.
  address->folderFd = open(address->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (address->folderFd < 0) {
    SetErrorFromErrnoForPath(errno, address->folder.c_str());
    return false;
  }
  address->bindPath = "/proc/self/fd/" + std::to_string(address->folderFd) + "/" + key;
  return true;
}

void ReleaseAddress(Address* address) {
  if (address->folderFd >= 0) close(address->folderFd);
  address->folderFd = -1;
}

}  // namespace vq::device
