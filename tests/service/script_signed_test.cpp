// The interpreter with a trust key: which copy sources and programs count as the pen drive's
// (after "..", letter case and links), that a signed one is taken with exactly its checked
// bytes, and that the script read from memory runs the same pieces as the stream.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ServiceTestSupport.h"
#include "SignTestSupport.h"

namespace {

using vqtest::ScriptTest;

class SignedScriptTest : public ScriptTest {
 protected:
  // The base SetUp comes first, because Host needs the device root and script_ must exist before
  // it is given the key. The interpreter gets the address of key_, which stays valid because
  // TearDown destroys script_ before the fixture's members go.
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(signtest::HaveMinisign()) << "minisign is not installed (scripts/setup.sh installs it)";
    keys_ = Host("keys");
    ASSERT_TRUE(signtest::MakeKey(keys_, "k"));
    char reason[kSignatureReasonSize] = "";
    ASSERT_TRUE(LoadTrustKey((keys_ + "/k.pub").c_str(), key_, reason, sizeof reason)) << reason;
    script_->SetTrustKey(&key_);
    MakeDir("Windows");
    MakeDir("NDFlash");
  }
  // The file is written before it is signed, as the signature covers its content; changing the
  // file afterwards would make the signature beside it wrong. A failed ASSERT here returns from
  // this helper only, not from the test that called it.
  void Signed(const std::string& relative, const std::string& content) {
    MakeFile(relative, content);
    ASSERT_TRUE(signtest::Sign(keys_, "k", Host(relative)));
  }
  std::string keys_;
  TrustKey key_;
};

TEST_F(SignedScriptTest, PenDriveSourcesNeedSignaturesHoweverTheyAreNamedBoardFilesDoNot) {
  Signed("Hard Disk/good.txt", "good");
  MakeFile("Hard Disk/loose.txt", "loose");
  MakeFile("Windows/board.txt", "board");
  // The link gives the pen drive a second name inside \Windows. Its target is the folder's path as
  // the device sees it, not its path on the host.
  ASSERT_EQ(symlink("/Hard Disk", Host("Windows/pen").c_str()), 0);
  // The middle four copies all reach the one unsigned loose.txt: by other letter case, through
  // "..", through the link and with forward slashes. The first source is signed, and the last lies
  // on the board, where no signature is asked for.
  RunScript(
      "copy \"\\Hard Disk\\good.txt\" \\NDFlash\n"
      "copy \"\\HARD DISK\\loose.txt\" \\NDFlash\n"
      "copy \"\\Windows\\..\\Hard Disk\\loose.txt\" \\NDFlash\n"
      "copy \\Windows\\pen\\loose.txt \\NDFlash\n"
      "copy \"/hard disk/loose.txt\" \\NDFlash\n"
      "copy \\Windows\\board.txt \\NDFlash\n");
  const std::string report = ReportText();
  EXPECT_NE(report.find(" 1 file(s) copied.  [\\Hard Disk\\good.txt -> \\NDFlash]"), std::string::npos) << report;
  for (const char* source : {"\\HARD DISK\\loose.txt", "\\Windows\\..\\Hard Disk\\loose.txt", "\\Windows\\pen\\loose.txt",
                             "/hard disk/loose.txt"}) {
    EXPECT_NE(report.find(std::string(" 0 file(s) copied.  [") + source), std::string::npos) << source << "\n" << report;
  }
  EXPECT_NE(report.find(" 1 file(s) copied.  [\\Windows\\board.txt -> \\NDFlash]"), std::string::npos) << report;
  EXPECT_EQ(ReadHost("NDFlash/good.txt"), "good");
  EXPECT_EQ(ReadHost("NDFlash/board.txt"), "board");
  // All four refused copies had this same target, so one check covers them: it would exist if a
  // single one had got through.
  EXPECT_FALSE(HostExists("NDFlash/loose.txt"));
}

// The unsigned file holds the bytes of a real program, so its refusal cannot be put down to bad
// content. No file named loose.exe exists, yet that name is refused for its lacking signature and
// not as missing: it is taken to mean loose. Only absent.exe, which matches no file, is reported
// as missing.
TEST_F(SignedScriptTest, ProgramsFromThePenDriveNeedSignaturesInEveryFormOfTheirName) {
  const std::string child = std::string(VQ_TEST_BIN_DIR) + "/VQTestChild";
  std::string program;
  {
    std::ifstream in(child, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    program = bytes.str();
  }
  ASSERT_FALSE(program.empty()) << child;
  MakeFile("Hard Disk/loose", program);
  RunScript(
      "exec \"\\Hard Disk\\loose\" x\n"
      "exec \"\\Hard Disk\\loose.exe\" x\n"
      "exec \"\\Windows\\..\\hard disk\\loose\" x\n"
      "exec \"\\Hard Disk\\absent.exe\" x\n");
  const std::string report = ReportText();
  for (const char* name : {"\\Hard Disk\\loose x", "\\Hard Disk\\loose.exe x", "\\Windows\\..\\hard disk\\loose x"}) {
    EXPECT_NE(report.find(std::string(name) + " - refused: it is not signed by a key this board trusts (there is no "
                                              ".minisig file beside it)."),
              std::string::npos)
        << name << "\n" << report;
  }
  EXPECT_NE(report.find("\\Hard Disk\\absent.exe x - refused: it is not signed by a key this board trusts (it is "
                        "missing)."),
            std::string::npos)
      << report;
  EXPECT_FALSE(HostExists("NDFlash/VQForecourt/VQSetup.run"));
}

// Both readers get the same bytes and have to agree on each piece and on where the text ends. A
// piece holds at most 99 characters, so the texts of 99 and 100 lie on either side of that limit.
// The text of 250 z gives pieces of 99, 99 and 52, the last with its line end, and then "end".
TEST(ScriptPieces, MemoryAndStreamGiveTheSamePieces) {
  const std::string texts[] = {"", "a", "a\n", "a\r\nb\r\n", std::string(99, 'x') + "\n",
                               std::string(100, 'y'), std::string(250, 'z') + "\nend",
                               std::string("nul\0inside\nnext\n", 16), "\n\n\n", std::string(99, 'q')};
  for (const std::string& text : texts) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    char a[kScriptLineSize], b[kScriptLineSize];
    // The offset carries the memory reader's place from one call to the next, as the stream does
    // by itself, so it starts at 0 for each text.
    size_t offset = 0;
    int pieces = 0;
    for (;;) {
      const bool fromStream = ReadScriptLine(stream, a);
      const bool fromMemory = ReadScriptLine(text.data(), text.size(), offset, b);
      // This comes before the comparison because a reader that has reached its end need not have
      // filled its buffer.
      ASSERT_EQ(fromStream, fromMemory) << pieces << " of " << text.size() << " bytes";
      if (!fromStream) break;
      EXPECT_STREQ(a, b);
      ++pieces;
    }
    std::fclose(stream);
  }
}

}  // namespace
