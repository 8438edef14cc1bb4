// The signature check: keys and signatures made by the real minisign tool, then changed the
// ways a pen drive can be wrong.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>

#include "../platform/PlatformTestSupport.h"
#include "CSignature.h"
#include "SignTestSupport.h"

namespace {

using Bytes = std::string;

// libsodium and the signature functions take unsigned bytes. The pointer stays good only while s
// lives unchanged, so it must not be kept past the string it came from.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Splits at '\n' only, so a '\r' stays at the end of its line. An empty line in the middle is
// kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Without a last '\n', end is the text's size, so at lands one past it and the loop stops.
    at = end + 1;
  }
  return lines;
}

// Puts end after each line, the last one too, so joining the lines of a text that ends in '\n'
// gives that text back.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Gives an empty string when the text is not base64 from end to end or decodes to more than 256
// bytes. No characters are skipped, so a stray '\r' makes it fail as well.
std::string Decode(const std::string& b64) {
  uint8_t out[256];
  size_t n = 0;
  if (sodium_base642bin(out, sizeof out, b64.data(), b64.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "";
  }
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Encode(const std::string& bin) {
  char out[512];
  // sodium_bin2base64 ends the program if the buffer is too small. The 256 bytes Decode can return
  // at most need 344 characters and a terminator, which fit in 512.
  sodium_bin2base64(out, sizeof out, U(bin), bin.size(), sodium_base64_VARIANT_ORIGINAL);
  return out;
}

// Changes the decoded second line of a signature or key file.
std::string EditBody(const std::string& file, const std::function<void(std::string&)>& edit) {
  std::vector<std::string> lines = Lines(file);
  // at() throws when the file has fewer than two lines, so a failed signing stops the test here.
  std::string body = Decode(lines.at(1));
  edit(body);
  lines[1] = Encode(body);
  return Join(lines);
}

// Each test gets two new key pairs in its own device root. "board" is the key the checks trust;
// "other" is just as valid but must be refused.
class SignatureTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing tool shows as itself
    // and not as a row of failed signature checks.
    ASSERT_TRUE(signtest::HaveMinisign()) << "minisign is not installed (scripts/setup.sh installs it)";
    keys_ = Host("keys");
    ASSERT_TRUE(signtest::MakeKey(keys_, "board"));
    ASSERT_TRUE(signtest::MakeKey(keys_, "other"));
    char reason[kSignatureReasonSize] = "";
    const std::string pub = signtest::ReadAll(keys_ + "/board.pub");
    ASSERT_TRUE(ParseTrustKey(U(pub), pub.size(), key_, reason, sizeof reason)) << reason;
  }

  // The signature file of data made by minisign with key name.
  std::string SignatureOf(const std::string& data, const std::string& name, bool legacy,
                          const std::string& comment = "") {
    // The counter gives every call its own file (data1, data2 and so on), so one test can sign
    // many times without overwriting earlier files.
    const std::string file = keys_ + "/data" + std::to_string(++files_);
    EXPECT_TRUE(signtest::WriteAll(file, data));
    EXPECT_TRUE(signtest::Sign(keys_, name, file, legacy, comment));
    return signtest::ReadAll(file + ".minisig");
  }

  bool Verify(const std::string& data, const std::string& signature, std::string& reason) {
    // Starts empty, so a refusal that writes no reason reaches the caller as an empty string,
    // which the table test reports.
    char text[kSignatureReasonSize] = "";
    bool ok = VerifySignature(key_, U(data), data.size(), U(signature), signature.size(), text, sizeof text);
    reason = text;
    return ok;
  }

  std::string keys_;
  TrustKey key_;
  int files_ = 0;
};

TEST_F(SignatureTest, SoundSignaturesOfBothKindsVerifyAndEveryFaultIsRefusedWithItsReason) {
  // Holds both kinds of line end, quotes, a control byte and 0xff, so data treated as text
  // anywhere on the way would no longer match its signature.
  const std::string data = "rem \"signed\"\r\nexec \\Windows\\x.exe \"a b\"\n\x01\xff";
  const std::string prehashed = SignatureOf(data, "board", false, "technician 42");
  const std::string legacy = SignatureOf(data, "board", true);
  const std::string otherKey = SignatureOf(data, "other", false);
  const std::string emptySigned = SignatureOf("", "board", false);
  ASSERT_NE(Lines(prehashed).size(), 0u);
  // The body starts with two letters for its kind: "ED" signs a hash of the file, "Ed" the file
  // itself. Checking them here proves that the table covers both kinds and not one of them twice.
  ASSERT_EQ(Decode(Lines(prehashed).at(1)).substr(0, 2), "ED");
  ASSERT_EQ(Decode(Lines(legacy).at(1)).substr(0, 2), "Ed");

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    const char* reason;  // nullptr: verifies; "": refused for any reason
  };
  std::vector<std::string> comment = Lines(prehashed);
  // Only the comment's text changes, 42 to 43. The file's own signature still fits, so the global
  // signature on the fourth line has to catch it.
  comment[2] = "trusted comment: technician 43";
  std::vector<std::string> swappedGlobal = Lines(prehashed);
  // This global signature comes from the right key but covers the legacy signature and its
  // comment, so it must not fit here.
  swappedGlobal[3] = Lines(legacy).at(3);
  std::vector<std::string> badBase64 = Lines(prehashed);
  badBase64[1][5] = '!';
  std::vector<std::string> noComment = Lines(prehashed);
  noComment[2] = "comment: technician 42";
  // A byte from 0x80 up in place of a '/': the library's decoder alone takes every such byte
  // for '/'. Signatures are made until one has a '/' in a base64 line (one in 20 has none).
  std::vector<std::string> highByte;
  // The first round reuses the signature at hand. Later ones differ in the trusted comment, which
  // the global signature covers, so the fourth line comes out new each time.
  for (int i = 0; i < 40 && highByte.empty(); ++i) {
    std::vector<std::string> lines =
        Lines(i == 0 ? prehashed : SignatureOf(data, "board", false, "try " + std::to_string(i)));
    for (size_t line : {size_t{3}, size_t{1}}) {
      const size_t at = lines[line].find('/');
      if (at != std::string::npos) {
        lines[line][at] = static_cast<char>(0xff);
        highByte = lines;
        break;
      }
    }
  }
  // Without this stop, an empty highByte would join to an empty file, be refused for that, and
  // pass its row without testing a high byte.
  ASSERT_FALSE(highByte.empty());
  std::string flipped = data;
  // Turns the space after "rem" (0x20) into '!' (0x21); the length stays the same.
  flipped[3] ^= 1;
  // Decoded, a signature body is 74 bytes: kind in 0 and 1, key id in 2 to 9, signature in 10 to
  // 73. So b[2] changes the key id and b[40] the signature. Turning "Ed" into "ED" has a signature
  // of the file itself checked against the file's hash.
  const Case cases[] = {
      {"prehashed ED", data, prehashed, nullptr},
      {"legacy Ed", data, legacy, nullptr},
      {"CRLF line ends", data, Join(Lines(prehashed), "\r\n"), nullptr},
      {"empty file signed", "", emptySigned, nullptr},
      {"another key", data, otherKey, "signed with key"},
      {"key id changed", data, EditBody(prehashed, [](std::string& b) { b[2] ^= 0x40; }), "signed with key"},
      {"unknown kind", data, EditBody(prehashed, [](std::string& b) { b[1] = 'x'; }), "unknown kind"},
      {"legacy marked prehashed", data, EditBody(legacy, [](std::string& b) { b[1] = 'D'; }), "does not match"},
      {"signature byte changed", data, EditBody(prehashed, [](std::string& b) { b[40] ^= 1; }), "does not match"},
      {"one bit of the file changed", flipped, prehashed, "does not match"},
      {"a byte added to the file", data + "\n", legacy, "does not match"},
      {"file emptied", "", prehashed, "does not match"},
      {"trusted comment changed", data, Join(comment), "trusted comment's signature is wrong"},
      {"global signature of another", data, Join(swappedGlobal), "trusted comment's signature is wrong"},
      {"bad base64", data, Join(badBase64), "not a minisign signature"},
      {"high byte in base64", data, Join(highByte), ""},
      {"signature line short", data, EditBody(prehashed, [](std::string& b) { b.pop_back(); }),
       "not a minisign signature"},
      {"no trusted comment line", data, Join(noComment), "no trusted comment line"},
      {"cut after three lines", data, Join({comment[0], comment[1], Lines(prehashed)[2]}), "has no signature"},
      {"cut in the middle", data, prehashed.substr(0, prehashed.size() / 2), ""},
      {"a line after the end", data, prehashed + "RWQ=\n", "lines after its end"},
      {"empty signature file", data, "", "empty"},
      {"no untrusted comment", data, prehashed.substr(prehashed.find('\n') + 1), "untrusted comment"},
      {"key file as signature", data, signtest::ReadAll(keys_ + "/board.pub"), "not a minisign signature"},
  };
  for (const Case& c : cases) {
    std::string reason;
    const bool ok = Verify(c.data, c.signature, reason);
    // Must come first, since a null reason cannot be passed to find below.
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << c.name << ": " << reason;
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
      // An empty expected reason is found in any text, so for those rows this line is what demands
      // that some reason be given.
      EXPECT_FALSE(reason.empty()) << c.name;
    }
  }
}

TEST_F(SignatureTest, KeyFilesAreReadStrictly) {
  const std::string pub = signtest::ReadAll(keys_ + "/board.pub");
  const std::string other = signtest::ReadAll(keys_ + "/other.pub");
  std::vector<std::string> lines = Lines(pub);
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // A key body is 42 bytes, or 56 base64 characters. Dropping four leaves valid base64 of 39
  // bytes, so only the length is wrong. "ED" is a signature's kind and no key's. The binary row
  // passes its length because it starts with a zero byte, which would otherwise end the string.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"only the comment", lines[0] + "\n", "not a minisign public key"},
      {"no comment", lines[1] + "\n", "untrusted comment"},
      {"bad base64", lines[0] + "\n" + lines[1].substr(0, 10) + "*" + lines[1].substr(11) + "\n",
       "not a minisign public key"},
      {"truncated", lines[0] + "\n" + lines[1].substr(0, lines[1].size() - 4) + "\n", "not a minisign public key"},
      {"unknown kind", EditBody(pub, [](std::string& b) { b[1] = 'D'; }), "unknown kind"},
      {"two keys", pub + other, "more than one key"},
      {"a signature as key", SignatureOf("x", "board", false), "not a minisign public key"},
      {"binary", std::string("\0\xff\n\n", 4), "untrusted comment"},
  };
  for (const Case& c : cases) {
    TrustKey key;
    char reason[kSignatureReasonSize] = "";
    EXPECT_FALSE(ParseTrustKey(U(c.text), c.text.size(), key, reason, sizeof reason)) << c.name;
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
  // Without its last line end, and with CRLF, the key is the same.
  for (const std::string& text : {pub.substr(0, pub.size() - 1), Join(lines, "\r\n")}) {
    TrustKey key;
    char reason[kSignatureReasonSize] = "";
    ASSERT_TRUE(ParseTrustKey(U(text), text.size(), key, reason, sizeof reason)) << reason;
    // Compared with the key SetUp read from the unchanged file; the id counts too, as signatures
    // are matched to a key by it.
    EXPECT_EQ(std::memcmp(key.key, key_.key, sizeof key.key), 0);
    EXPECT_EQ(std::memcmp(key.id, key_.id, sizeof key.id), 0);
  }
}

TEST_F(SignatureTest, FilesBesideTheirSignaturesAndBoundedReads) {
  MakeDir("Hard Disk");
  const std::string data(5000, 'z');
  signtest::WriteAll(Host("Hard Disk/a.bin"), data);
  signtest::WriteAll(Host("Hard Disk/a.bin.minisig"), SignatureOf(data, "board", false));
  // Same content as a.bin but no signature file, so the refusal below can only come from the
  // missing .minisig.
  signtest::WriteAll(Host("Hard Disk/b.bin"), data);

  CFileBytes bytes;
  char reason[kSignatureReasonSize] = "";
  // The limit is inclusive: 5000 bytes pass with a limit of 5000 and fail below with 4999.
  ASSERT_TRUE(bytes.Read("\\Hard Disk\\a.bin", 5000, reason, sizeof reason)) << reason;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()), data);
  EXPECT_TRUE(VerifyFileSignature(key_, "\\Hard Disk\\a.bin", bytes.Data(), bytes.Size(), reason, sizeof reason))
      << reason;
  EXPECT_FALSE(VerifyFileSignature(key_, "\\Hard Disk\\b.bin", bytes.Data(), bytes.Size(), reason, sizeof reason));
  EXPECT_STREQ(reason, "there is no .minisig file beside it");

  EXPECT_FALSE(bytes.Read("\\Hard Disk\\a.bin", 4999, reason, sizeof reason));
  EXPECT_STREQ(reason, "it is larger than 4999 bytes");
  // The same object held 5000 bytes from the first read; a failed read must leave none of them
  // behind.
  EXPECT_EQ(bytes.Size(), 0u);
  EXPECT_FALSE(bytes.Read("\\Hard Disk\\none", 10, reason, sizeof reason));
  EXPECT_STREQ(reason, "it is missing");
  // A directory is refused as well; the wording of the reason is left open.
  EXPECT_FALSE(bytes.Read("\\Hard Disk", 10, reason, sizeof reason));

  EXPECT_FALSE(LoadTrustKey("\\NDFlash\\trusted.pub", key_, reason, sizeof reason));
  // The message wraps the reason a plain read gives for a missing file, so only that part is
  // looked for.
  EXPECT_NE(std::string(reason).find("cannot be read: it is missing"), std::string::npos) << reason;
}

}  // namespace
