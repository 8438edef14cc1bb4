// Small helpers of the device-service tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace vqlogtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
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
