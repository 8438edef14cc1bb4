// Small helpers of the device-service tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "e2e_support.h"

namespace vqlogtest {

// Whole-file reading and writing as every end-to-end test does it.
using e2e::ReadFile;
using e2e::WriteFile;

inline size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The service's settings file "\NDFlash\VQForecourt\VQLog.ini" under root.
inline void WriteSettings(const std::string& root, const std::string& text) {
  std::filesystem::create_directories(root + "/NDFlash/VQForecourt");
  WriteFile(root + "/NDFlash/VQForecourt/VQLog.ini", text);
}

// Polls (real time) until check() holds or ms pass.
inline bool WaitFor(const std::function<bool()>& check, int ms = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return check();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vqlogtest
