// Stress in the device form: archives XL99.zip (oldest) ... XL01.zip, then X.L00. Every
// rotation starts an archiving thread, so the rotations race the archivers of the ones before.
#include "LogStress.h"
#include "LogZipSupport.h"

namespace {

class DeviceStress : public logtest::LogTest {
 protected:
  DeviceStress() { drive_ = false; }
};

TEST_F(DeviceStress, EightThreadsThroughRotationsLoseNoLine) {
  InstallZip();
  double seconds = logtest::RunStress();
  std::printf("device stress: %d lines in %.2f s\n", logtest::kStressThreads * logtest::kStressLines,
              seconds);
  EXPECT_FALSE(Exists("XL99.zip")) << "too few generations for the test";
  EXPECT_FALSE(Exists("X.L01")) << "the last archiver did not finish";
  std::vector<std::string> generations;
  int archives = 0;
  for (int n = logtest::kStressGenerations; n >= 1; --n) {
    char name[16];
    std::snprintf(name, sizeof name, "XL%02d.zip", n);
    if (!Exists(name)) continue;
    ++archives;
    bool ok = false;
    std::vector<logtest::ZipEntry> entries = logtest::ReadZip(Host(name), &ok);
    EXPECT_TRUE(ok) << name;
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].name, "X.L01");
    generations.push_back(entries[0].content);
  }
  EXPECT_GT(archives, 20);
  generations.push_back(Read("X.L00"));
  logtest::CheckStress(generations);
}

}  // namespace
