// VQExtract export of grades and tanks, byte for byte: file conventions, null and empty texts,
// price levels, 16-bit sign extension, VERSION, a fresh file on every run, the files that
// cannot be replaced or created, and the round trip through an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"

namespace {

const std::string kStation = e2e::StationHeader() + R"(
[grade 1]
Number = 1
Name = "Super"
ShortName = "SUP"
Code = "S95"
GradeType = 1
Price1 = 1.2346
Price3 = 2.5

[grade 3]
Number = 7
Name = null
ShortName = ""
Code = "R"
GradeType = -3
Price8 = -1.5

[tank 2]
Number = 2
Name = "Tank two"
Grade = 3
Type = 2
Capacity = 10000
Diameter = 2.5
Real1 = 9.5
Real8 = 3
TankGauge = 4
Probe = -2
GaugeAlarmsMask = 0x80000001
SlotZigBeeID = -1
ProbeType = 3
ProbeSerialNo = 40000

[tank 5]
Number = 5
Name = null
Grade = -1
Capacity = 1.2346
)";

const std::string kGradesAndTanks =
    "\r\n[Grade01]\r\nNumber=1\r\nName=Super\r\nShortName=SUP\r\nCode=S95\r\nGradeType=1\r\n"
    "Price01=1.235\r\nPrice03=2.500\r\n"
    "\r\n[Grade03]\r\nNumber=7\r\nName=<null>\r\nShortName=\r\nCode=R\r\nGradeType=-3\r\n"
    "Price08=-1.500\r\n"
    "\r\n[Tank02]\r\nNumber=2\r\nName=Tank two\r\nGrade=3\r\nType=2\r\nCapacity=10000.000\r\n"
    "Diameter=2.500\r\nTankGauge=4\r\nProbe=-2\r\nGaugeAlarmsMask=-2147483647\r\n"
    "SlotZigBeeID=-1\r\nProbeType=3\r\nProbeSerialNo=40000\r\n"
    "\r\n[Tank05]\r\nNumber=5\r\nName=<null>\r\nGrade=-1\r\nType=0\r\nCapacity=1.235\r\n"
    "Diameter=0.000\r\nTankGauge=0\r\nProbe=0\r\nGaugeAlarmsMask=0\r\nSlotZigBeeID=0\r\n"
    "ProbeType=0\r\nProbeSerialNo=0\r\n";

const char kBlocksConsole[] =
    "\n  0 ports exported successfully.\n"
    "..\n  2 grades exported successfully.\n"
    "..\n  2 Tanks exported successfully.\n"
    "\nAll done.\n";

TEST(ExtractExport, GradesAndTanksByteForByteIntoAFreshFile) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  // Old content of that name must not survive, neither a longer file nor a second run.
  ASSERT_TRUE(e2e::WriteFile(file, std::string(20000, 'x') + "\r\n[Grade09]\r\nNumber=9\r\n"));
  for (int run = 1; run <= 2; ++run) {
    e2e::RunResult result = e2e::RunExtract(dir, {"EXPORT", file, server.Address()});
    EXPECT_EQ(result.exitCode, 0) << run;
    EXPECT_EQ(result.output, e2e::ConsoleStart(server.Address(), "export") + kBlocksConsole)
        << run;
    std::string text = e2e::ReadFile(file);
    EXPECT_EQ(e2e::MaskDate(text), e2e::ApplicationSection() + kGradesAndTanks) << run;
    // The file carries passwords: only its owner may read it, whatever rights the old one had.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << run;
    // The date: short date, one blank, time.
    size_t at = text.find("DateGenerated=");
    ASSERT_NE(at, std::string::npos);
    std::string date = text.substr(at + 14, text.find("\r\n", at) - at - 14);
    EXPECT_NE(date.find(' '), std::string::npos) << date;
    EXPECT_NE(date.find_first_of("0123456789"), std::string::npos) << date;
  }
}

TEST(ExtractExport, DevicePathNamesAFileUnderTheDeviceRoot) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult result = e2e::RunExtract(dir, {"export", "\\config.ini", server.Address()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(dir.Path("config.ini"))),
            e2e::ApplicationSection() + kGradesAndTanks);
}

TEST(ExtractExport, VersionStillAsksEveryCountButWritesNoGradeOrTank) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  e2e::RunResult result = e2e::RunExtract(dir, {"VERSION", file, server.Address(), "/PAM"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, e2e::ConsoleStart(server.Address(), "export") +
                               "\n  0 ports exported successfully.\n\nAll done.\n");
  std::string text = e2e::MaskDate(e2e::ReadFile(file));
  EXPECT_TRUE(text.starts_with(e2e::ApplicationSection() + "\r\n[Log]\r\n")) << text;
  EXPECT_TRUE(text.ends_with("PumpType=4\r\n")) << text;  // [Pam] is the last section
  std::string log = server.Log();
  for (const char* call : {"GetGradesCount()", "GetTanksCount()", "GetPumpsCount()",
                           "GetSensorsCount()", "GetProductsCount(", "GetAttendantsCount()",
                           "GetCardClientsCount()"})
    EXPECT_EQ(e2e::CountOf(log, call), 1) << call;
  EXPECT_EQ(e2e::CountOf(log, "GetGradeByOrdinal"), 0);
  EXPECT_EQ(e2e::CountOf(log, "GetTankByOrdinal"), 0);
}

// The file convention holds for every block, not only grades and tanks: a null text is
// "<null>", an empty one is nothing after the "=".
TEST(ExtractExport, NullTextsOfEveryBlockAreWrittenAsNull) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader() +
                               "\n[port 1]\nNumber = 1\nName = null\nSerialNo = \"\"\n"
                               "\n[sensor 2]\nNumber = 2\nName = null\n");
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  ASSERT_EQ(e2e::RunExtract(dir, {"export", file, server.Address()}).exitCode, 0);
  std::string text = e2e::ReadFile(file);
  EXPECT_NE(text.find("\r\n[Port01]\r\nNumber=1\r\nName=<null>\r\nSerialNo=\r\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\r\n[Sensor02]\r\nNumber=2\r\nName=<null>\r\n"), std::string::npos)
      << text;
}

TEST(ExtractExport, AFileThatCannotBeReplacedOrCreatedEndsTheRunWithMinusOne) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();

  // A folder of that name cannot be deleted: it stays as it was.
  const std::string folder = dir.Path("taken.ini");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(e2e::WriteFile(folder + "/keep", "kept"));
  e2e::RunResult result = e2e::RunExtract(dir, {"export", folder, server.Address()});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_TRUE(result.output.starts_with(e2e::ConsoleStart(server.Address(), "export") +
                                        "Cannot delete the old file " + folder +
                                        " - Access is denied. (error 5)\n"))
      << result.output;
  EXPECT_EQ(e2e::ReadFile(folder + "/keep"), "kept");

  // A file in a folder that does not exist cannot be created.
  const std::string missing = dir.Path("no-such-folder/out.ini");
  result = e2e::RunExtract(dir, {"export", missing, server.Address()});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output, e2e::ConsoleStart(server.Address(), "export") +
                               "Cannot create the file " + missing +
                               " - The system cannot find the path specified. (error 3)\n");
  EXPECT_FALSE(e2e::Exists(missing));
  // Neither run went further than the file.
  EXPECT_EQ(e2e::CountOf(server.Log(), "ServerVersion()"), 0);
}

// A device path (a leading backslash) that cannot be used names the device root it was looked
// for under, and how to choose another; the system's reason comes first, as for any file.
TEST(ExtractExport, ADevicePathThatCannotBeUsedNamesTheDeviceRoot) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string noRoot = dir.Path("no-root");
  auto note = [](const std::string& root) {
    return " The device root is " + root + " (set VQ_ROOT to use another folder).\n";
  };
  struct Case {
    std::string root;  // VQ_ROOT
    std::string verb;
    std::string file;
    std::string console;  // after the logon lines
  };
  const Case cases[] = {
      {noRoot, "export", "\\config.ini",
       "Cannot create the file \\config.ini - The system cannot find the path specified. (error 3)" +
           note(noRoot)},
      {dir.Path(), "export", "\\no-folder\\config.ini",
       "Cannot create the file \\no-folder\\config.ini - The system cannot find the path "
       "specified. (error 3)" + note(dir.Path())},
      {noRoot, "import", "\\config.ini",
       "Cannot read the file \\config.ini - The system cannot find the path specified. (error 3)" +
           note(noRoot)},
      {dir.Path(), "import", "\\missing.ini",
       "Cannot read the file \\missing.ini - The system cannot find the file specified. (error 2)" +
           note(dir.Path())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.file + " under " + c.root);
    e2e::RunResult run = e2e::RunProgram(std::string(VQ_BIN_DIR) + "/VQExtract",
                                         {c.verb, c.file, server.Address()}, {"VQ_ROOT=" + c.root});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), c.verb) + c.console);
  }
  EXPECT_FALSE(e2e::Exists(noRoot));
  EXPECT_FALSE(e2e::Exists(dir.Path("config.ini")));
}

TEST(ExtractExport, AFileThatCannotTakeAllItsLinesEndsTheRunWithMinusOne) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string whole = dir.Path("whole.ini");
  ASSERT_EQ(e2e::RunExtract(dir, {"export", whole, server.Address()}).exitCode, 0);
  const std::string file = dir.Path("out.ini");

  // A full disk, as the program sees it: every write fails with ENOSPC (the platform's fault
  // plan, given to that program only). The stream buffers the lines, so the failure shows
  // when the buffer is written out, at the latest when the file is closed.
  e2e::RunResult result = e2e::RunExtract(dir, {"export", file, server.Address()}, {"VQ_FAULTS=write@1+=ENOSPC"});

  EXPECT_EQ(result.exitCode, 255) << result.output;
  // The reason is the stream's error where the C library kept it, else a plain statement.
  const std::string failed = "Cannot write the file " + file + " - ";
  const size_t at = result.output.rfind(failed);
  ASSERT_NE(at, std::string::npos) << result.output;
  const std::string reason = result.output.substr(at + failed.size());
  EXPECT_TRUE(reason == "No space left on device.\n" ||
              reason == "The system did not take all of the file's data.\n") << reason;
  EXPECT_EQ(result.output.find("All done."), std::string::npos) << result.output;
  // What reached the file (nothing, here) is the start of the whole export, and not all of it.
  const std::string part = e2e::ReadFile(file), all = e2e::ReadFile(whole);
  EXPECT_LT(part.size(), all.size());
  EXPECT_TRUE(e2e::MaskDate(all).starts_with(e2e::MaskDate(part))) << part;
}

TEST(ExtractExport, RoundTripThroughAnImport) {
  e2e::CTempDir dir;
  e2e::CServer source(dir, kStation);
  ASSERT_TRUE(source.Running()) << source.Problem();
  const std::string file = dir.Path("out.ini");
  ASSERT_EQ(e2e::RunExtract(dir, {"export", file, source.Address()}).exitCode, 0);
  source.Stop();

  e2e::CServer target(dir, e2e::StationHeader());
  ASSERT_TRUE(target.Running()) << target.Problem();
  e2e::RunResult result = e2e::RunExtract(dir, {"import", file, target.Address()});
  EXPECT_EQ(result.exitCode, 0);
  // [Tank05] names grade -1: not imported, silently.
  EXPECT_EQ(result.output, e2e::ConsoleStart(target.Address(), "import") +
                               "\n  Grades ..\n  Tanks ..  2 Grades imported successfully.\n"
                               "  1 Tank imported successfully.\n\nAll done.\n");
  std::string state = target.State();
  // Prices travel with three decimals, and the list ends at the missing Price02.
  EXPECT_EQ(e2e::StateRecord(state, "grade 1"),
            "[grade 1]\nNumber = 1\nName = \"Super\"\nShortName = \"SUP\"\nCode = \"S95\"\n"
            "GradeType = 1\nPrice1 = 1.235\nPrice2 = 0\nPrice3 = 0\nPrice4 = 0\nPrice5 = 0\n"
            "Price6 = 0\nPrice7 = 0\nPrice8 = 0\n");
  // A null name comes back as the six characters "<null>"; the negative price ends the list.
  EXPECT_EQ(e2e::StateRecord(state, "grade 3"),
            "[grade 3]\nNumber = 7\nName = \"<null>\"\nShortName = \"\"\nCode = \"R\"\n"
            "GradeType = -3\nPrice1 = 0\nPrice2 = 0\nPrice3 = 0\nPrice4 = 0\nPrice5 = 0\n"
            "Price6 = 0\nPrice7 = 0\nPrice8 = 0\n");
  // The eight further reals arrive as 0.0; ProbeSerialNo 40000 as its low 16 bits, signed.
  EXPECT_EQ(e2e::StateRecord(state, "tank 2"),
            "[tank 2]\nNumber = 2\nName = \"Tank two\"\nGrade = 3\nType = 2\nCapacity = 10000\n"
            "Diameter = 2.5\nReal1 = 0\nReal2 = 0\nReal3 = 0\nReal4 = 0\nReal5 = 0\nReal6 = 0\n"
            "Real7 = 0\nReal8 = 0\nTankGauge = 4\nProbe = -2\nGaugeAlarmsMask = 0x80000001\n"
            "SlotZigBeeID = -1\nProbeType = 3\nProbeSerialNo = -25536\n");
  EXPECT_EQ(e2e::StateRecord(state, "tank 5"), "");
}

}  // namespace
