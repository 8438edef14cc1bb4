// CIniFile against real files in a fresh folder per test (also the device root). Written files
// are compared byte for byte with the expected text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <vq/testing.h>

#include "CIniFile.h"
#include "CStr.h"
#include "vqkit/DeviceRootTest.h"
#include "vqkit/Files.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public vqkit::CDeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CDeviceRootTest::SetUp());
    dir_ = root_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "x.ini", fs::perms::owner_all, ec);
    CDeviceRootTest::TearDown();
  }

  std::string Path(const char* name = "x.ini") const { return (dir_ / name).string(); }

  void Put(const std::string& bytes, const char* name = "x.ini") const { vqkit::WriteFile(Path(name), bytes); }

  std::string Get(const char* name = "x.ini") const { return vqkit::ReadFile(Path(name)); }

  // The value of section.key in a file holding content, read by a new object.
  std::string ReadOnce(const std::string& content, const char* section, const char* key,
                       bool keepOpen = false) {
    Put(content);
    CIniFile ini(Path().c_str(), keepOpen);
    ini.SetSection(section);
    CStr out;
    int32_t length = ini.ReadString(key, out);
    std::string text = out.Narrow();
    EXPECT_EQ(length, static_cast<int32_t>(text.size())) << content;
    return text;
  }

  fs::path dir_;
};

// ---- reading ------------------------------------------------------------------------------

TEST_F(IniFileTest, HeaderMatchesIgnoringCaseAfterBlanksNotAfterTab) {
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"[port05]\r\nA=1\r\n", "1"},
      {"[PORT05]\r\nA=1\r\n", "1"},
      {"[Port05] remark after the bracket\r\nA=1\r\n", "1"},
      {"[Port05]remark\r\nA=1\r\n", "1"},
      {"   [Port05]\r\nA=1\r\n", "1"},
      {"\t[Port05]\r\nA=1\r\n", ""},
      {"[Port050]\r\nA=1\r\n", ""},
      {"[Port0]\r\nA=1\r\n", ""},
      {"Port05]\r\nA=1\r\n", ""},
      {"[Port05\r\nA=1\r\n", ""},
      {"[Other]\r\nA=9\r\n\r\n[Port05]\r\nA=1\r\n", "1"},
      {"[Port05]\nA=1\n", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadOnce(c.file, "Port05", "A"), c.expected) << c.file;
}

TEST_F(IniFileTest, ValueIsCutAndUnquoted) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"Name = Pump 1  \r\n", "Pump 1"},
      {"Name=Pump 1", "Pump 1"},  // last line without line end
      {"Name=Pump 1\n", "Pump 1"},
      {"   name   =   Pump 1\r\n", "Pump 1"},
      {"Name=\"quoted  \"\r\n", "quoted  "},
      {"Name=\"  \"\r\n", "  "},
      {"Name=\"\"\r\n", ""},
      {"Name=\"\r\n", ""},
      {"Name=\"open\r\n", "\"open"},
      {"Name=a\"b\"\r\n", "a\"b\""},
      {"Name=a=b\r\n", "a=b"},
      {"Name=\ttab\t\r\n", "\ttab\t"},  // a tab is an ordinary character
      {"Name\t=1\r\n", ""},
      {"Name= \r\n", ""},
      {"Name\r\n", ""},
      {"Name 1\r\n", ""},
      {"Name=1\r\r\n", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadOnce(std::string("[S]\r\n") + c.line, "S", "Name"), c.expected) << c.line;
  }
}

TEST_F(IniFileTest, KeyNamePrefixesInEitherOrder) {
  for (const char* file : {"[S]\r\nNameX=1\r\nName=2\r\n", "[S]\r\nName=2\r\nNameX=1\r\n"}) {
    EXPECT_EQ(ReadOnce(file, "S", "Name"), "2") << file;
    EXPECT_EQ(ReadOnce(file, "S", "NameX"), "1") << file;
    EXPECT_EQ(ReadOnce(file, "S", "Nam"), "") << file;
  }
}

TEST_F(IniFileTest, FirstKeyAndFirstSectionWin) {
  EXPECT_EQ(ReadOnce("[S]\r\nK=first\r\nK=second\r\n", "S", "K"), "first");
  const std::string twice = "[S]\r\nK=first\r\n[T]\r\nK=t\r\n[s]\r\nK=second\r\nOnly=late\r\n";
  EXPECT_EQ(ReadOnce(twice, "S", "K"), "first");
  EXPECT_EQ(ReadOnce(twice, "S", "Only"), "");  // the second [S] is never seen
}

TEST_F(IniFileTest, KeySearchStaysInsideTheSection) {
  const std::string file = "[A]\r\nX=1\r\n\r\n   \r\nY=2\r\n[B]\r\nZ=3\r\n";
  EXPECT_EQ(ReadOnce(file, "A", "Y"), "2");  // past empty and blank lines
  EXPECT_EQ(ReadOnce(file, "A", "Z"), "");
  EXPECT_EQ(ReadOnce(file, "B", "X"), "");
  EXPECT_EQ(ReadOnce(file, "B", "Z"), "3");
  EXPECT_EQ(ReadOnce(file, "C", "Z"), "");
}

TEST_F(IniFileTest, ReadsInOneSectionAndAcrossSections) {
  Put("[A]\r\nX=1\r\nY=2\r\n[B]\r\nX=3\r\n");
  for (bool keepOpen : {false, true}) {
    CIniFile ini(Path().c_str(), keepOpen);
    ini.SetSection("A");
    EXPECT_EQ(ini.ReadInt("Y"), 2);
    EXPECT_EQ(ini.ReadInt("X"), 1);  // from the remembered section, not from after Y
    EXPECT_EQ(ini.IsOpen(), keepOpen);
    ini.SetSection("b");
    EXPECT_EQ(ini.ReadInt("X"), 3);
    ini.SetSection("A");
    EXPECT_EQ(ini.ReadInt("X"), 1);
  }
}

TEST_F(IniFileTest, ReadIntConvertsLikeToInt) {
  Put("[S]\r\nA=1,024\r\nB=12abc\r\nC=0x10\r\nD= -7\r\nE=\r\n");
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("S");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"A", 1024}, {"B", 12}, {"C", 0}, {"D", -7}, {"E", 0}, {"Missing", 0}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInt(c.key), c.expected) << c.key;
}

TEST_F(IniFileTest, ReadBoolAcceptsTheYesWords) {
  const char* yes[] = {"sim", "SIM", "Sim", "yes", "YES", "Y", "y", "S", "s", "1", "true", "True"};
  const char* no[] = {"no", "NO", "2", "0", "", "false", "yess", "\"\""};
  std::string file = "[S]\r\n";
  for (size_t i = 0; i < std::size(yes); ++i) file += "Y" + std::to_string(i) + "=" + yes[i] + "\r\n";
  for (size_t i = 0; i < std::size(no); ++i) file += "N" + std::to_string(i) + "=" + no[i] + "\r\n";
  file += "Q=\"yes\"\r\n";
  Put(file);
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("S");
  for (size_t i = 0; i < std::size(yes); ++i) EXPECT_TRUE(ini.ReadBool(("Y" + std::to_string(i)).c_str())) << yes[i];
  for (size_t i = 0; i < std::size(no); ++i) EXPECT_FALSE(ini.ReadBool(("N" + std::to_string(i)).c_str())) << no[i];
  EXPECT_TRUE(ini.ReadBool("Q"));
  EXPECT_FALSE(ini.ReadBool("Missing"));
}

TEST_F(IniFileTest, ReadDecimalRoundsToFourPlacesHalfAwayFromZero) {
  Put("[S]\r\nA=12.34567\r\nB=-0.00005\r\nC=0.00005\r\nD=1,5\r\nE=2.00004\r\nF=abc\r\n");
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("S");
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("A"), 12.3457);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("B"), -0.0001);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("C"), 0.0001);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("D"), 15.0);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("E"), 2.0);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("F"), 0.0);
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("Missing"), 0.0);
}

TEST_F(IniFileTest, KeyExistsLeavesTheFileOpen) {
  Put("[S]\r\nEmpty=\r\nK=1\r\n[T]\r\n");
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("S");
  EXPECT_TRUE(ini.KeyExists("Empty"));
  EXPECT_TRUE(ini.IsOpen());
  EXPECT_TRUE(ini.KeyExists("k"));
  EXPECT_FALSE(ini.KeyExists("Other"));
  EXPECT_FALSE(ini.KeyExists(""));
  ini.SetSection("Missing");
  EXPECT_FALSE(ini.KeyExists("K"));
  ini.SetSection(nullptr);
  EXPECT_FALSE(ini.KeyExists("K"));
  EXPECT_FALSE(ini.FindSection(CStr("")));
}

TEST_F(IniFileTest, UnopenableFileReadsAsEmpty) {
  {  // missing, read-only mode: nothing is created
    CIniFile ini(Path().c_str(), false);
    ini.SetSection("S");
    CStr out("junk");
    EXPECT_EQ(ini.ReadString("K", out), 0);
    EXPECT_EQ(out.Length(), 0);
    EXPECT_FALSE(out.IsAbsent());
    EXPECT_EQ(ini.ReadInt("K"), 0);
    EXPECT_FALSE(ini.ReadBool("K"));
    EXPECT_FALSE(fs::exists(Path()));
  }
  {  // missing, read-write mode: created empty
    CIniFile ini(Path().c_str(), true);
    ini.SetSection("S");
    EXPECT_EQ(ini.ReadInt("K"), 0);
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_TRUE(fs::exists(Path()));
    EXPECT_EQ(fs::file_size(Path()), 0u);
  }
  {  // null file name
    CIniFile ini(nullptr, true);
    ini.SetSection("S");
    EXPECT_EQ(ini.ReadInt("K"), 0);
    EXPECT_FALSE(ini.Open());
  }
}

TEST_F(IniFileTest, ReadOnlyFileNeedsReadOnlyMode) {
  const std::string content = "[S]\r\nK=5\r\n";
  Put(content);
  // The file system refuses every open that asks to write, as it does for a read-only file
  // whoever runs the test (file permissions do not bind root).
  struct FaultPlan {
    FaultPlan() { VQFailSyscall("openwrite", 1, TRUE, EACCES); }
    ~FaultPlan() { VQClearSyscallFaults(); }
  } readOnlyFile;
  CIniFile readOnly(Path().c_str(), false);
  readOnly.SetSection("S");
  EXPECT_EQ(readOnly.ReadInt("K"), 5);
  CIniFile readWrite(Path().c_str(), true);
  readWrite.SetSection("S");
  EXPECT_EQ(readWrite.ReadInt("K"), 0);
  CStr value("6");
  EXPECT_EQ(readWrite.WriteString("K", value), 0);
  EXPECT_EQ(Get(), content);
}

// A line longer than the 1023 bytes the line buffer holds is seen as several lines.
TEST_F(IniFileTest, LongLineIsSeenAsSeveralLines) {
  const std::string head = "Long=" + std::string(1018, 'x');  // exactly 1023 bytes
  const std::string file = "[S]\r\n" + head + "K=tail" + std::string(471, 'y') + "\r\nAfter=1\r\n";
  EXPECT_EQ(ReadOnce(file, "S", "Long"), std::string(1018, 'x'));
  EXPECT_EQ(ReadOnce(file, "S", "K"), "tail" + std::string(471, 'y'));
  EXPECT_EQ(ReadOnce(file, "S", "After"), "1");
}

// ---- WriteString --------------------------------------------------------------------------

TEST_F(IniFileTest, WriteStringEditsTheFileInPlace) {
  struct Case {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"existing key grows", "\r\n[A]\r\nX=1\r\nK=old\r\nY=2\r\n\r\n[B]\r\nK=b\r\n", "A", "K", "a longer value",
       "\r\n[A]\r\nX=1\r\nK=a longer value\r\nY=2\r\n\r\n[B]\r\nK=b\r\n"},
      {"existing key shrinks", "\r\n[A]\r\nX=1\r\nK=a long old value\r\nY=2\r\n\r\n[B]\r\nK=b\r\n", "a", "k", "",
       "\r\n[A]\r\nX=1\r\nk=\r\nY=2\r\n\r\n[B]\r\nK=b\r\n"},
      {"existing key with blanks, last line", "[A]\r\n  K  =  old  \r\n", "A", "K", "new", "[A]\r\nK=new\r\n"},
      {"existing key after empty lines", "[A]\r\nX=1\r\n\r\n\r\nK=old\r\n", "A", "K", "new",
       "[A]\r\nX=1\r\n\r\n\r\nK=new\r\n"},
      {"existing key in the second section", "[A]\r\nK=a\r\n\r\n[B]\r\nK=b\r\n\r\n[C]\r\n", "B", "K", "2",
       "[A]\r\nK=a\r\n\r\n[B]\r\nK=2\r\n\r\n[C]\r\n"},
      {"new key before the next section", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "K", "v",
       "[A]\r\nX=1\r\nK=v\r\n\r\n[B]\r\nY=2\r\n"},
      {"trailing empty lines collapse", "[A]\r\nX=1\r\n\r\n\r\n\r\n  [B] remark\r\nY=2\r\n", "A", "K", "v",
       "[A]\r\nX=1\r\nK=v\r\n\r\n  [B] remark\r\nY=2\r\n"},
      {"no empty line before the next section", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n", "A", "K", "v",
       "[A]\r\nX=1\r\nK=v\r\n\r\n[B]\r\nY=2\r\n"},
      {"empty section before the next", "[A]\r\n[B]\r\n", "A", "K", "v", "[A]\r\nK=v\r\n\r\n[B]\r\n"},
      {"next header is the last line", "[A]\r\nX=1\r\n[B]", "A", "K", "v", "[A]\r\nX=1\r\nK=v\r\n\r\n[B]"},
      {"new key in the last section", "[A]\r\nX=1\r\n", "A", "K", "v", "[A]\r\nX=1\r\nK=v\r\n"},
      {"new key after a last line without line end", "[A]\r\nX=1", "A", "K", "v", "[A]\r\nX=1\r\nK=v\r\n"},
      {"new key after a header without line end", "[A]", "A", "K", "v", "[A]\r\nK=v\r\n"},
      {"missing section", "[A]\r\nX=1\r\n", "N", "K", "v", "[A]\r\nX=1\r\n\r\n[N]\r\nK=v\r\n"},
      {"missing section after a last line without line end", "[A]\r\nX=1", "N", "K", "v",
       "[A]\r\nX=1\r\n\r\n[N]\r\nK=v\r\n"},
      {"empty file", "", "N", "K", "v", "\r\n[N]\r\nK=v\r\n"},
  };
  for (const Case& c : cases) {
    Put(c.before);
    CIniFile ini(Path().c_str(), true);
    ini.SetSection(c.section);
    CStr value(c.value);
    EXPECT_EQ(ini.WriteString(c.key, value), value.Length()) << c.what;
    EXPECT_FALSE(ini.IsOpen()) << c.what;
    EXPECT_EQ(Get(), c.after) << c.what;
    CStr back;
    ini.ReadString(c.key, back);
    EXPECT_STREQ(back.Narrow(), c.value) << c.what;
  }
}

TEST_F(IniFileTest, WriteStringKeepsLongLinesAndOtherBytes) {
  const std::string tail = "Long=" + std::string(1500, 'z') + "\r\n" + std::string("Bin=\x01\0\xe9", 7) + "\r\n";
  Put("[A]\r\nK=1\r\n" + tail);
  CIniFile ini(Path().c_str(), true);
  ini.SetSection("A");
  CStr value("22");
  EXPECT_EQ(ini.WriteString("K", value), 2);
  EXPECT_EQ(Get(), "[A]\r\nK=22\r\n" + tail);
}

TEST_F(IniFileTest, WriteStringMissingFileIsCreated) {
  CIniFile ini(Path().c_str(), true);
  ini.SetSection("Log");
  CStr value("3");
  EXPECT_EQ(ini.WriteString("Level", value), 1);
  CStr more("4");
  EXPECT_EQ(ini.WriteString("Size", more), 1);
  EXPECT_EQ(Get(), "\r\n[Log]\r\nLevel=3\r\nSize=4\r\n");
}

TEST_F(IniFileTest, WriteStringNeedsReadWriteMode) {
  const std::string content = "[A]\r\nK=1\r\n";
  Put(content);
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("A");
  CStr value("2");
  EXPECT_EQ(ini.WriteString("K", value), 0);
  ini.SetSection("N");
  EXPECT_EQ(ini.WriteString("K", value), 0);
  EXPECT_EQ(Get(), content);
  CIniFile missing(Path("none.ini").c_str(), false);
  missing.SetSection("A");
  EXPECT_EQ(missing.WriteString("K", value), 0);
  EXPECT_FALSE(fs::exists(Path("none.ini")));
}

// A write moves what follows it: the remembered section and walk positions must not be reused.
TEST_F(IniFileTest, WriteStringForgetsPositions) {
  Put("[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n\r\n[C]\r\nZ=3\r\n");
  CIniFile ini(Path().c_str(), true);
  ini.SetSection("B");
  EXPECT_EQ(ini.ReadInt("Y"), 2);
  CStr name;
  ASSERT_TRUE(ini.GetSectionName(2, name));
  EXPECT_STREQ(name.Narrow(), "B");
  ini.SetSection("A");
  CStr value("a value long enough to move the next headers");
  EXPECT_GT(ini.WriteString("New", value), 0);
  ini.SetSection("B");
  EXPECT_EQ(ini.ReadInt("Y"), 2);
  ASSERT_TRUE(ini.GetSectionName(3, name));
  EXPECT_STREQ(name.Narrow(), "C");
}

// ---- AppendString -------------------------------------------------------------------------

TEST_F(IniFileTest, AppendStringBuildsAFile) {
  {
    CIniFile ini(Path().c_str(), true);
    struct Step {
      const char* section;
      const char* key;
      const char* value;
    } steps[] = {
        {"Application", "Version", "1.2"}, {"Application", "Empty", ""},   {"APPLICATION", "Same", "x"},
        {"Port01", "Type", "3"},          {"Application", "Again", "y"},
    };
    for (const Step& s : steps) {
      ini.SetSection(s.section);
      CStr value(s.value);
      EXPECT_EQ(ini.AppendString(s.key, value), value.Length()) << s.key;
    }
  }
  EXPECT_EQ(Get(),
            "\r\n[Application]\r\nVersion=1.2\r\nEmpty=\r\nSame=x\r\n"
            "\r\n[Port01]\r\nType=3\r\n"
            "\r\n[Application]\r\nAgain=y\r\n");
}

TEST_F(IniFileTest, AppendStringReplacesAnOldFile) {
  Put("\r\n[Old]\r\nA=a much longer old line than the new file holds\r\nB=2\r\n");
  {
    CIniFile ini(Path().c_str(), true);
    ini.SetSection("New");
    CStr value("1");
    EXPECT_EQ(ini.AppendString("K", value), 1);
  }
  EXPECT_EQ(Get(), "\r\n[New]\r\nK=1\r\n");
}

TEST_F(IniFileTest, AppendStringWithoutWritableFileWritesNothing) {
  CIniFile ini(Path().c_str(), false);
  ini.SetSection("Application");
  CStr value("1");
  EXPECT_EQ(ini.AppendString("Version", value), 0);
  ini.Close();
  EXPECT_FALSE(fs::exists(Path()));
  // An existing file opened read-only stays as it is.
  const std::string content = "\r\n[Application]\r\nVersion=0\r\n";
  Put(content);
  EXPECT_EQ(ini.AppendString("Version", value), 0);
  ini.Close();
  EXPECT_EQ(Get(), content);
}

// ---- section names ------------------------------------------------------------------------

TEST_F(IniFileTest, SectionWalkInFileOrder) {
  Put("\r\n[First]\r\nA=1\r\n  [Second] remark\r\n\t[NotOne]\r\nX=[NotTwo]\r\n[third]\r\n[Tail");
  CIniFile ini(Path().c_str(), false);
  CStr name;
  const char* expected[] = {"First", "Second", "third", "Tail"};
  for (int pass = 0; pass < 2; ++pass) {  // the second pass starts again after the failure
    for (int n = 1; n <= 4; ++n) {
      ASSERT_TRUE(ini.GetSectionName(n, name)) << n;
      EXPECT_STREQ(name.Narrow(), expected[n - 1]);
    }
    name.Assign("junk");
    EXPECT_FALSE(ini.GetSectionName(5, name));
    EXPECT_EQ(name.Length(), 0);
  }
  EXPECT_TRUE(ini.GetSectionName(3, name));  // from the start, without walking 1 and 2 first
  EXPECT_STREQ(name.Narrow(), "third");
  EXPECT_FALSE(ini.GetSectionName(0, name));
  EXPECT_FALSE(ini.GetSectionName(-1, name));
}

// The walk resumes from where the last header was found: shown by changing the file before that
// point between two calls. Going back, or after a failure, it starts from the file's start.
TEST_F(IniFileTest, SectionWalkResumesAndRestarts) {
  Put("[A]\r\n[B]\r\n[C]\r\n");
  CIniFile ini(Path().c_str(), false);
  CStr name;
  ASSERT_TRUE(ini.GetSectionName(1, name));
  EXPECT_STREQ(name.Narrow(), "A");
  Put("xxx\r\n[Y]\r\n[Z]\r\n");  // same length; the first header became a plain line
  ASSERT_TRUE(ini.GetSectionName(2, name));
  EXPECT_STREQ(name.Narrow(), "Y");  // resumed with one header counted
  ASSERT_TRUE(ini.GetSectionName(2, name));
  EXPECT_STREQ(name.Narrow(), "Z");  // same n again: counted from the start
  ASSERT_TRUE(ini.GetSectionName(1, name));
  EXPECT_STREQ(name.Narrow(), "Y");
  EXPECT_FALSE(ini.GetSectionName(3, name));
  Put("[P]\r\n[Q]\r\n[R]\r\n");
  ASSERT_TRUE(ini.GetSectionName(3, name));
  EXPECT_STREQ(name.Narrow(), "R");
}

TEST_F(IniFileTest, SectionWalkOverManySections) {
  std::string file;
  for (int i = 1; i <= 60; ++i) file += "[Pump" + std::to_string(i) + "]\r\nNumber=" + std::to_string(i) + "\r\n\r\n";
  Put(file);
  CIniFile ini(Path().c_str(), false);
  CStr name;
  int n = 1;
  for (; ini.GetSectionName(n, name); ++n) {
    ASSERT_EQ(std::string(name.Narrow()), "Pump" + std::to_string(n));
    // Reading inside the walk with the same object: the walk position is its own, not the
    // stream's, and survives the reads.
    ini.SetSection(name.Narrow());
    ASSERT_EQ(ini.ReadInt("Number"), n);
  }
  EXPECT_EQ(n, 61);
  CIniFile missing(Path("none.ini").c_str(), false);
  EXPECT_FALSE(missing.GetSectionName(1, name));
}

// Many sections, names that differ in case only (the first one wins), header lines whose name
// holds no ']' or that have none: every section is found through the table of names as a scan
// of the header lines from the start would find it.
TEST_F(IniFileTest, SectionLookupOverManySectionsFindsTheFirstOfEachName) {
  std::string file;
  for (int i = 1; i <= 3000; ++i) {
    std::string n = std::to_string(i);
    file += "[Pump" + n + "]\r\nNumber=" + n + "\r\n";
    if (i % 7 == 0) file += "[PUMP" + n + "]\r\nNumber=-" + n + "\r\n";  // comes second: never read
    if (i % 11 == 0) file += "  [Tank" + n + "] remark\r\nNumber=" + n + "\r\n";
    if (i % 13 == 0) file += "[Open" + n + "\r\nNumber=" + n + "\r\n";    // no ']': no section
  }
  Put(file);
  CIniFile ini(Path().c_str(), false);
  for (int i = 1; i <= 3000; ++i) {
    std::string n = std::to_string(i);
    ini.SetSection(("pump" + n).c_str());
    ASSERT_EQ(ini.ReadInt("Number"), i) << n;
    ini.SetSection(("Tank" + n).c_str());
    ASSERT_EQ(ini.ReadInt("Number"), i % 11 == 0 ? i : 0) << n;
    ini.SetSection(("Open" + n).c_str());
    ASSERT_EQ(ini.ReadInt("Number"), 0) << n;
  }
  ini.SetSection("Pump3001");
  EXPECT_EQ(ini.ReadInt("Number"), 0);
}

// ---- lookups that share one look at the file -----------------------------------------------

// With ShareChecks, a change that another writer makes before CheckAgain is seen by the next
// lookup, whatever the change; lookups with no CheckAgain between them read the copy that the
// first of them looked at. A write of the object's own is seen at once.
TEST_F(IniFileTest, SharedChecksSeeEveryChangeMadeBeforeCheckAgain) {
  const std::string before = "[S]\r\nA=1\r\n[T]\r\nB=2\r\n";
  const std::string after = "[S]\r\nA=7\r\n[T]\r\nB=2\r\n";  // the same size
  struct Change {
    const char* name;
    std::function<void()> apply;
    int32_t seen;  // A after the change
  };
  const Change changes[] = {
      {"rewritten in place", [&] { Put(after); }, 7},
      {"renamed over",
       [&] {
         Put(after, "other.ini");
         fs::rename(Path("other.ini"), Path());
       },
       7},
      {"cut", [&] { fs::resize_file(Path(), 3); }, 0},
      {"removed", [&] { fs::remove(Path()); }, 0},
  };
  for (bool keepOpen : {false, true}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (keepOpen ? ", kept open" : ""));
      Put(before);
      CIniFile ini(Path().c_str(), keepOpen);
      ini.ShareChecks(true);
      ini.SetSection("S");
      ASSERT_EQ(ini.ReadInt("A"), 1);
      change.apply();
      // No exchange since the last look: the lookups go on with the copy they share.
      EXPECT_EQ(ini.ReadInt("A"), 1);
      ini.SetSection("T");
      EXPECT_EQ(ini.ReadInt("B"), 2);
      ini.CheckAgain();
      ini.SetSection("S");
      EXPECT_EQ(ini.ReadInt("A"), change.seen);
      // Read-only, a removed file is not made again; read-write it is made empty, as always.
      if (std::string(change.name) == "removed") {
        EXPECT_EQ(fs::exists(Path()), keepOpen);
      }
    }
  }

  // The object's own write is seen by the next lookup without CheckAgain.
  Put(before);
  CIniFile ini(Path().c_str(), true);
  ini.ShareChecks(true);
  ini.SetSection("S");
  ASSERT_EQ(ini.ReadInt("A"), 1);
  CStr value("5");
  ASSERT_EQ(ini.WriteString("A", value), 1);
  EXPECT_EQ(ini.ReadInt("A"), 5);
  // And without sharing, every lookup looks at the file.
  ini.ShareChecks(false);
  Put(after);
  EXPECT_EQ(ini.ReadInt("A"), 7);
}

// ---- limits and device paths --------------------------------------------------------------

// "[%s]" is built in an 80-byte buffer: 77 characters fit, longer names are neither found nor
// written, and never overrun it.
TEST_F(IniFileTest, SectionNameLengthLimit) {
  for (size_t length : {77u, 78u, 100u, 1100u}) {
    const std::string section(length, 'S');
    const std::string content = "[" + section + "]\r\nK=1\r\n";
    const bool fits = length <= 77;
    Put(content);
    CIniFile ini(Path().c_str(), true);
    ini.SetSection(section.c_str());
    EXPECT_EQ(ini.ReadInt("K"), fits ? 1 : 0) << length;
    EXPECT_EQ(ini.KeyExists("K"), fits) << length;
    CStr value("2");
    EXPECT_EQ(ini.WriteString("K", value), fits ? 1 : 0) << length;
    EXPECT_EQ(ini.WriteString("New", value), fits ? 1 : 0) << length;
    EXPECT_EQ(Get(), fits ? "[" + section + "]\r\nK=2\r\nNew=2\r\n" : content) << length;
    CStr name;
    ASSERT_TRUE(ini.GetSectionName(1, name));  // the walk still names it
    EXPECT_EQ(std::string(name.Narrow()), length <= 1022 ? section : section.substr(0, 1022));

    fs::remove(Path("built.ini"));
    CIniFile builder(Path("built.ini").c_str(), true);
    builder.SetSection(section.c_str());
    EXPECT_EQ(builder.AppendString("K", value), fits ? 1 : 0) << length;
    builder.Close();
    EXPECT_EQ(Get("built.ini"), fits ? "\r\n[" + section + "]\r\nK=2\r\n" : "") << length;
  }
}

TEST_F(IniFileTest, DevicePathMapsUnderTheDeviceRoot) {
  {
    CIniFile ini("\\x.ini", true);
    ini.SetSection("Log");
    CStr value("1");
    EXPECT_EQ(ini.WriteString("Level", value), 1);
  }
  EXPECT_EQ(Get(), "\r\n[Log]\r\nLevel=1\r\n");
  CIniFile other("\\X.INI", false);  // a component matches without regard to case
  other.SetSection("log");
  EXPECT_EQ(other.ReadInt("level"), 1);
}

}  // namespace
