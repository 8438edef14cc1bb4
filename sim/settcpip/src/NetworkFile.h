// The settings file \VQBoard\network.ini under the device root: its [Network] section holds
// the record, [Faults] the test faults; other sections and comments are kept as they are.
// A missing file reads as the defaults. Saving replaces the file whole or not at all
// (temporary file, fsync, rename, fsync of the folder), under a lock file so that writers in
// several threads or processes never lose one another's change.
#pragma once

#include <string>
#include <vector>

#include "FaultPlan.h"

namespace vqsettcpip {

struct NetworkSettings {
  std::string ip = "192.168.0.100";
  std::string subnetMask = "255.255.255.0";
  std::string tftp;
  bool dhcp = false;
  std::string dns;
  std::string sixth;
  std::string boardName = "VQBoard";
};

class CNetworkFile {
 public:
  // Reads the file. False when it exists but cannot be read, or is larger than 1 MiB.
  bool Load();
  // The record: each key missing from the file, or holding a value that would be refused on
  // saving, reads as its default.
  NetworkSettings Settings() const;
  // The [Faults] setting of a function, or "".
  std::string Fault(Call call) const;
  // Writes the record into [Network] (keys of our own replaced, others kept) and every other
  // line as it was. False, with the old file intact, when any step fails.
  bool Save(const NetworkSettings& settings) const;

 private:
  bool Value(const char* section, const char* key, std::string& value) const;

  std::vector<std::string> lines_;
};

// Holds the writers' lock file beside network.ini while it lives. Locked() is false when the
// lock could not be had; the caller then writes nothing.
class CNetworkLock {
 public:
  CNetworkLock();
  ~CNetworkLock();
  CNetworkLock(const CNetworkLock&) = delete;
  CNetworkLock& operator=(const CNetworkLock&) = delete;
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vqsettcpip
