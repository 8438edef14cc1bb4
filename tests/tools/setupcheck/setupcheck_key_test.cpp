// VQSetupCheck --key: the signatures a trusting board checks, told before the pen drive goes
// out. Keys and signatures are made with the real minisign tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../service/SignTestSupport.h"
#include "SignatureCheck.h"
#include "vqkit/TempDir.h"

namespace {

// Each test gets a fresh fixture, so keys, files and signatures never carry over from one test to
// another. Of the two key pairs, "t" is the one Check trusts by default and "other" plays a signer
// the board does not know.
class SetupCheckKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion that fails in SetUp makes gtest skip the test body, so no test runs on a
    // half-made folder.
    ASSERT_TRUE(signtest::HaveMinisign()) << "minisign is not installed (scripts/setup.sh installs it)";
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(signtest::MakeKey(dir_, "t"));
    ASSERT_TRUE(signtest::MakeKey(dir_, "other"));
    std::filesystem::create_directories(dir_ + "/pen/sub");
  }

  // Signs the bytes the file holds at that moment. A null key leaves the file unsigned; a second
  // Put of the same name replaces the text and signs it again.
  void Put(const std::string& name, const std::string& text, const char* key = "t") {
    ASSERT_TRUE(signtest::WriteAll(dir_ + "/pen/" + name, text));
    if (key != nullptr) {
      ASSERT_TRUE(signtest::Sign(dir_, key, dir_ + "/pen/" + name));
    }
  }
  // CheckSignatures' result and its lines.
  int Check(std::string& text, const std::string& key = "t.pub") {
    FILE* out = std::tmpfile();
    // The script's own folder plays the pen drive: "\Hard Disk\a.txt" in the script is looked up
    // as pen/a.txt.
    const int result = CheckSignatures((dir_ + "/" + key).c_str(), (dir_ + "/pen/VQSetup.scp").c_str(), out);
    std::rewind(out);
    text.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    std::fclose(out);
    return result;
  }

  vqkit::CTempDir folder_{"vqcheckkey"};
  std::string dir_;
};

TEST_F(SetupCheckKeyTest, EveryFileTheBoardWouldCheckIsToldOkMissingOrInvalid) {
  Put("VQSetup.scp",
      "copy \"\\Hard Disk\\*.txt\" \\NDFlash\r\ncopy \"/hard disk/sub/s.bin\" \\NDFlash\r\n"
      "copy \\Windows\\x.txt \\NDFlash\r\nexec \"\\Hard Disk\\setup.exe\" go\r\n"
      "exec \"\\Hard Disk\\tool.exe\" go\r\nexec vqroad_pause \"1\"\r\n"
      "exec \\Windows\\VQExtract.exe \"import \\Hard Disk\\station.ini\"\r\n");
  Put("a.txt", "a");
  Put("b.txt", "b", nullptr);
  Put("c.txt", "c", "other");
  Put("sub/s.bin", "s");
  Put("setup", "program");  // found without its ".exe", as the board finds it
  Put("tool.exe", "tool");
  // Written with WriteAll, not Put, so the signature made for "tool" stays beside bytes it no
  // longer fits.
  ASSERT_TRUE(signtest::WriteAll(dir_ + "/pen/tool.exe", "tool changed"));
  std::string text;
  // The four are b.txt (missing), c.txt (wrong key), tool.exe (changed bytes) and the import of
  // station.ini: a file that is not checked counts as well.
  EXPECT_EQ(Check(text), 4) << text;
  for (const char* line : {"signature ok: VQSetup.scp\n", "signature ok: \\Hard Disk\\a.txt\n",
                           "signature missing: \\Hard Disk\\b.txt - there is no .minisig file beside it\n",
                           "signature invalid: \\Hard Disk\\c.txt - signed with key ",
                           "signature ok: /hard disk/sub/s.bin\n", "signature ok: \\Hard Disk\\setup.exe\n",
                           "signature invalid: \\Hard Disk\\tool.exe - the signature does not match the file's bytes\n",
                           "signature not checked: \\Windows\\VQExtract.exe import \\Hard Disk\\station.ini - the "
                           "program reads a pen-drive file the board does not check",
                           "4 signature(s) missing or invalid\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Board files and programs of the board are none of the pen drive's.
  EXPECT_EQ(text.find("x.txt"), std::string::npos) << text;
  // A program named without a pen-drive path gets no line at all.
  EXPECT_EQ(text.find("vqroad_pause"), std::string::npos) << text;
}

TEST_F(SetupCheckKeyTest, TheScriptAndTheKeyThemselves) {
  Put("VQSetup.scp", "rem unsigned\r\n", nullptr);
  std::string text;
  EXPECT_EQ(Check(text), 1);
  EXPECT_NE(text.find("signature missing: VQSetup.scp - there is no .minisig file beside it\n"), std::string::npos)
      << text;
  Put("VQSetup.scp", "rem signed\r\n");
  EXPECT_EQ(Check(text), 0) << text;
  EXPECT_NE(text.find("all signatures ok\n"), std::string::npos) << text;
  // The script is still signed with "t", so trusting the other key makes the same signature
  // invalid.
  EXPECT_EQ(Check(text, "other.pub"), 1) << text;
  // A key file that cannot be used gives -1, apart from the count of bad signatures, where 0 means
  // success. A secret key and an absent file both end so.
  EXPECT_EQ(Check(text, "t.sec"), -1) << text;
  EXPECT_NE(text.find("cannot be used"), std::string::npos) << text;
  EXPECT_EQ(Check(text, "none.pub"), -1) << text;

  // The program's exit code: 0 only when the script has no warning and every signature is sound.
  const std::string program = std::string(VQ_BIN_DIR) + "/VQSetupCheck";
  const std::string script = dir_ + "/pen/VQSetup.scp";
  EXPECT_TRUE(signtest::Run({program, "--key", dir_ + "/t.pub", script}));
  EXPECT_FALSE(signtest::Run({program, "--key", dir_ + "/other.pub", script}));
  // With no key file between --key and the script, the run must not succeed.
  EXPECT_FALSE(signtest::Run({program, "--key", script}));
}

}  // namespace
