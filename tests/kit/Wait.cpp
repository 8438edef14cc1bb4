/*
 * Polls for a condition up to a time limit, with pauses that double from 1 ms to 20 ms.
 */
#include "vqkit/Wait.h"

#include <chrono>
#include <thread>

#include "vqkit/Files.h"

namespace vqkit {

bool WaitFor(const std::function<bool()>& check, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (check()) return true;
    auto now = std::chrono::steady_clock::now();
    // One last check at the deadline catches a condition met during the final pause.
    if (now >= deadline) return check();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

bool WaitForFile(const std::string& path, int ms, const std::function<bool()>& stillRunning) {
  bool found = WaitFor([&] { return Exists(path) || (stillRunning && !stillRunning()); }, ms);
  // The wait also ends when the writer stops running, so the file itself decides.
  return found && Exists(path);
}

bool WaitGone(const std::string& path, int ms) {
  return WaitFor([&] { return !Exists(path); }, ms);
}

}  // namespace vqkit
