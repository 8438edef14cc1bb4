// Shared fixtures of the device service tests: a fresh device root with a pen drive folder, a
// main log without prefix or banner (so its file holds exactly the message lines), a reporter
// with the report file open, the network settings record and the interpreter.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../platform/PlatformTestSupport.h"
#include "CLog.h"
#include "CNetworkSettings.h"
#include "CReporter.h"
#include "CSetupScript.h"
#include "vq/devpath.h"

namespace vqtest {

class ServiceTest : public DeviceRootTest {
 protected:
  static constexpr const char* kReport = "Hard Disk/VQSetup.log";

  void SetUp() override {
    DeviceRootTest::SetUp();
    MakeDir("Hard Disk");
    // Mode 0: no prefix; an empty banner: no START line. The size limit keeps it from rotating.
    log_ = std::make_unique<CLog>("\\VQLog", "", 0, 100000000, 5, false, true);
    reporter_ = std::make_unique<CReporter>(*log_);
    ASSERT_TRUE(reporter_->OpenReport("\\Hard Disk\\VQSetup.log"));
  }
  void TearDown() override {
    reporter_.reset();
    log_.reset();
    DeviceRootTest::TearDown();
  }

  // The main log's lines so far (every line is flushed as it is written).
  std::string LogText() const { return ReadHost("VQLog.L00"); }
  std::string ReportText() const { return ReadHost(kReport); }

  std::unique_ptr<CLog> log_;
  std::unique_ptr<CReporter> reporter_;
};

// Adds the record and the interpreter; the record is loaded from the settings library.
class ScriptTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    script_ = std::make_unique<CSetupScript>(*reporter_, settings_);
  }
  void TearDown() override {
    script_.reset();
    settings_.Release();
    ServiceTest::TearDown();
  }
  // Writes the script to the pen drive and runs it to its end.
  void RunScript(const std::string& text) {
    {
      std::ofstream out(Host("Hard Disk/VQSetup.scp"), std::ios::binary);
      out << text;
    }
    FILE* stream = VQOpenStream("\\Hard Disk\\VQSetup.scp", "r");
    ASSERT_NE(stream, nullptr);
    script_->Run(stream);
    fclose(stream);
  }

  CNetworkSettings settings_;
  std::unique_ptr<CSetupScript> script_;
};

}  // namespace vqtest
