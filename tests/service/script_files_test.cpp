// copy and del over the platform's file search: patterns, counts of successes only, targets
// replaced.
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "vq/testing.h"

#include "ServiceTestSupport.h"

namespace {

using vqtest::ScriptTest;

TEST_F(ScriptTest, CopyCopiesEveryMatchReplacingTargets) {
  MakeFile("Hard Disk/a.dll", "new a");
  MakeFile("Hard Disk/B.DLL", "new b");
  MakeFile("Hard Disk/c.txt", "c");
  MakeDir("Windows");
  MakeFile("Windows/a.dll", "old a");
  RunScript("copy \"\\Hard Disk\\*.dll\" \\Windows\n");
  EXPECT_EQ(ReadHost("Windows/a.dll"), "new a");
  EXPECT_EQ(ReadHost("Windows/B.DLL"), "new b");
  EXPECT_FALSE(HostExists("Windows/c.txt"));
  const std::string log = LogText();
  EXPECT_NE(log.find("copying \\Hard Disk\\a.dll to \\Windows\\a.dll.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("copying \\Hard Disk\\B.DLL to \\Windows\\B.DLL.\n"), std::string::npos) << log;
  const char* report = " 2 file(s) copied.  [\\Hard Disk\\*.dll -> \\Windows]\n";
  EXPECT_EQ(ReportText(), report);
  EXPECT_EQ(log.substr(log.size() - std::string(report).size()), report);
}

// A target that cannot be written (a fault aimed at that one file) fails its copy alone: the
// other copies, the log and the report are written, and the count says one file is missing.
TEST_F(ScriptTest, ACopyOntoAFileThatTakesNoWritesFailsAloneAndIsCounted) {
  MakeDir("Src");
  for (const char* name : {"a", "b", "c"}) MakeFile(std::string("Src/") + name + ".txt", name);
  MakeDir("Dst");
  char real[PATH_MAX];
  ASSERT_NE(realpath(root_.c_str(), real), nullptr);
  // The copy is made beside the target and renamed onto it: that rename is what fails.
  const std::string plan = std::string("rename:") + real + "/Dst/b.txt@1+=EIO";
  ASSERT_TRUE(VQPlanSyscalls(plan.c_str()));
  RunScript("copy \\Src\\*.txt \\Dst\n");
  VQClearSyscallFaults();
  EXPECT_EQ(ReadHost("Dst/a.txt", "<missing>"), "a");
  EXPECT_FALSE(HostExists("Dst/b.txt"));
  EXPECT_EQ(ReadHost("Dst/c.txt", "<missing>"), "c");
  const std::string report = " 2 file(s) copied.  [\\Src\\*.txt -> \\Dst]\n";
  EXPECT_EQ(ReportText(), report);
  const std::string log = LogText();
  EXPECT_NE(log.find("copying \\Src\\b.txt to \\Dst\\b.txt.\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - report.size()), report) << log;
  // Nothing is left beside the targets.
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\Dst\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int found = 0;
  do {
    std::u16string name(data.cFileName);
    if (name != u"." && name != u"..") ++found;
  } while (FindNextFileW(h, &data));
  FindClose(h);
  EXPECT_EQ(found, 2);
}

// Writes that come back short (a few bytes at a time) lose nothing: the copies, the log and
// the report are whole.
TEST_F(ScriptTest, ShortWritesLeaveCopiesLogAndReportWhole) {
  MakeDir("Src");
  const std::string big(20000, 'x');
  MakeFile("Src/big.bin", big);
  MakeDir("Dst");
  ASSERT_TRUE(VQPlanSyscalls("write@1+=short:3"));
  RunScript("copy \\Src\\big.bin \\Dst\n");
  VQClearSyscallFaults();
  EXPECT_EQ(ReadHost("Dst/big.bin", "<missing>"), big);
  const std::string report = " 1 file(s) copied.  [\\Src\\big.bin -> \\Dst]\n";
  EXPECT_EQ(ReportText(), report);
  EXPECT_EQ(LogText(), "copying \\Src\\big.bin to \\Dst\\big.bin.\n" + report);
}

TEST_F(ScriptTest, CopyDestinationEndingInABackslashAndNoMatch) {
  MakeDir("Src");
  MakeFile("Src/one.ini", "1");
  MakeDir("Dst");
  RunScript("copy \\Src\\one.ini \\Dst\\\ncopy \\Src\\*.none \\Dst\n");
  EXPECT_EQ(LogText(),
            "copying \\Src\\one.ini to \\Dst\\one.ini.\n"
            " 1 file(s) copied.  [\\Src\\one.ini -> \\Dst\\]\n"
            " 0 file(s) copied.  [\\Src\\*.none -> \\Dst]\n");
  EXPECT_EQ(ReadHost("Dst/one.ini"), "1");
}

// Unquoted, \Hard Disk\*.dll splits: \Hard is the source and Disk\*.dll the destination.
TEST_F(ScriptTest, UnquotedPathWithASpaceSplits) {
  MakeFile("Hard Disk/a.dll");
  RunScript("copy \\Hard Disk\\*.dll \\Windows\n");
  EXPECT_EQ(ReportText(), " 0 file(s) copied.  [\\Hard -> Disk\\*.dll]\n");
}

TEST_F(ScriptTest, CopyCountsOnlySuccesses) {
  MakeDir("Src");
  MakeFile("Src/a.txt", "a");
  MakeFile("Src/b.txt", "b");
  MakeDir("Src/dir.txt");  // found by the search, but a folder cannot be copied
  MakeDir("Dst");
  RunScript("copy \\Src\\*.txt \\Dst\ncopy \\Src\\a.txt \\Missing\n");
  EXPECT_EQ(ReportText(),
            " 2 file(s) copied.  [\\Src\\*.txt -> \\Dst]\n"
            " 0 file(s) copied.  [\\Src\\a.txt -> \\Missing]\n");
  EXPECT_NE(LogText().find("copying \\Src\\a.txt to \\Missing\\a.txt.\n"), std::string::npos);
}

// A file copied onto itself keeps its content.
TEST_F(ScriptTest, CopyOntoItselfLosesNothing) {
  MakeDir("Windows");
  MakeFile("Windows/a.dll", "keep me");
  RunScript("copy \\Windows\\a.dll \\Windows\n");
  EXPECT_EQ(ReadHost("Windows/a.dll"), "keep me");
}

TEST_F(ScriptTest, DelDeletesEveryMatchAndCountsSuccesses) {
  MakeDir("Tmp");
  MakeFile("Tmp/a.log");
  MakeFile("Tmp/b.LOG");
  MakeFile("Tmp/keep.txt");
  MakeDir("Tmp/sub.log");  // a folder: found, not deleted
  RunScript("del \\Tmp\\*.log\ndel \\Tmp\\*.none\n");
  EXPECT_FALSE(HostExists("Tmp/a.log"));
  EXPECT_FALSE(HostExists("Tmp/b.LOG"));
  EXPECT_TRUE(HostExists("Tmp/keep.txt"));
  EXPECT_TRUE(HostExists("Tmp/sub.log"));
  const std::string log = LogText();
  EXPECT_NE(log.find("deleting \\Tmp\\a.log.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("deleting \\Tmp\\sub.log.\n"), std::string::npos) << log;
  EXPECT_EQ(ReportText(), " 2 file(s) deleted. [\\Tmp\\*.log]\n 0 file(s) deleted. [\\Tmp\\*.none]\n");
}

// As on the board, files that are open or read-only stay: the main log (open while the script
// runs and logs), the report, the running script itself, a read-only file. The count leaves
// them out.
TEST_F(ScriptTest, DelLeavesOpenAndReadOnlyFilesAndCountsOnlyTheDeleted) {
  MakeFile("config.ini", "c");
  MakeFile("ro.txt", "r");
  chmod(Host("ro.txt").c_str(), 0444);
  MakeFile("Hard Disk/old.txt", "o");
  RunScript("del \\*\ndel \"\\Hard Disk\\*\"\n");
  EXPECT_FALSE(HostExists("config.ini"));
  EXPECT_FALSE(HostExists("Hard Disk/old.txt"));
  EXPECT_EQ(ReadHost("ro.txt"), "r");
  EXPECT_TRUE(HostExists("Hard Disk/VQSetup.scp"));
  EXPECT_EQ(ReportText(), " 1 file(s) deleted. [\\*]\n 1 file(s) deleted. [\\Hard Disk\\*]\n");
  // The log is still the one file, and still written.
  const std::string log = LogText();
  EXPECT_NE(log.find("deleting \\VQLog.L00.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1 file(s) deleted. [\\Hard Disk\\*]\n"), std::string::npos) << log;
}

}  // namespace
