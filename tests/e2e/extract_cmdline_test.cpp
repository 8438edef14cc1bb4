// VQExtract's command line and logon, run as a program: usage lines, keyword scan, option
// combinations as the export's header sections show them, logon attempts and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

const char kUsageAll[] =
    "VQExtract IMPORT | EXPORT | VERSION <destination INI file name> [<server name>|<server IP>] "
    "[/PAM | /Company] \n";
const char kUsageNoFile[] =
    "VQExtract IMPORT | EXPORT <destination INI file name> [<server name>|<server IP>] "
    "[/PAM | /Company] \n";

const char kEmptyBlocks[] = "\n  0 ports exported successfully.\n\nAll done.\n";

struct UsageCase {
  std::vector<std::string> args;
  const char* expected;
};

TEST(ExtractCommandLine, UsageLinesAndExitCode) {
  const UsageCase cases[] = {
      {{}, kUsageAll},
      {{"out.ini"}, kUsageAll},                      // one argument is not enough
      {{"EXPORT"}, kUsageAll},
      {{"EXPORT", "/PAM"}, kUsageNoFile},            // two arguments, but no file name
      {{"import", "/gsc", "/IPT"}, kUsageNoFile},    // keywords in any case
      {{"VERSION", "/Company", "IMPORT"}, kUsageNoFile},
  };
  e2e::CTempDir dir;
  for (const UsageCase& c : cases) {
    e2e::RunResult run = e2e::RunExtract(dir, c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(run.output, c.expected) << shown;
    EXPECT_EQ(run.exitCode, 255) << shown;  // -1
  }
}

TEST(ExtractCommandLine, FailingLogonTriesSixTimesForImportOnceForExport) {
  e2e::CTempDir dir;
  const std::string file = dir.Path("station.ini");
  const std::string refused = "Logon failed - Connection refused by the server.\n";
  const std::string noServer = vqkit::FreeLoopback();  // nothing listens there

  e2e::RunResult import = e2e::RunExtract(dir, {"IMPORT", file, noServer});
  std::string expected = "VQExtract 25.61\n\nConnecting to " + noServer + " for import.\n";
  for (int j = 1; j <= 6; ++j)
    expected += "Try " + std::to_string(j) + ", Connecting to " + noServer + " for import.\n";
  expected += refused;
  EXPECT_EQ(import.output, expected);
  EXPECT_EQ(import.exitCode, 255);

  for (const char* mode : {"EXPORT", "version"}) {
    e2e::RunResult run = e2e::RunExtract(dir, {mode, file, noServer});
    EXPECT_EQ(run.output, "VQExtract 25.61\n\nConnecting to " + noServer + " for export.\n"
                          "Try 1, Connecting to " + noServer + " for export.\n" + refused)
        << mode;
    EXPECT_EQ(run.exitCode, 255) << mode;
  }
  EXPECT_FALSE(e2e::Exists(file));  // nothing was written without a logon
}

TEST(ExtractCommandLine, ImportRetriesUntilALogonSucceedsAndReportsTheLastFailure) {
  e2e::CTempDir dir;
  const std::string file = dir.Path("station.ini");
  ASSERT_TRUE(e2e::WriteFile(file, "\r\n[Application]\r\nName=x\r\n"));

  // The first two logons fail, the third goes through.
  e2e::CServer late(dir, e2e::StationHeader(),
                    {"--fail", "ClientLogonEx=1@1", "--fail", "ClientLogonEx=1@2"});
  ASSERT_TRUE(late.Running()) << late.Problem();
  const std::string a = late.Address();
  e2e::RunResult run = e2e::RunExtract(dir, {"import", file, a});
  EXPECT_EQ(run.output, "VQExtract 25.61\n\nConnecting to " + a + " for import.\n" +
                            "Try 1, Connecting to " + a + " for import.\n" +
                            "Try 2, Connecting to " + a + " for import.\n" +
                            "Try 3, Connecting to " + a + " for import.\n" + "\nAll done.\n");
  EXPECT_EQ(run.exitCode, 0);
  late.Stop();

  // Every logon fails; the report gives the sixth attempt's code, not the first's.
  e2e::CServer never(dir, e2e::StationHeader(),
                     {"--fail", "ClientLogonEx=3@6", "--fail", "ClientLogonEx=1"});
  ASSERT_TRUE(never.Running()) << never.Problem();
  run = e2e::RunExtract(dir, {"import", file, never.Address()});
  EXPECT_EQ(e2e::CountOf(run.output, "Connecting to " + never.Address() + " for import.\n"), 7);
  EXPECT_TRUE(run.output.ends_with("Try 6, Connecting to " + never.Address() +
                                   " for import.\nLogon failed - Bad argument.\n"))
      << run.output;
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(e2e::CountOf(never.Log(), "ClientLogoff("), 0);  // no logoff without a logon
}

TEST(ExtractCommandLine, FailedSetClientTypeIsReportedAndTheRunGoesOn) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader(), {"--fail", "SetClientType=1"});
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, server.Address()});
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            "SetClientType failed - Call failed by the server.\n" + kEmptyBlocks);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(file)), e2e::ApplicationSection());
  // The client type that the server recorded, and a logoff at the end.
  std::string log = server.Log();
  EXPECT_NE(log.find("SetClientType(1587641357)"), std::string::npos) << log;  // 0x5EA17C0D
  // The logon's fixed arguments as the server received them (the server name and the call
  // port only serve the connection).
  EXPECT_NE(log.find("ClientLogonEx(1, 110, 5, 5124, 10000, 0, 0, 1024)"), std::string::npos)
      << log;
  EXPECT_EQ(e2e::CountOf(log, "ClientLogoff()"), 1) << log;
}

// The gateway settings sections as the export writes them.
std::string Gateway(const char* protocol, bool gsc, bool ipt) {
  std::string text =
      "\r\n[Log]\r\nScreen=1\r\nFile=1\r\nSocket=0\r\n"
      "\r\n[Server]\r\nName=<local>\r\nCallPort=5123\r\nEventsPort=5124\r\nCallTimeout=10000\r\n"
      "\r\n[Port]\r\nName=COM2\r\n"
      "\r\n[Protocol]\r\nName=" + std::string(protocol) + "\r\n"
      "\r\n[Company]\r\nBaudrate=9600\r\nDataBits=8\r\nParity=N\r\nStopBits=1\r\n"
      "\r\n[Pam]\r\nBaudrate=4800\r\nDataBits=7\r\nParity=O\r\nStopBits=1\r\nPriceDspFormat=1\r\n"
      "VolumeDspFormat=10\r\nValueDspFormat=10\r\nPumpType=4\r\n";
  if (gsc)
    text += "\r\n[GSC]\r\nGSC=Yes\r\nName=192.168.1.100\r\nCommandPort=6001\r\nEventPort=6003\r\n"
            "LogAll=No\r\nAutoClear=No\r\n";
  if (ipt)
    text += "\r\n[IPT]\r\nIPT=Yes\r\nTerminal=1\r\nPort=COM1\r\nBaudrate=9600\r\nDataBits=8\r\n"
            "Parity=N\r\nStopBits=1\r\n";
  return text;
}

struct OptionCase {
  std::vector<std::string> options;
  std::string header;  // what follows [Application]
};

TEST(ExtractCommandLine, OptionCombinationsChooseTheGatewaySections) {
  const OptionCase cases[] = {
      {{}, ""},
      {{"/PAM"}, Gateway("PAM", false, false)},
      {{"/COMPANY"}, Gateway("Company", false, false)},
      {{"/company"}, Gateway("Company", false, false)},
      {{"/GSC"}, Gateway("PAM", true, false)},
      {{"/IPT"}, Gateway("PAM", true, true)},
      {{"/COMPANY", "/GSC"}, Gateway("PAM", true, false)},  // GSC turns PAM on, Company off
      {{"/Company", "/ipt"}, Gateway("PAM", true, true)},
      {{"/PAM", "/COMPANY"}, Gateway("Company", false, false)},  // the later one wins
      {{"/COMPANY", "/PAM"}, Gateway("PAM", false, false)},
  };
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = {"export", file, server.Address()};
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());  // options anywhere
    e2e::RunResult run = e2e::RunExtract(dir, args);
    std::string shown = c.options.empty() ? "no option" : c.options[0] + " ...";
    EXPECT_EQ(run.exitCode, 0) << shown;
    EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") + kEmptyBlocks) << shown;
    EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(file)), e2e::ApplicationSection() + c.header) << shown;
  }
}

TEST(ExtractCommandLine, PlainWordsAreFileNameThenServerAndModesOverrideEachOther) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader() + "\n[grade 1]\nNumber = 1\nName = \"Super\"\n");
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string a = server.Address();
  const std::string file = dir.Path("out.ini");

  // A file name and a server: export, the default mode.
  e2e::RunResult run = e2e::RunExtract(dir, {file, a});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, e2e::ConsoleStart(a, "export") +
                            "\n  0 ports exported successfully.\n.\n  1 grades exported "
                            "successfully.\n\nAll done.\n");
  const std::string full = e2e::MaskDate(e2e::ReadFile(file));
  EXPECT_NE(full.find("[Grade01]"), std::string::npos) << full;

  // IMPORT then VERSION: the export limited to the header (no grade section, no summary).
  run = e2e::RunExtract(dir, {"IMPORT", file, a, "VERSION"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, e2e::ConsoleStart(a, "export") + kEmptyBlocks);
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(file)), e2e::ApplicationSection());

  // VERSION then IMPORT: an import, which ignores VERSION. Two plain words after the file
  // name: the server named last counts.
  ASSERT_TRUE(e2e::WriteFile(file, full));
  run = e2e::RunExtract(dir, {"VERSION", "IMPORT", file, vqkit::FreeLoopback(), a});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, e2e::ConsoleStart(a, "import") +
                            "\n  Grades .  1 Grade imported successfully.\n\nAll done.\n");
  EXPECT_NE(server.Log().find("SetGradePropertiesEx(1, 1, \"Super\""), std::string::npos);
}

}  // namespace
