// What VQSetupCheck says the board does, checked on the board's own interpreter: each trap
// line runs on it as the checker's warning says, the line the warning suggests instead does
// what was meant, and the checker passes that line. Runs in a scratch device root with the
// network settings library stand-in; exec starts the test child program.
#include <filesystem>
#include <string>
#include <vector>

#include "../../service/ServiceTestSupport.h"
#include "SetupCheck.h"

namespace {

// The checker's warnings for a script, each without its "warning: " lead.
std::vector<std::string> Warnings(const std::string& script) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(script.data(), 1, script.size(), in);
  rewind(in);
  const int count = CheckSetupScript(in, out);
  rewind(out);
  std::vector<std::string> warnings;
  char line[4096];
  const std::string lead = "       warning: ";
  while (fgets(line, sizeof line, out) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.compare(0, lead.size(), lead) == 0) warnings.push_back(text.substr(lead.size()));
  }
  fclose(in);
  fclose(out);
  EXPECT_EQ(count, static_cast<int>(warnings.size())) << script;
  return warnings;
}

// What ChildArguments gives when the child program did not run.
constexpr const char* kNotStarted = "<not started>";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class BoardTrapTest : public vqtest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    setenv("VQ_BIN", VQ_TEST_BIN_DIR, 1);
    setenv("VQ_CHILD_REPORT", Host("child.txt").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_BIN");
    unsetenv("VQ_CHILD_REPORT");
    ScriptTest::TearDown();
  }
  // The arguments the child program got, one a line; kNotStarted when it did not run.
  std::string ChildArguments() const {
    const std::string report = ReadHost("child.txt", kNotStarted);
    const size_t fds = report.find("fds=");
    return fds == std::string::npos ? report : report.substr(0, fds);
  }
  // Creates the files and folders (relative to the root, folders with a trailing "/").
  void Make(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      std::filesystem::create_directories(std::filesystem::path(Host(entry)).parent_path());
      if (entry.back() != '/') MakeFile(entry, entry);
    }
  }
  void PlaceChild(const std::string& folder) {
    std::filesystem::create_directories(Host(folder));
    std::filesystem::copy_file(std::string(VQ_TEST_BIN_DIR) + "/VQTestChild", Host(folder + "/VQTestChild"));
  }
};

struct ExecTrap {
  const char* trap;
  const char* fixed;           // the line the warning ends with
  const char* trapArguments;   // what the child got from the trap line
  const char* fixedArguments;  // ... and from the suggested line
};

class ExecTrapTest : public BoardTrapTest, public ::testing::WithParamInterface<ExecTrap> {};

TEST_P(ExecTrapTest, TheBoardRunsWhatTheWarningSaysAndTheSuggestionWhatWasMeant) {
  const ExecTrap& c = GetParam();
  PlaceChild("Windows");
  PlaceChild("Hard Disk");
  const std::vector<std::string> warnings = Warnings(std::string(c.trap) + "\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(EndsWith(warnings[0], std::string(": ") + c.fixed)) << warnings[0];
  EXPECT_EQ(Warnings(std::string(c.fixed) + "\n"), std::vector<std::string>{});

  RunScript(std::string(c.trap) + "\n");
  EXPECT_EQ(ChildArguments(), c.trapArguments) << ReportText();
  std::filesystem::remove(Host("child.txt"));
  RunScript(std::string(c.fixed) + "\n");
  EXPECT_EQ(ChildArguments(), c.fixedArguments) << ReportText();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExecTrapTest,
    ::testing::Values(
        // A command line of several unquoted words: the board passes the first one only.
        ExecTrap{"exec VQTestChild 0 load VQServer", "exec VQTestChild \"0 load VQServer\"", "0\n",
                 "0\nload\nVQServer\n"},
        ExecTrap{"exec \\Windows\\VQTestChild.exe 0 \\NDFlash\\v.ini",
                 "exec \\Windows\\VQTestChild.exe \"0 \\NDFlash\\v.ini\"", "0\n", "0\n\\NDFlash\\v.ini\n"},
        // Quotes meant for the program: doubled inside the quoted command line.
        ExecTrap{"exec VQTestChild 0 \"\\Hard Disk\\v.ini\"", "exec VQTestChild \"0 \"\"\\Hard Disk\\v.ini\"\"\"",
                 "0\n", "0\n\\Hard Disk\\v.ini\n"},
        // One quoted word, but the program splits the path at its space.
        ExecTrap{"exec VQTestChild \"0 \\Hard Disk\\v.ini\"", "exec VQTestChild \"0 \"\"\\Hard Disk\\v.ini\"\"\"",
                 "0\n\\Hard\nDisk\\v.ini\n", "0\n\\Hard Disk\\v.ini\n"},
        // "" is one double quote character: the program gets one empty argument.
        ExecTrap{"exec VQTestChild \"\"", "exec VQTestChild \" \"", "\n", ""},
        // The program's own path split: \Hard is no program.
        ExecTrap{"exec \\Hard Disk\\VQTestChild.exe 0 x", "exec \"\\Hard Disk\\VQTestChild.exe\" \"0 x\"",
                 kNotStarted, "0\nx\n"}));

struct FileTrap {
  std::vector<std::string> make;  // files, and folders ending in "/"
  const char* trap;
  const char* trapLog;  // a line the board's log holds after the trap line
  std::vector<std::string> trapExists, trapAbsent;
  const char* fixed;  // the line the warning ends with; null when it suggests none
  const char* fixedLog;
  std::vector<std::string> fixedExists, fixedAbsent;
};

class FileTrapTest : public BoardTrapTest, public ::testing::WithParamInterface<FileTrap> {};

TEST_P(FileTrapTest, TheBoardDoesWhatTheWarningSaysAndTheSuggestionWhatWasMeant) {
  const FileTrap& c = GetParam();
  Make(c.make);
  const std::vector<std::string> warnings = Warnings(std::string(c.trap) + "\n");
  ASSERT_FALSE(warnings.empty());
  RunScript(std::string(c.trap) + "\n");
  const std::string log = LogText();
  EXPECT_NE(log.find(std::string(c.trapLog) + "\n"), std::string::npos) << log;
  for (const std::string& path : c.trapExists) EXPECT_TRUE(HostExists(path)) << path;
  for (const std::string& path : c.trapAbsent) EXPECT_FALSE(HostExists(path)) << path;
  if (c.fixed == nullptr) return;

  EXPECT_TRUE(EndsWith(warnings[0], std::string(": ") + c.fixed)) << warnings[0];
  EXPECT_EQ(Warnings(std::string(c.fixed) + "\n"), std::vector<std::string>{});
  RunScript(std::string(c.fixed) + "\n");
  const std::string fixedLog = LogText().substr(log.size());
  EXPECT_NE(fixedLog.find(std::string(c.fixedLog) + "\n"), std::string::npos) << fixedLog;
  for (const std::string& path : c.fixedExists) EXPECT_TRUE(HostExists(path)) << path;
  for (const std::string& path : c.fixedAbsent) EXPECT_FALSE(HostExists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FileTrapTest,
    ::testing::Values(
        // A path with a space whose second half has no backslash.
        FileTrap{{"Windows/My Files.txt", "Temp/"},
                 "copy \\Windows\\My Files.txt \\Temp",
                 " 0 file(s) copied.  [\\Windows\\My -> Files.txt]",
                 {},
                 {"Temp/My Files.txt"},
                 "copy \"\\Windows\\My Files.txt\" \\Temp",
                 " 1 file(s) copied.  [\\Windows\\My Files.txt -> \\Temp]",
                 {"Temp/My Files.txt"},
                 {}},
        FileTrap{{"Hard Disk/x.dll", "Windows/"},
                 "copy \\Hard Disk\\*.dll \\Windows",
                 " 0 file(s) copied.  [\\Hard -> Disk\\*.dll]",
                 {},
                 {"Windows/x.dll"},
                 "copy \"\\Hard Disk\\*.dll\" \\Windows",
                 " 1 file(s) copied.  [\\Hard Disk\\*.dll -> \\Windows]",
                 {"Windows/x.dll"},
                 {}},
        FileTrap{{},
                 "md \\Program Files",
                 "directory \\Program created.",
                 {"Program"},
                 {"Program Files"},
                 "md \"\\Program Files\"",
                 "directory \\Program Files created.",
                 {"Program Files"},
                 {}},
        // The destination names the file: the board adds the name again.
        FileTrap{{"Hard Disk/a.txt", "NDFlash/P5/"},
                 "copy \"\\Hard Disk\\a.txt\" \\NDFlash\\P5\\a.txt",
                 "copying \\Hard Disk\\a.txt to \\NDFlash\\P5\\a.txt\\a.txt.",
                 {},
                 {"NDFlash/P5/a.txt"},
                 "copy \"\\Hard Disk\\a.txt\" \\NDFlash\\P5",
                 " 1 file(s) copied.  [\\Hard Disk\\a.txt -> \\NDFlash\\P5]",
                 {"NDFlash/P5/a.txt"},
                 {}},
        FileTrap{{"Hard Disk/a.txt", "NDFlash/"},
                 "copy \"\\Hard Disk\\*.txt\" \\NDFlash\\*.txt",
                 " 0 file(s) copied.  [\\Hard Disk\\*.txt -> \\NDFlash\\*.txt]",
                 {},
                 {"NDFlash/a.txt"},
                 nullptr,
                 nullptr,
                 {},
                 {}},
        // The file search takes a forward slash as a separator, the board's path building does not.
        FileTrap{{"Hard Disk/sub/s.txt", "Temp/"},
                 "copy \"\\Hard Disk/sub/s.txt\" \\Temp",
                 "copying \\s.txt to \\Temp\\s.txt.",
                 {},
                 {"Temp/s.txt"},
                 "copy \"\\Hard Disk\\sub\\s.txt\" \\Temp",
                 " 1 file(s) copied.  [\\Hard Disk\\sub\\s.txt -> \\Temp]",
                 {"Temp/s.txt"},
                 {}},
        FileTrap{{"Hard Disk/sub/s.txt", "s.txt"},
                 "del \"\\Hard Disk/sub/s.txt\"",
                 " 1 file(s) deleted. [\\Hard Disk/sub/s.txt]",
                 {"Hard Disk/sub/s.txt"},
                 {"s.txt"},  // the wrong file
                 "del \"\\Hard Disk\\sub\\s.txt\"",
                 " 1 file(s) deleted. [\\Hard Disk\\sub\\s.txt]",
                 {},
                 {"Hard Disk/sub/s.txt"}},
        // A quote left open swallows the destination.
        FileTrap{{"Hard Disk/a.txt", "Temp/"},
                 "copy \"\\Hard Disk\\a.txt \\Temp",
                 "copy destination invalid !!",
                 {},
                 {"Temp/a.txt"},
                 nullptr,
                 nullptr,
                 {},
                 {}}));

// Lines the checker passes do on the board what they say.
TEST_F(BoardTrapTest, SoundLinesDoWhatTheySay) {
  Make({"Hard Disk/sub/s.txt", "Temp/", "NDFlash/v1.2/", "Hard Disk/b.txt"});
  const std::string script =
      "copy \"\\Hard Disk/sub\\s.txt\" \\Temp\n"  // a slash before the last backslash is fine
      "copy \"\\Hard Disk\\*.*\" \\NDFlash\\v1.2\n"
      "md \\NDFlash/New\n";
  EXPECT_EQ(Warnings(script), std::vector<std::string>{});
  RunScript(script);
  EXPECT_TRUE(HostExists("Temp/s.txt"));
  EXPECT_TRUE(HostExists("NDFlash/v1.2/b.txt"));
  EXPECT_TRUE(HostExists("NDFlash/New"));
}

// A value the checker calls refused is exactly one that makes the board's save fail.
TEST_F(BoardTrapTest, RefusedValuesAreThoseTheSaveRefuses) {
  struct Value {
    const char* parameter;
    const char* word;  // as written in the script
  };
  const Value values[] = {
      {"IP", "10.0.0.3"},          {"IP", "10.0.0.300"},       {"IP", "010.0.0.1"},
      {"IP", "1.2.3"},             {"IP", "1.2.3.4.5"},        {"IP", "\" 1.2.3.4\""},
      {"IP", "0.0.0.0"},           {"IP", "255.255.255.255"},  {"IP", "1.2.3.4x"},
      {"SUBNETMASK", "255.255.255.0"}, {"SUBNETMASK", "255.0.255.0"}, {"SUBNETMASK", "0.0.0.0"},
      {"SUBNETMASK", "255.255.255.255"}, {"SUBNETMASK", "128.0.0.0"}, {"SUBNETMASK", "255.255.255.256"},
      {"DNS", "8.8.8.8"},          {"DNS", "dns.local"},       {"TFTP", "10.0.0.1"},
      {"TFTP", "10.0.0.1:69"},     {"BoardName", "VQSAMPLE"},  {"BoardName", "\"My Board\""},
      {"BoardName", "ABCDEFGHIJKLMNO"}, {"BoardName", "ABCDEFGHIJKLMNOP"},
      {"BoardName", "ABCDEFGHIJKLMNOPQRSTUVW"}, {"BoardName", "-pump"}, {"BoardName", "pump-"},
      {"BoardName", "pump-7"},     {"BoardName", "pump_7"},    {"BoardName", "caf\xE9"},
  };
  for (const Value& v : values) {
    const std::string script = std::string("set ") + v.parameter + " " + v.word + "\nsave now\n";
    SCOPED_TRACE(script);
    bool refused = false;
    for (const std::string& w : Warnings(script)) refused = refused || w.find("refuses") != std::string::npos;
    std::filesystem::remove(Host("VQBoard/network.ini"));
    settings_.Release();
    ASSERT_TRUE(settings_.Load());
    const size_t before = ReportText().size();
    RunScript(script);
    const std::string report = ReportText().substr(before);
    EXPECT_NE(report.find(refused ? "IP Address updated  failed !!" : "IP Address updated successfully."),
              std::string::npos)
        << report;
  }
}

// A refused address stops the whole save; a refused board name only its own part, after the
// addresses are written.
TEST_F(BoardTrapTest, WhatARefusedSaveLeaves) {
  ASSERT_TRUE(settings_.Load());
  RunScript("set IP 10.0.0.300\nset BoardName Pump7\nsave now\n");
  EXPECT_FALSE(HostExists("VQBoard/network.ini"));
  const std::vector<std::string> ip = Warnings("set IP 10.0.0.300\n");
  ASSERT_FALSE(ip.empty());
  EXPECT_NE(ip[0].find("the next save fails and writes none of the network settings"), std::string::npos);

  RunScript("set IP 10.0.0.5\nset BoardName \"My Board\"\nsave now\n");
  EXPECT_NE(ReportText().find("IP Address updated  failed !!"), std::string::npos);
  const std::string file = ReadHost("VQBoard/network.ini");
  EXPECT_NE(file.find("IP=10.0.0.5"), std::string::npos) << file;
  EXPECT_EQ(file.find("BoardName=My"), std::string::npos) << file;
  const std::vector<std::string> name = Warnings("set BoardName \"My Board\"\n");
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name[0].find("writes the addresses but not the board name"), std::string::npos);
}

TEST_F(BoardTrapTest, DhcpTakesYesAndNoAsWritten) {
  ASSERT_TRUE(settings_.Load());
  RunScript("set DHCP yes\n");
  EXPECT_EQ(settings_.dhcp, 1);
  RunScript("set DHCP no\n");
  EXPECT_EQ(settings_.dhcp, 0);
  EXPECT_EQ(Warnings("set DHCP yes\nsave now\nset DHCP no\nsave now\n"), std::vector<std::string>{});
}

// Text in another encoding: the board runs none of it as written.
TEST_F(BoardTrapTest, EncodingsTheBoardCannotRead) {
  const std::string marked = "\xEF\xBB\xBFmd \\New\nmd \\Other\n";
  RunScript(marked);
  EXPECT_FALSE(HostExists("New"));
  EXPECT_TRUE(HostExists("Other"));
  EXPECT_EQ(LogText().substr(0, 18), "unknown command!!\n");
  const std::vector<std::string> mark = Warnings(marked);
  ASSERT_EQ(mark.size(), 1u);
  EXPECT_NE(mark[0].find("UTF-8 byte-order mark"), std::string::npos);

  // A zero byte ends the line for the board.
  const std::string zero("md \\Zero\0Rest\n", 14);
  RunScript(zero);
  EXPECT_TRUE(HostExists("Zero"));
  EXPECT_FALSE(HostExists("ZeroRest"));
  const std::vector<std::string> cut = Warnings(zero);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], "zero byte in this line: the board reads the line only up to it");

  std::string wide;
  for (char c : std::string("md \\Wide\r\nmd \\Wider\r\n")) {
    wide += c;
    wide += '\0';
  }
  RunScript("\xFF\xFE" + wide);
  RunScript(wide);
  EXPECT_FALSE(HostExists("Wide"));
  EXPECT_FALSE(HostExists("Wider"));
  for (const std::string& script : {"\xFF\xFE" + wide, wide}) {
    const std::vector<std::string> w = Warnings(script);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("UTF-16"), std::string::npos);
  }
}

}  // namespace
