// CNetworkSettings: the device's network settings as the setup script sees and changes them,
// loaded from the network settings library (VQSetTCPIP.h) before a script runs and written
// back by its save command. A change stays in this record until it is saved.
//
// Owns: the six OLE Automation strings (IP address, subnet mask, TFTP address, DNS, the sixth
// address the library returns with them, board name), freed by Release or the destructor,
// whatever the library put into the variables. Used on the service thread only.
#pragma once

#include <cstdint>

#include <windows.h>

class CNetworkSettings {
 public:
  // Characters of each text buffer handed to the library.
  static constexpr UINT kTextSize = 260;

  enum Text { kIp, kSubnetMask, kTftp, kDns, kSixth, kBoardName, kTextCount };

  CNetworkSettings() = default;
  CNetworkSettings(const CNetworkSettings&) = delete;
  CNetworkSettings& operator=(const CNetworkSettings&) = delete;
  ~CNetworkSettings();

  // Releases what is held, makes six empty buffers of 260 characters, DHCP = 0, then
  // GetIPConfig and, when that succeeds, GetBoardName. True when both succeed. The buffers are
  // held until Release either way.
  bool Load();
  // Frees the six strings; DHCP = 0.
  void Release();
  // One try at writing the record to the device: SetIPConfig with IP, subnet mask, TFTP
  // address, DHCP and DNS, then, when that succeeds, SetBoardName. True when both succeed.
  bool Store();

  // A text of the record; an empty text when nothing is held.
  const WCHAR* Get(Text which) const;
  // Replaces a text with a copy of value (at most 260 characters). False when no memory.
  bool Set(Text which, const WCHAR* value);

  int16_t dhcp = 0;  // non-zero: DHCP on

 private:
  BSTR texts_[kTextCount] = {};
};
