// Shared fixture of the network settings tests: a fresh device root, the caller's record of
// six 260-character strings, and readers of network.ini.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "../platform/PlatformTestSupport.h"
#include "VQSetTCPIP.h"

namespace vqtest {

// A string as the device service makes it: SysAllocStringLen for 260 characters, no content.
inline BSTR EmptyBuffer() { return SysAllocStringLen(nullptr, 260); }

inline BSTR MakeBstr(const std::string& text) {
  std::u16string wide = W(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Owns one BSTR for a test.
struct Bstr {
  explicit Bstr(BSTR value) : value(value) {}
  explicit Bstr(const std::string& text) : value(MakeBstr(text)) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR value;
};

// The record the device service loads before a script.
struct Record {
  Record() : ip(EmptyBuffer()), mask(EmptyBuffer()), tftp(EmptyBuffer()), dns(EmptyBuffer()),
             sixth(EmptyBuffer()), name(EmptyBuffer()) {}
  bool GetAll() {
    return GetIPConfig(&ip.value, &mask.value, &tftp.value, &dhcp, &dns.value, &sixth.value) != 0 &&
           GetBoardName(&name.value) > 0;
  }
  Bstr ip, mask, tftp, dns, sixth, name;
  int16_t dhcp = 0;
};

inline int32_t SetIp(const std::string& ip, const std::string& mask, const std::string& tftp, int32_t dhcp,
                     const std::string& dns) {
  Bstr a(ip), b(mask), c(tftp), d(dns);
  return SetIPConfig(a.value, b.value, c.value, dhcp, d.value);
}

inline int32_t SetName(const std::string& name) {
  Bstr a(name);
  return SetBoardName(a.value);
}

class NetworkTest : public DeviceRootTest {
 protected:
  static constexpr const char* kFile = "VQBoard/network.ini";
  void WriteNetworkIni(const std::string& content) {
    if (!HostExists("VQBoard")) MakeDir("VQBoard");
    MakeFile(kFile, content);
  }
};

}  // namespace vqtest
