// save tries five times in a row. The library numbers its calls per process from 1, so this
// program holds this one test alone.
#include "ServiceTestSupport.h"

namespace {

using vqtest::ScriptTest;

TEST_F(ScriptTest, SaveTriesFiveTimes) {
  MakeDir("VQBoard");
  // Calls 1-4 fail, so the first save succeeds on its fifth try (call 5). Calls 6-10 fail, so
  // the second save fails after its five tries; a sixth try would have reached call 11.
  MakeFile("VQBoard/network.ini", "[Network]\nBoardName=Old\n[Faults]\nSetIPConfig=1,2,3,4,6,7,8,9,10\n");
  ASSERT_TRUE(settings_.Load());
  RunScript("set BoardName First\nsave a\nset BoardName Second\nsave b\n");
  EXPECT_EQ(ReportText(),
            "Setting network name[First]\n"
            "IP Address updated successfully.\n"
            "Setting network name[Second]\n"
            "IP Address updated  failed !!\n");
  EXPECT_NE(ReadHost("VQBoard/network.ini").find("BoardName=First"), std::string::npos);
  // The next call is number 11 and succeeds: no try was left over.
  RunScript("save c\n");
  EXPECT_NE(ReportText().find("IP Address updated successfully."), std::string::npos);
  EXPECT_NE(ReadHost("VQBoard/network.ini").find("BoardName=Second"), std::string::npos);
}

}  // namespace
