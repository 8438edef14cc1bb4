// Fixtures of the host tests: a fresh device root (also VQ_ROOT of the test itself, so that
// the test calls the services interface like any other process on the board), the service
// host started on it, and small file helpers.
//
//   CHostTest (a gtest fixture): root_, WriteRegistry(text), StartHost(), host_.Stop().
//   The host runs as "vqhost --root <root> --ready-file ... --quiet" and is stopped (SIGTERM,
//   then SIGKILL after a bound) at the end of each test whatever happened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <windows.h>

#include "../platform/PlatformTestSupport.h"

#include "e2e_support.h"

extern char** environ;

namespace hosttest {

// A program of the build: the products and stand-ins (Bin), the tests' helper programs (TestBin).
inline std::string Bin(const std::string& name) { return std::string(VQ_BIN_DIR) + "/" + name; }
inline std::string TestBin(const std::string& name) { return std::string(VQ_TEST_BIN_DIR) + "/" + name; }

// Polls until check() holds or ms pass; the last result of check().
inline bool WaitFor(const std::function<bool()>& check, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return check();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline bool ProcessAlive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// A program started without a shell and stopped at destruction.
class CChild {
 public:
  CChild() = default;
  ~CChild() { Stop(); }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  // output: a file that receives the program's standard output and error ("" keeps the test's).
  bool Start(const std::vector<std::string>& args, const std::string& output = "") {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!output.empty()) {
      posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    int err = posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) pid_ = -1;
    status_ = -1;
    return err == 0;
  }
  pid_t Pid() const { return pid_; }
  // Sends sig; true once the child has ended within ms (its wait status in Status()).
  bool Signal(int sig, int ms) {
    if (pid_ <= 0) return true;
    kill(pid_, sig);
    return WaitEnd(ms);
  }
  bool WaitEnd(int ms) {
    if (pid_ <= 0) return true;
    bool ended = WaitFor([this] {
      int status = 0;
      pid_t got = waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        status_ = status;
        return true;
      }
      return false;
    }, ms);
    if (ended) pid_ = -1;
    return ended;
  }
  // SIGTERM, then SIGKILL after 15 s.
  void Stop() {
    if (pid_ <= 0) return;
    if (!Signal(SIGTERM, 15000)) Signal(SIGKILL, 5000);
  }
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

inline std::string ReadText(const std::string& path) { return e2e::ReadFile(path); }

class CHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path();
    setenv("VQ_ROOT", root_.c_str(), 1);
    setenv("VQ_BIN", VQ_BIN_DIR, 1);
    mkdir(Path("VQBoard").c_str(), 0755);
  }
  void TearDown() override {
    host_.Stop();
    unsetenv("VQ_ROOT");
  }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void WriteRegistry(const std::string& text) { ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/services.ini"), text)); }
  std::string HostLog() const { return ReadText(Path("VQBoard/host.log")); }
  // Starts vqhost on the root and waits until it has loaded its start-up services.
  void StartHost() {
    std::string ready = Path("host.ready");
    unlink(ready.c_str());
    ASSERT_TRUE(host_.Start({Bin("vqhost"), "--root", root_, "--ready-file", ready, "--quiet"}));
    ASSERT_TRUE(WaitFor([&] { return access(ready.c_str(), F_OK) == 0 || !ProcessAlive(host_.Pid()); }, 20000));
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "vqhost did not get ready\n" << HostLog();
  }
  // Runs "vqhost <args>" on the root.
  e2e::RunResult Vqhost(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--root", root_};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::RunProgram(Bin("vqhost"), all);
  }

  e2e::CTempDir dir_;
  std::string root_;
  CChild host_;
};

}  // namespace hosttest
