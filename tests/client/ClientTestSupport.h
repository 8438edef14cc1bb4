// What the client library's tests share: a vqserver process started on a loopback address of
// its own and stopped whatever happens, owned OLE strings, and a clock.
//
// Loopback addresses of these tests (each test its own, as ctest runs them side by side):
//   client_roundtrip_test 127.0.0.10-19, client_failures_test 127.0.0.20-39,
//   server_process_test 127.0.0.40-49.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VQClient.h"

namespace test {

inline std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  std::string base = t != nullptr && *t != 0 ? t : "/tmp";
  std::string pattern = base + "/vqclient-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  const char* made = mkdtemp(buffer.data());
  return made != nullptr ? std::string(made) : base;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string SampleStation() {
  return std::string(VQ_SOURCE_DIR) + "/sim/server/stations/sample.station";
}

// A vqserver process. Start waits until it listens; the destructor stops it (SIGTERM, then
// SIGKILL after 5 s) if the test has not.
class CServerProcess {
 public:
  CServerProcess() : dir_(TempDir()) {}
  ~CServerProcess() { Stop(); }

  // address: the loopback address to listen on; args: further options. False when the
  // server did not come up within 10 s (its exit status, if it ended, is in ExitStatus()).
  bool Start(const std::string& address, const std::vector<std::string>& args) {
    address_ = address;
    std::string ready = dir_ + "/ready";
    std::remove(ready.c_str());
    std::vector<std::string> argv = {std::string(VQ_BIN_DIR) + "/vqserver", "--listen", address,
                                     "--ready-file", ready};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string errPath = dir_ + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (devnull >= 0) dup2(devnull, 1);
      if (err >= 0) dup2(err, 2);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (access(ready.c_str(), F_OK) == 0) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // SIGTERM and wait; returns the exit status (-1 if it was not running).
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus_;
  }

  int ExitStatus() const { return exitStatus_; }
  const std::string& Dir() const { return dir_; }
  std::string Stderr() const { return ReadFile(dir_ + "/stderr"); }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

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
