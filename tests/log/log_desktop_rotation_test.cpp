// Rotation by size into plain numbered generations (desktop form), and moving the log with
// SetPath and SetBaseName.
#include <string>
#include <vector>

#include "LogTestSupport.h"

namespace {

namespace fs = std::filesystem;

class LogRotation : public logtest::LogTest {};

TEST_F(LogRotation, FileOfExactlyTheLimitStays) {
  CLog log("\\X", "", 0, 8, 3, true, true);
  log.Print("abc");
  log.Print("abc");  // 8 bytes: exactly the limit
  EXPECT_FALSE(Exists("X.L01"));
  EXPECT_EQ(Read("X.L00"), "abc\nabc\n");
  log.Print("abc");  // 12 bytes: past the limit; this line stays in the rotated generation
  EXPECT_EQ(Read("X.L01"), "abc\nabc\nabc\n");
  EXPECT_EQ(Read("X.L00"), "");
  log.Print("def");
  log.SetFileOutput(false);
  EXPECT_EQ(Read("X.L00"), "def\n");
  EXPECT_FALSE(Exists("X.L02"));
}

// The size is compared as a 64-bit number: a file of 4 GiB + 10 bytes is past any 32-bit limit.
TEST_F(LogRotation, SizeComparedInSixtyFourBits) {
  {
    std::ofstream make(Host("X.L00"), std::ios::binary);
  }
  fs::resize_file(Host("X.L00"), (uint64_t{1} << 32) + 10);
  CLog log("\\X", "", 0, 2147483647, 3, true, true);
  EXPECT_TRUE(Exists("X.L01"));
  EXPECT_EQ(fs::file_size(Host("X.L01")), (uint64_t{1} << 32) + 10);
  EXPECT_EQ(fs::file_size(Host("X.L00")), 0u);
}

// A limit of 0 rotates after every line; the oldest generation falls off the end.
TEST_F(LogRotation, ZeroLimitKeepsTheLastLinesAsGenerations) {
  struct Case {
    int16_t generations;
    std::vector<std::string> expected;  // contents of .L01, .L02, ...
  } cases[] = {
      {1, {"3\n"}},
      {3, {"3\n", "2\n", "1\n"}},
      {5, {"3\n", "2\n", "1\n", "17/12/2019 10:52:07 ***START <B>\n"}},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    for (const std::string& name : Files()) fs::remove(Host(name), ignored);
    {
      CLog log("\\X", "B", 0, 0, c.generations, true, true);
      log.Print("1");
      log.Print("2");
      log.Print("3");
    }
    for (size_t n = 1; n <= c.expected.size(); ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "X.L%02zu", n);
      EXPECT_EQ(Read(name), c.expected[n - 1]) << name << " of " << c.generations;
    }
    std::vector<std::string> files = Files();
    EXPECT_EQ(files.size(), c.expected.size() + 1) << c.generations << " generations";
    // The STOP line begins a new current file and is not rotated away.
    EXPECT_EQ(Read("X.L00"), "17/12/2019 10:52:07 ****STOP <B>\n");
  }
}

// Without generations the full file is dropped and the log begins afresh.
TEST_F(LogRotation, NoGenerationsDropsTheFullFile) {
  CLog log("\\X", "", 0, 5, 0, true, true);
  log.Print("123456");
  EXPECT_EQ(Read("X.L00"), "");
  log.Print("ab");
  log.SetFileOutput(false);
  EXPECT_EQ(Read("X.L00"), "ab\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"X.L00"});
}

// Generations left by an earlier run move up; a gap in them is closed by later rotations.
TEST_F(LogRotation, EarlierGenerationsMoveUp) {
  MakeFile("X.L01", "old one\n");
  MakeFile("X.L03", "old three\n");
  {
    CLog log("\\X", "", 0, 3, 3, true, false);
    log.Print("new");
  }
  EXPECT_EQ(Read("X.L01"), "new\n");
  EXPECT_EQ(Read("X.L02"), "old one\n");
  EXPECT_FALSE(Exists("X.L03"));  // the former gap at .L02 moved up over it
  EXPECT_EQ(Read("X.L00"), "17/12/2019 10:52:07 ****STOP <>\n");
}

// SetPath into another directory drops the log kept so far in the old place (older generations
// there stay); the same directory in other letter case gets a STOP and a START line in the same
// file, and the new limits apply at once.
TEST_F(LogRotation, SetPathBothWays) {
  MakeDir("NDFlash/LOG");
  MakeFile("VQLog.L01", "older generation\n");
  CLog log("\\VQLog", "Example banner", 1, 1024000, 5, true, true);
  log.Print("before the move");
  log.SetPath(CStr("\\NDFlash\\LOG"), 1450000, 10);

  EXPECT_FALSE(Exists("VQLog.L00"));
  EXPECT_EQ(Read("VQLog.L01"), "older generation\n");
  EXPECT_EQ(CStr(log.BaseName()).CompareNarrow("\\NDFlash\\LOG\\VQLog"), 0);
  EXPECT_EQ(CStr(log.CurrentFileName()).CompareNarrow("\\NDFlash\\LOG\\VQLog.L00"), 0);
  EXPECT_EQ(Read("NDFlash/LOG/VQLog.L00"), "17/12/2019 10:52:07 ***START <Example banner>\n");

  VQAdvanceClock(1000);
  log.Print("in the new place");
  VQAdvanceClock(1000);
  const std::string four =
      "17/12/2019 10:52:07 ***START <Example banner>\n"
      "  1000ms in the new place\n"
      "17/12/2019 10:52:09 ****STOP <Example banner>\n"
      "17/12/2019 10:52:09 ***START <Example banner>\n";
  // Same directory, other letter case; a limit of 100 bytes rotates the four lines at once.
  log.SetPath(CStr("\\ndflash\\log"), 100, 2);
  EXPECT_EQ(Read("NDFlash/LOG/VQLog.L01"), four);
  EXPECT_FALSE(Exists("NDFlash/LOG/VQLog.L00"));
  EXPECT_EQ(Files("NDFlash"), std::vector<std::string>{});
  EXPECT_EQ(Files("NDFlash/LOG"), std::vector<std::string>{"VQLog.L01"});

  log.SetPath(CStr("\\NDFLASH\\Log"), 1000, 2);
  EXPECT_EQ(Read("NDFlash/LOG/VQLog.L00"),
            "17/12/2019 10:52:09 ****STOP <Example banner>\n"
            "17/12/2019 10:52:09 ***START <Example banner>\n");
  EXPECT_EQ(Files("NDFlash/LOG"), (std::vector<std::string>{"VQLog.L00", "VQLog.L01"}));
}

// With file output off, SetPath moves the log without writing a START line.
TEST_F(LogRotation, SetPathWithFileOutputOff) {
  MakeDir("Dir");
  CLog log("\\X", "B", 0, 1024000, 5, true, true);
  log.Stop();
  log.SetPath(CStr("\\Dir"), 1024000, 5);
  EXPECT_FALSE(Exists("X.L00"));
  EXPECT_FALSE(Exists("Dir/X.L00"));
  log.SetFileOutput(true);
  log.Print("on again");
  log.SetFileOutput(false);
  EXPECT_EQ(Read("Dir/X.L00"), "on again\n");
}

TEST_F(LogRotation, SetBaseNameStartsTheNewFile) {
  CLog log("\\X", "B", 0, 10, 3, true, true);
  log.SetBaseName("\\Y");
  // The new file's START line is past the limit of 10 bytes and is rotated at once.
  EXPECT_EQ(Read("Y.L01"), "17/12/2019 10:52:07 ***START <B>\n");
  EXPECT_EQ(Read("X.L01"), "17/12/2019 10:52:07 ***START <B>\n");
  log.Print("y");
  log.Stop();
  EXPECT_EQ(Read("Y.L00"), "y\n17/12/2019 10:52:07 ****STOP <B>\n");
  EXPECT_EQ(Read("X.L00"), "");
}

}  // namespace
