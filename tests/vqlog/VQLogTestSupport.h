// Small helpers of the device-service tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "vqkit/Wait.h"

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

// Looks (real time) until check() holds or ms pass: the kit's wait, with a longer bound.
inline bool WaitFor(const std::function<bool()>& check, int ms = 15000) { return vqkit::WaitFor(check, ms); }

}  // namespace vqlogtest
