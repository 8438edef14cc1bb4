// exec runs a program and waits for its end, whatever its exit code.
#include "ServiceTestSupport.h"

namespace {

class ExecScriptTest : public vqtest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Bare program names are looked for in \Windows, then in the build's program folder.
    setenv("VQ_BIN", VQ_TEST_BIN_DIR, 1);
  }
  void TearDown() override {
    unsetenv("VQ_BIN");
    unsetenv("VQ_CHILD_REPORT");
    ScriptTest::TearDown();
  }
};

TEST_F(ExecScriptTest, ARealProgramIsFollowedToItsEndWhateverItsCode) {
  setenv("VQ_CHILD_REPORT", Host("child.txt").c_str(), 1);
  // Exit code 7 after 700 ms: the interpreter looks again every 500 ms until it has ended.
  RunScript("exec VQTestChild \"7 700 two words\"\n");
  const char* line = "VQTestChild 7 700 two words - successful.\n";
  EXPECT_EQ(LogText(), line);
  EXPECT_EQ(ReportText(), line);
  // The command line reached the program split by the platform's rules.
  EXPECT_EQ(ReadHost("child.txt").substr(0, 18), "7\n700\ntwo\nwords\nfd");
}

TEST_F(ExecScriptTest, AProgramThatCannotStartFails) {
  RunScript("exec \\Windows\\NoSuchProgram.exe now\nexec \\Hard Disk\\setup.exe\n");
  const char* report = "\\Windows\\NoSuchProgram.exe now - failed!!\n\\Hard Disk\\setup.exe - failed!!\n";
  EXPECT_EQ(LogText(), report);
  EXPECT_EQ(ReportText(), report);
}

}  // namespace
