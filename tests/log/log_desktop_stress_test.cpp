// Stress in the desktop form: plain generations X.L99 (oldest) ... X.L01, then X.L00.
#include "LogStress.h"

namespace {

// Runs the shared multi-threaded logging stress, then hands CheckStress the surviving generations,
// oldest first and the current file last.
class DesktopStress : public logtest::LogTest {
 protected:
  DesktopStress() { drive_ = false; }
};

TEST_F(DesktopStress, EightThreadsThroughRotationsLoseNoLine) {
  double seconds = logtest::RunStress();
  std::printf("desktop stress: %d lines in %.2f s\n", logtest::kStressThreads * logtest::kStressLines,
              seconds);
  // A file in the last slot means older generations may already have fallen off the end, taking
  // their lines with them.
  EXPECT_FALSE(Exists("X.L99")) << "too few generations for the test";
  std::vector<std::string> generations;
  // Higher numbers are older, so counting down keeps the order of writing; unused numbers are
  // skipped.
  for (int n = logtest::kStressGenerations; n >= 1; --n) {
    char name[16];
    std::snprintf(name, sizeof name, "X.L%02d", n);
    if (Exists(name)) generations.push_back(Read(name));
  }
  // Guards against a run that passes while hardly rotating.
  EXPECT_GT(generations.size(), 20u);
  generations.push_back(Read("X.L00"));
  logtest::CheckStress(generations);
}

}  // namespace
