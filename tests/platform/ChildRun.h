// Runs the fault tests' helper program VQFaultChild and collects what it prints.
#pragma once

#include <string>
#include <vector>

#include "vqkit/Child.h"
#include "vqkit/Files.h"

namespace vqtest {

struct ChildResult {
  int status = -1;     // as waitpid gives it; -1 when the program did not start
  std::string output;  // standard output and standard error together
};

// Runs VQ_TEST_BIN_DIR/VQFaultChild with args and this process's environment plus extraEnv
// ("NAME=value" entries that win over the inherited ones).
inline ChildResult RunFaultChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  vqkit::RunResult run = vqkit::RunProgramMerged(vqkit::TestBin("VQFaultChild"), args, extraEnv, 120000);
  return ChildResult{run.status, run.output};
}

}  // namespace vqtest
