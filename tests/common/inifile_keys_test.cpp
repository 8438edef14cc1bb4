// The key lookups of CIniFile (which keep, per section, what the scan of its lines has seen)
// against CLegacyIniFile, which scans the file from the section's header for every key: files
// whose corners a kept scan could get wrong, read in many orders, with writes in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CIniFile.h"
#include "CStr.h"
#include "LegacyIniFile.h"
#include "vqkit/DeviceRootTest.h"
#include "vqkit/Files.h"

namespace fs = std::filesystem;

namespace {

std::string Text(CStr& s) { return s.Length() > 0 ? std::string(s.Narrow()) : std::string(); }

struct TrickyFile {
  const char* what;
  std::string bytes;
};

const char kZeroBytes[] = "[S]\r\nNa\0me=1\r\nName=va\0lue\r\nNumber=5\r\n";

std::vector<TrickyFile> TrickyFiles() {
  const std::string longValue(1100, 'v');
  const std::string nearLine(1023 - 6, 'w');  // "Long=" + value + "\n" fills a reader's line
  std::string many;
  for (int i = 0; i < 90; ++i) many += "Key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  return {
      {"duplicate keys: the first one counts", "[S]\r\nName=first\r\nName=second\r\nNAME=third\r\n"},
      {"keys in another case", "[S]\r\nnAmE=1\r\nname=2\r\nPRICE1 = 3.5\r\n"},
      {"a key after a line longer than the reader's buffer",
       "[S]\r\nLong=" + longValue + "\r\nName=after\r\n[T]\r\nName=t\r\n"},
      {"a long line whose rest looks like a key and a header",
       "[S]\r\nA=" + std::string(1018, 'x') + "Name=hidden\r\n" + "B=" + std::string(1018, 'y') +
           "[T]\r\nName=s\r\n[T]\r\nName=t\r\n"},
      {"a line that just fills the buffer", "[S]\r\nLong=" + nearLine + "\nName=n\n"},
      {"LF only and CR LF mixed", "[S]\nName=lf\nNumber=1\r\n\r\n[T]\nName=t\n"},
      {"blanks around the key and the value", "[S]\r\n   Name   =   spaced out   \r\n Number=  7  \r\n"},
      {"a section that comes twice", "[S]\r\nName=one\r\n[T]\r\nName=t\r\n[s]\r\nName=two\r\nOnly=2\r\n"},
      {"empty lines inside and at the end", "[S]\r\n\r\nName=a\r\n   \r\n\r\nNumber=2\r\n\r\n\r\n[T]\r\nX=1\r\n"},
      {"a key that begins another", "[S]\r\nNameX=x\r\nName=n\r\nNam=m\r\n"},
      {"lines without '=' or without a name", "[S]\r\nName\r\n=value\r\n  = v\r\nName =ok\r\n"},
      {"a 0 byte in a name and in a value", std::string(kZeroBytes, sizeof kZeroBytes - 1)},
      {"quoted values", "[S]\r\nName=\"quoted\"\r\nTag=\"\r\nCode=\"\"\r\n"},
      {"a key with a blank in it", "[S]\r\nNa me=blank\r\nName=plain\r\n"},
      {"the last line without a line end", "[S]\r\nName=a\r\nNumber=12"},
      {"a header without its bracket inside the section", "[S]\r\nName=a\r\n[S\r\nNumber=3\r\n"},
      {"many keys", "[S]\r\n" + many + "[T]\r\nKey1=t\r\n"},
  };
}

const char* const kKeys[] = {"Name", "NAME", "name", "NameX", "Nam", "Number", "Long", "Only",
                             "Price1", "Tag", "Code", "Na me", "X", "A", "B", "Key0", "Key45",
                             "Key89", "key12", "Gone", "Na"};
const char* const kSections[] = {"S", "s", "T", "Gone"};

class IniFileKeysTest : public vqkit::CDeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CDeviceRootTest::SetUp());
    fs::create_directories(fs::path(root_) / "old");
    fs::create_directories(fs::path(root_) / "new");
  }
  fs::path Old() const { return fs::path(root_) / "old" / "x.ini"; }
  fs::path New() const { return fs::path(root_) / "new" / "x.ini"; }

  template <class Ini>
  static std::string Step(Ini& ini, int op, const char* section, const char* key, bool select) {
    std::ostringstream seen;
    CStr out;
    if (select) ini.SetSection(section);
    switch (op) {
      case 0: seen << ini.ReadString(key, out) << ":" << Text(out); break;
      case 1: seen << ini.ReadInt(key); break;
      case 2: seen << ini.ReadDecimal(key); break;
      case 3: seen << ini.KeyExists(key); break;
      case 4: {
        CStr name(section);
        seen << ini.FindSection(name);
        seen << ini.FindKey(key);
        // A second search goes on from where the first one left the stream.
        seen << ini.FindKey(key);
        break;
      }
      default: {
        CStr value("w");
        seen << ini.WriteString(key, value);
      }
    }
    seen << " open=" << ini.IsOpen();
    return seen.str();
  }
};

TEST_F(IniFileKeysTest, EveryKeyInAnyOrderReadsAsTheRescanningClassReadsIt) {
  for (const TrickyFile& file : TrickyFiles()) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      std::mt19937 rng(seed);
      vqkit::WriteFile(Old(), file.bytes);
      vqkit::WriteFile(New(), file.bytes);
      // Every (section, key, read) once, in a shuffled order; writes now and then on later seeds.
      std::vector<int> steps;
      for (int i = 0; i < static_cast<int>(std::size(kSections) * std::size(kKeys)) * 5; ++i) steps.push_back(i);
      std::shuffle(steps.begin(), steps.end(), rng);
      // Runs of steps in one section, as a reader of one record makes them.
      for (size_t from = 0; from + 12 <= steps.size(); from += 12) {
        std::sort(steps.begin() + static_cast<long>(from), steps.begin() + static_cast<long>(from) + 12,
                  [](int x, int y) { return (x / 5) % std::size(kSections) < (y / 5) % std::size(kSections); });
      }
      const bool keepOpen = seed % 2 == 0;
      CLegacyIniFile before(Old().c_str(), keepOpen);
      CIniFile after(New().c_str(), keepOpen);
      // Nothing else changes the file here, so lookups that share one look at it (with a new
      // look now and then) read what rescanning reads as well.
      const bool sharing = seed >= 4;
      after.ShareChecks(sharing);
      const char* selected = "";
      for (int step : steps) {
        if (sharing && rng() % 7 == 0) after.CheckAgain();
        int op = step % 5;
        if (seed > 2 && rng() % 25 == 0) op = 5;
        const char* section = kSections[(step / 5) % std::size(kSections)];
        const char* key = kKeys[(step / 5) / std::size(kSections)];
        // The section is chosen again only now and then when it stays the same.
        const bool select = std::string(section) != selected || rng() % 4 == 0;
        selected = section;
        std::string a = Step(before, op, section, key, select);
        std::string b = Step(after, op, section, key, select);
        ASSERT_EQ(a, b) << file.what << ", seed " << seed << ": op " << op << " [" << section << "] " << key;
        ASSERT_EQ(vqkit::ReadFile(Old()), vqkit::ReadFile(New())) << file.what << ", seed " << seed;
      }
    }
  }
}

}  // namespace
