// The interpreter's lines for rem, md, rd, unknown commands, empty lines, missing arguments and
// long lines, byte for byte in the main log and the report.
#include "ServiceTestSupport.h"

namespace {

using vqtest::ScriptTest;

struct LineCase {
  const char* script;
  const char* log;
  const char* report;
};

TEST_F(ScriptTest, EachLineLogsAndReportsItsText) {
  const LineCase cases[] = {
      {"", "", ""},
      {"\n", "empty line!!\n", ""},
      {"   \t \r\n", "empty line!!\n", ""},
      {"\"\n", "empty line!!\n", ""},
      {"REM Hello world\n", "\n*** Hello *** \n", "\n*** Hello *** \n"},
      {"REM \"Hello world\"\n", "\n*** Hello world *** \n", "\n*** Hello world *** \n"},
      {"rem\n", "invalid rem!!\n", ""},
      {"format c:\n", "unknown command!!\n", ""},
      {"exec\n", "exec invalid!!\n", ""},
      {"exec \\Windows\\prog.exe\n", "exec command line invalid!!\n", ""},
      {"copy\n", "copy source invalid!!\n", ""},
      {"copy \\A\\*.txt\n", "copy destination invalid !!\n", ""},
      {"md\n", "md directory invalid!!\n", ""},
      {"rd \"\n", "rd directory invalid!!\n", ""},
      {"del\n", "del pattern invalid!!\n", ""},
      {"save\n", "save parameter invalid!!\n", ""},
      {"set\n", "invalid set!!\n", ""},
      {"set IP\n", "set parameter invalid!!\n", ""},
      {"set Colour\n", "set parameter invalid!!\n", ""},
      {"set Colour blue\n", "unknown set!!\n", ""},
      {"get\n", "invalid get!!\n", ""},
      {"get Colour\n", "unknown get!!\n", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(reporter_->OpenReport("\\Hard Disk\\VQSetup.log"));
    const std::string logBefore = LogText();
    RunScript(c.script);
    EXPECT_EQ(LogText().substr(logBefore.size()), c.log);
    EXPECT_EQ(ReportText(), c.report);
  }
}

TEST_F(ScriptTest, CommandWordsIgnoreLetterCase) {
  RunScript("ReM one\nMD \\New\nRd \\New\n");
  EXPECT_EQ(LogText(), "\n*** one *** \ndirectory \\New created.\ndirectory \\New removed.\n");
  EXPECT_EQ(ReportText(), "\n*** one *** \ndirectory \\New removed.\n");
}

TEST_F(ScriptTest, MakeAndRemoveFolders) {
  MakeDir("Full");
  MakeFile("Full/x.txt");
  RunScript("md \\Made\nmd \\Made\nmd \\Missing\\Sub\nrd \\Full\nrd \\Made\nrd \\Made\n");
  EXPECT_EQ(LogText(),
            "directory \\Made created.\n"
            "directory \\Made failed to create!!\n"
            "directory \\Missing\\Sub failed to create!!\n"
            "directory \\Full failed to remove!!\n"
            "directory \\Made removed.\n"
            "directory \\Made failed to remove!!\n");
  EXPECT_EQ(ReportText(),
            "directory \\Full failed to remove!!\n"
            "directory \\Made removed.\n"
            "directory \\Made failed to remove!!\n");
  EXPECT_TRUE(HostExists("Full/x.txt"));
  EXPECT_FALSE(HostExists("Made"));
}

// A 150-character line runs as its first 99 characters and then its rest; a line of exactly
// 99 characters leaves its line end to be read as an empty line.
TEST_F(ScriptTest, LongLinesRunInPieces) {
  const std::string first = "rem " + std::string(95, 'a');   // 99 characters
  const std::string rest = "rem " + std::string(47, 'b');    // 51 characters
  const std::string exact = "rem " + std::string(95, 'c');   // 99 characters
  RunScript(first + rest + "\n" + exact + "\n" + "rem end\n");
  const std::string a = "\n*** " + std::string(95, 'a') + " *** \n";
  const std::string b = "\n*** " + std::string(47, 'b') + " *** \n";
  const std::string c = "\n*** " + std::string(95, 'c') + " *** \n";
  EXPECT_EQ(LogText(), a + b + c + "empty line!!\n" + "\n*** end *** \n");
  EXPECT_EQ(ReportText(), a + b + c + "\n*** end *** \n");
}

// The script always runs to its end, whatever fails on the way.
TEST_F(ScriptTest, FailuresNeverStopTheScript) {
  RunScript("bogus\nmd \\No\\Such\nrem last");
  EXPECT_EQ(LogText(), "unknown command!!\ndirectory \\No\\Such failed to create!!\n\n*** last *** \n");
}

}  // namespace
