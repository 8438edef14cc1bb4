// The platform tests' child program (VQTestChild.cpp) and the real clock, for the tests that
// start the child.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <windows.h>

#include "PlatformTestSupport.h"

namespace vqtest {

// The child's host path in the build's program folder.
inline const std::string kChild = std::string(VQ_TEST_BIN_DIR) + "/VQTestChild";

// Real time in milliseconds, whatever the platform clock is driven to.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts the child by its host path with the arguments; false when CreateProcessW fails.
inline bool StartChildProcess(const std::string& arguments, PROCESS_INFORMATION& pi) {
  std::u16string application = W(kChild);
  std::u16string line = W(arguments);
  STARTUPINFOW si{68};
  pi = PROCESS_INFORMATION{};
  return CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) !=
         FALSE;
}

}  // namespace vqtest
