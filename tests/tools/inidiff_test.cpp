// VQIniDiff OLD NEW: matching files (the date line, letter case of names, blanks and quotes
// around values, remark lines and what lies after a repeated key do not count), each kind of
// difference in its own line under its section, and files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"

namespace {

e2e::RunResult Diff(const std::string& oldFile, const std::string& newFile) {
  return e2e::RunProgram(std::string(VQ_BIN_DIR) + "/VQIniDiff", {oldFile, newFile});
}

const char kOld[] =
    "\r\n[Application]\r\nName=VQ2Serial service configuration\r\nDateGenerated=1/2/2026 10:00\r\n"
    "\r\n[Port01]\r\nNumber=1\r\nName=COM1\r\nFirmwareVersion=FW 3.1.7\r\nKeyA=0x1\r\n"
    "\r\n[Grade02]\r\nNumber=2\r\nPrice01=1.5\r\nPrice03=1.399\r\n"
    "\r\n[Tank05]\r\nNumber=5\r\n";

TEST(IniDiff, FilesThatReadTheSameMatch) {
  e2e::CTempDir dir;
  ASSERT_TRUE(e2e::WriteFile(dir.Path("old.ini"), kOld));
  // Read back, this is kOld: another date, other letter case, blanks, quotes, a remark, a key
  // repeated (the first one counts) and no [Tank05] line end trouble.
  ASSERT_TRUE(e2e::WriteFile(
      dir.Path("new.ini"),
      "\r\n[APPLICATION]\r\nname = VQ2Serial service configuration  \r\n"
      "DateGenerated=3/4/2027 11:00\r\n"
      "\r\n  [port01] remark\r\nnumber=1\r\nName=\"COM1\"\r\nA remark line\r\n"
      "FirmwareVersion=FW 3.1.7\r\nKeyA=0x1\r\nKeyA=0x2\r\n"
      "\r\n[Grade02]\r\nNumber=2\r\n\r\nPrice01=1.5\r\nPrice03=1.399\r\n"
      "\r\n[Tank05]\r\nNumber=5"));
  e2e::RunResult run = Diff(dir.Path("old.ini"), dir.Path("new.ini"));
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(Diff(dir.Path("old.ini"), dir.Path("old.ini")).exitCode, 0);
}

TEST(IniDiff, EveryDifferenceUnderItsSection) {
  e2e::CTempDir dir;
  ASSERT_TRUE(e2e::WriteFile(dir.Path("old.ini"), kOld));
  ASSERT_TRUE(e2e::WriteFile(
      dir.Path("new.ini"),
      "\r\n[Application]\r\nName=VQ2Serial service configuration\r\nDateGenerated=x\r\n"
      "\r\n[Port01]\r\nNumber=1\r\nName=COM1\r\nFirmwareVersion=\r\nKeyA=0x1\r\n"
      "\r\n[Grade02]\r\nNumber=2\r\nPrice01=1.5\r\nPrice02=1.45\r\n"
      "\r\n[Pump01]\r\nNumber=1\r\n"
      "\r\n[Port01]\r\nFirmwareVersion=FW 4\r\n"));
  e2e::RunResult run = Diff(dir.Path("old.ini"), dir.Path("new.ini"));
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.output,
            "[Port01]\n"
            "! sections of this name: 1 in OLD, 2 in NEW (the import reads the first only)\n"
            "~ FirmwareVersion: FW 3.1.7 -> \n"
            "[Grade02]\n"
            "- Price03=1.399\n"
            "+ Price02=1.45\n"
            "[Tank05] (only in OLD)\n"
            "- Number=5\n"
            "[Pump01] (only in NEW)\n"
            "+ Number=1\n");
}

TEST(IniDiff, AFileThatCannotBeReadGivesTwo) {
  e2e::CTempDir dir;
  ASSERT_TRUE(e2e::WriteFile(dir.Path("old.ini"), kOld));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("folder")));
  struct Case {
    std::string oldFile, newFile, error;
  };
  const Case cases[] = {
      {dir.Path("old.ini"), dir.Path("missing.ini"),
       "VQIniDiff: cannot read the file " + dir.Path("missing.ini") +
           " - The system cannot find the file specified. (error 2)\n"},
      {dir.Path("folder"), dir.Path("old.ini"),
       "VQIniDiff: cannot read the file " + dir.Path("folder") +
           " - It is a folder, not a file.\n"},
  };
  for (const Case& c : cases) {
    e2e::RunResult run = Diff(c.oldFile, c.newFile);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.error);
  }
  EXPECT_FALSE(e2e::Exists(dir.Path("missing.ini")));
  e2e::RunResult usage = e2e::RunProgram(std::string(VQ_BIN_DIR) + "/VQIniDiff", {"one"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_TRUE(usage.errors.starts_with("VQIniDiff OLD NEW: ")) << usage.errors;
}

}  // namespace
