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
      // Values that the scan of a key line measures a word at a time: a 0 byte, a line end and
      // trailing blanks on either side of a word's edge, and values that are nothing at all.
      {"long values with a 0 byte, blanks and CR beyond the first words",
       "[S]\r\nName=" + std::string(37, 'n') + std::string(1, '\0') + "tail\r\nNumber=  " +
           std::string(29, '7') + "   \r \r\nTag=" + std::string(15, 't') + "\r\nCode=" + std::string(16, 'c') +
           "\nPrice1=1.5" + std::string(9, ' ') + "\r\n"},
      {"empty values", "[S]\r\nName=\r\nNumber=   \r\nTag=\nCode=" + std::string(20, ' ') + "\r\nX="},
      {"keys in file order and again out of it",
       "[S]\r\nNumber=1\r\nName=a\r\nTag=b\r\nNumber=2\r\nname=c\r\nCode=d\r\nNam=e\r\nNameX=f\r\n"},
      // Headers where the reader's buffer splits a long line, and brackets that begin no header.
      {"headers after a long line's split",
       "[S]\r\nName=a[b]\r\n [x\r\nB=" + std::string(1021, 'y') + "[T]\r\nName=t\r\nC=" +
           std::string(1017, 'z') + "  [Only]\r\nOnly=no\r\nD=" + std::string(1020, 'w') +
           "   [s]\r\nName=s2\r\n" + std::string(1500, ' ') + "[Gone]\r\nX=g\r\n"},
      // Lines whose line feed, '=' or 0 byte stands at the last bytes of the 32 that the scan
      // looks at in one piece, or just past them, with text after them in the file.
      {"lines that end at the edge of the scan's window and just past it",
       "[S]\r\nName=" + std::string(25, 'n') + "\r\nNumber=" + std::string(23, '1') + "\n" + "Tag=" +
           std::string(27, 't') + "\r\nCode" + std::string(27, ' ') + "=c\r\n" + std::string(31, ' ') +
           "\nPrice1=" + std::string(23, ' ') + "\r\n" + std::string(30, 'x') + "=\nX=" +
           std::string(27, 'x') + std::string(1, '\0') + "\r\n" + std::string(27, ' ') + "[T]\r\nName=t\r\n" +
           std::string(40, ' ') + "[Gone]\r\nName=" + std::string(26, 'g') + "\r\n" + many},
      {"header names with text after them and blanks before",
       "  [S] first\r\nName=1\r\n[T]x]\r\nName=2\r\n[]\r\nName=3\r\n\t[Gone]\r\nName=4\r\n[S\r\n"},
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

// Keys read in the order of the file's lines, as the import reads a record, with keys left out,
// read twice, read in another case and absent ones among them: each read, the walk of the
// sections, and the key lines' own names as the files give them.
std::vector<std::string> NamesInFileOrder(const std::string& bytes) {
  std::vector<std::string> names;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    size_t from = name.find_first_not_of(' ');
    size_t to = name.find_last_not_of(' ');
    if (from == std::string::npos || name.find('\0') != std::string::npos) continue;
    names.push_back(name.substr(from, to - from + 1));
  }
  return names;
}

// Files of a few sections, some of them twice, whose keys come from a small set of names
// (prefixes of each other, in several cases, repeated) with values of every length up to past
// the scan's word and line limits.
std::string RandomFile(std::mt19937& rng) {
  static const char* const kNames[] = {"Name", "NAME", "Nam", "NameX", "Number", "number", "Tag", "Code",
                                       "Price1", "Price10", "X", "Hose1ID", "Hose1Id", "Hose11ID"};
  static const char* const kHeads[] = {"[S]", "[s]", "[T]", "  [T] x", "[Gone]", "[S"};
  std::string text;
  const int sections = 1 + static_cast<int>(rng() % 4);
  for (int n = 0; n < sections; ++n) {
    text += kHeads[rng() % std::size(kHeads)];
    text += rng() % 3 == 0 ? "\n" : "\r\n";
    const int lines = static_cast<int>(rng() % 12);
    for (int i = 0; i < lines; ++i) {
      switch (rng() % 10) {
        case 0: text += "\r\n"; continue;
        case 1: text += "  \r\n"; continue;
        case 2: text += "no key here\r\n"; continue;
        default: break;
      }
      if (rng() % 4 == 0) text += std::string(rng() % 3, ' ');
      text += kNames[rng() % std::size(kNames)];
      text += std::string(rng() % 4 == 0 ? rng() % 3 : 0, ' ') + "=" + std::string(rng() % 3, ' ');
      const size_t length = rng() % 8 == 0 ? 990 + rng() % 60 : rng() % 40;
      std::string value;
      for (size_t k = 0; k < length; ++k) value += static_cast<char>('0' + rng() % 10);
      if (!value.empty() && rng() % 8 == 0) value[rng() % value.size()] = '\0';
      if (rng() % 5 == 0) value += std::string(1 + rng() % 10, ' ');
      if (rng() % 6 == 0) value += "\r";
      text += value + (rng() % 4 == 0 ? "\n" : "\r\n");
    }
  }
  return text;
}

// Files of short lines in every shape that the scan of a line tells apart, most of them ending
// inside the 32 bytes from their start that it looks at in one piece: blanks before and after
// the name, the '=' and the value, no '=', a 0 byte, CR, '=' and '[' anywhere, lines of blanks,
// headers after blanks, and lengths on both sides of the window's edge.
std::string ShortLinesFile(std::mt19937& rng) {
  static const char* const kNames[] = {"Name", "NAME", "Nam", "NameX", "Number", "Tag", "Code", "X",
                                       "Hose1ID", "Hose2ID", "Hose11ID", "Na me", "AVeryLongKeyNameOfTwentyFour",
                                       // Names of one length that differ only in their last bytes.
                                       "P1", "P2", "Grade1Price1", "Grade1Price2", "Grade1Price2X"};
  static const char kValueBytes[] = {'1', 'a', 'Z', ' ', ' ', '=', '[', '\r', '\0', ';'};
  static const char* const kHeads[] = {"[S]", "[s]", "  [T]", "[T] x", "[Gone]"};
  std::string text;
  const int sections = 1 + static_cast<int>(rng() % 3);
  for (int n = 0; n < sections; ++n) {
    text += kHeads[rng() % std::size(kHeads)];
    text += "\r\n";
    const int lines = 10 + static_cast<int>(rng() % 30);
    for (int i = 0; i < lines; ++i) {
      const unsigned shape = rng() % 12;
      if (shape == 0) {
        text += std::string(rng() % 40, ' ') + (rng() % 2 == 0 ? "\r\n" : "\n");
        continue;
      }
      std::string line = std::string(rng() % 3 == 0 ? rng() % 4 : 0, ' ');
      line += kNames[rng() % std::size(kNames)];
      if (shape != 1) {
        line += std::string(rng() % 3 == 0 ? rng() % 4 : 0, ' ') + "=";
        line += std::string(rng() % 3 == 0 ? rng() % 4 : 0, ' ');
      }
      // The value's length puts the line's end anywhere from well inside the window to past it.
      const size_t length = rng() % 34;
      for (size_t k = 0; k < length; ++k) {
        line += rng() % 3 == 0 ? kValueBytes[rng() % std::size(kValueBytes)] : static_cast<char>('0' + rng() % 10);
      }
      if (rng() % 4 == 0) line += std::string(1 + rng() % 3, rng() % 2 == 0 ? ' ' : '\r');
      text += line + (rng() % 4 == 0 ? "\n" : "\r\n");
    }
  }
  return text;
}

TEST_F(IniFileKeysTest, KeysReadInFileOrderReadAsTheRescanningClassReadsThem) {
  std::vector<TrickyFile> files = TrickyFiles();
  std::mt19937 make(11);
  for (int i = 0; i < 60; ++i) files.push_back({"a random file", RandomFile(make)});
  for (int i = 0; i < 60; ++i) files.push_back({"a file of short lines", ShortLinesFile(make)});
  for (size_t f = 0; f < files.size(); ++f) {
    const TrickyFile& file = files[f];
    vqkit::WriteFile(Old(), file.bytes);
    vqkit::WriteFile(New(), file.bytes);
    std::mt19937 rng(static_cast<unsigned>(f + 1));
    const bool keepOpen = f % 2 == 0;
    CLegacyIniFile before(Old().c_str(), keepOpen);
    CIniFile after(New().c_str(), keepOpen);
    after.ShareChecks(f % 3 != 0);
    // The walk over every section, and one past the last.
    CStr a, b;
    for (int32_t n = 1;; ++n) {
      bool more = before.GetSectionName(n, a);
      ASSERT_EQ(more, after.GetSectionName(n, b)) << file.what << " #" << f << ": section " << n;
      ASSERT_EQ(Text(a), Text(b)) << file.what << " #" << f << ": section " << n;
      if (!more) break;
    }
    const std::vector<std::string> names = NamesInFileOrder(file.bytes);
    for (const char* section : kSections) {
      for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::string> keys;
        for (const std::string& name : names) {
          const unsigned roll = rng() % 10;
          if (pass > 0 && roll == 0) continue;  // left out
          std::string key = name;
          if (pass > 0 && roll == 1) std::transform(key.begin(), key.end(), key.begin(), ::tolower);
          keys.push_back(key);
          if (pass > 0 && roll == 2) keys.push_back(key);                  // read twice
          if (pass > 0 && roll == 3) keys.push_back(key + "Gone");         // absent
          if (pass > 0 && roll == 4) keys.push_back(key.substr(0, 1));     // a prefix
        }
        before.SetSection(section);
        after.SetSection(section);
        for (size_t k = 0; k < keys.size(); ++k) {
          if (rng() % 9 == 0) after.CheckAgain();
          const int op = pass == 2 ? static_cast<int>(rng() % 4) : 0;
          std::string x = Step(before, op, section, keys[k].c_str(), false);
          std::string y = Step(after, op, section, keys[k].c_str(), false);
          ASSERT_EQ(x, y) << file.what << " #" << f << ": [" << section << "] " << keys[k] << " (read " << k
                          << ", op " << op << ")";
        }
      }
    }
  }
}

}  // namespace
