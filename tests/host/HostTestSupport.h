// Fixtures of the host tests: a fresh device root (also VQ_ROOT of the test itself, so that
// the test calls the services interface like any other process on the board), the service
// host started on it, and small file helpers.
//
//   CHostTest (a gtest fixture): root_, WriteRegistry(text), StartHost(), host_.Stop().
//   The host runs as "vqhost --root <root> --ready-file ... --quiet" and is stopped (SIGTERM,
//   then SIGKILL after a bound) at the end of each test whatever happened.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <windows.h>

#include "../platform/PlatformTestSupport.h"

#include "e2e_support.h"
#include "vqkit/Child.h"
#include "vqkit/Files.h"
#include "vqkit/TempDir.h"
#include "vqkit/Wait.h"

namespace hosttest {

// The kit's programs of the build (Bin: products and stand-ins, TestBin: the tests' helper
// programs), bounded waits and children.
using vqkit::Bin;
using vqkit::CChild;
using vqkit::ProcessAlive;
using vqkit::TestBin;
using vqkit::WaitFor;

inline std::string ReadText(const std::string& path) { return vqkit::ReadFile(path); }

class CHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path();
    setenv("VQ_BIN", VQ_BIN_DIR, 1);
    mkdir(Path("VQBoard").c_str(), 0755);
  }
  void TearDown() override { host_.Stop(); }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void WriteRegistry(const std::string& text) { ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/services.ini"), text)); }
  std::string HostLog() const { return ReadText(Path("VQBoard/host.log")); }
  // Starts vqhost on the root and waits until it has loaded its start-up services.
  void StartHost() {
    std::string ready = Path("host.ready");
    unlink(ready.c_str());
    ASSERT_TRUE(host_.Start({Bin("vqhost"), "--root", root_, "--ready-file", ready, "--quiet"}));
    ASSERT_TRUE(WaitFor([&] { return vqkit::Exists(ready) || !ProcessAlive(host_.Pid()); }, 20000));
    ASSERT_TRUE(vqkit::Exists(ready)) << "vqhost did not get ready\n" << HostLog();
  }
  // Runs "vqhost <args>" on the root.
  e2e::RunResult Vqhost(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--root", root_};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::RunProgram(Bin("vqhost"), all);
  }

  vqkit::CDeviceRoot dir_;  // also VQ_ROOT of the test itself
  std::string root_;
  CChild host_;
};

}  // namespace hosttest
