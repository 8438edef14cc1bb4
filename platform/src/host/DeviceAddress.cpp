// Device names and the socket address of each device under the device root.
#include <cerrno>

#include "channel/LocalChannel.h"
#include "host/DeviceProtocol.h"
#include "sys/StateFolder.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace vq::device {

namespace {

// Turns a five-character device name into a four-character key, and that key into the socket
// address under the device root. Both ParseDeviceName overloads share one template, so wide and
// narrow names obey the same rules. An address that ResolveAddress fills goes back through
// ReleaseAddress once the caller has finished with it.
bool IsLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <class Char>
bool Parse(const Char* name, std::string* key) {
  if (name == nullptr) return false;
  // Stops at the first terminator, so name[5] is read only when five characters precede it; "VQ"
  // fails at index 2.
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
      // Folding to upper case makes "vqf1:" and "VQF1:" give the same key, VQF1.
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      key->push_back(static_cast<char>(c));
    }
  }
  return true;
}

}  // namespace

bool ParseDeviceName(const char16_t* name, std::string* key) { return Parse(name, key); }
bool ParseDeviceName(const char* name, std::string* key) { return Parse(name, key); }

bool ResolveAddress(const std::string& key, bool createFolder, Address* address) {
  const channel::Calls& calls = channel::PlatformCalls();
  std::string root = VQDeviceRoot();
  if (createFolder && !channel::MakeStateFolder(calls, root, "dev")) {
    SetErrorFromErrno(errno);
    return false;
  }
  if (!channel::ResolveLocalAddress(calls, StateFolder(root) + "/dev", key, address)) {
    SetErrorFromErrnoForPath(errno, address->folder.c_str());
    return false;
  }
  return true;
}

void ReleaseAddress(Address* address) { channel::ReleaseLocalAddress(channel::PlatformCalls(), address); }

}  // namespace vq::device
