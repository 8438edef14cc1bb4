// What the client library's tests share: a vqserver process started on a free loopback
// address of its own and stopped whatever happens (the kit's server stand-in), owned OLE
// strings, and a clock.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VQClient.h"
#include "vqkit/Files.h"
#include "vqkit/Loopback.h"
#include "vqkit/Server.h"

namespace test {

using vqkit::ReadFile;
using vqkit::WriteFile;

inline std::string SampleStation() { return vqkit::Source("sim/server/stations/sample.station"); }

// A vqserver process: Start(args) waits until it listens on a free loopback address
// (Address()); the destructor stops it (SIGTERM, then SIGKILL after 5 s) if the test has not.
using CServerProcess = vqkit::CServerStandIn;

// An owned BSTR (null stays null).
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(const char16_t* text)
      : s_(text ? SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)))
                : nullptr) {}
  ~CBstr() { SysFreeString(s_); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  BSTR get() const { return s_; }
  // For an output: frees what it held, then lends its address.
  BSTR* out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  bool isNull() const { return s_ == nullptr; }
  std::u16string text() const { return s_ ? std::u16string(s_, SysStringLen(s_)) : u"<null>"; }

 private:
  BSTR s_ = nullptr;
};

inline std::string Narrow(const std::u16string& s) {
  std::string n;
  for (char16_t c : s) n.push_back(static_cast<char>(c));
  return n;
}

inline std::string ResultText(int32_t code) {
  CBstr t;
  if (ResultString(code, t.out()) != VQ_OK) return "(no text)";
  return Narrow(t.text());
}

inline int32_t Logon(const std::string& address, int32_t timeoutMs = 5000) {
  std::u16string wide(address.begin(), address.end());
  CBstr server(wide.c_str());
  return ClientLogonEx(110, 5, server.get(), 5123, 5124, timeoutMs, 0, 0, 1024);
}

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace test
