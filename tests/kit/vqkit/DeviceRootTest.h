// A gtest fixture whose every test runs on a fresh device root: root_ is VQ_ROOT of the test
// process from SetUp to TearDown, then the old VQ_ROOT comes back and the folder goes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vqkit/TempDir.h"

namespace vqkit {

class CDeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<CDeviceRoot>();
    root_ = device_->Path();
    ASSERT_FALSE(root_.empty()) << "no temporary folder for the device root";
  }
  void TearDown() override { device_.reset(); }
  // Host path of a name relative to the root ("Windows/x").
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  std::string root_;

 private:
  std::unique_ptr<CDeviceRoot> device_;
};

}  // namespace vqkit
