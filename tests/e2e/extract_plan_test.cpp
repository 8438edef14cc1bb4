// VQExtract IMPORT ... /CHECK: the plan of an import, read from the server with read calls
// only. An export of the station plans as "nothing would change" (the values the file
// carries one way only included); each edit of the file shows as the change the import would
// make; new records, records the import passes over and their dependencies are planned as
// the import would bring them in; and a plan, the import and a second plan agree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// One record of each kind, with values that the file carries one way only: a ProtocolID
// that the import reduces to 16 bits, the ZigBee network settings and firmware versions, a
// grade price after a gap, a hose price of 0.1 or less and a hose after a gap, a null text,
// a date with five decimals, an odometer with two and a factor of 0; texts that the file holds
// otherwise (blanks around them, a tab, quotes around them, a character above Latin-1).
const char kStation[] = R"st([station]
ServerVersion = "VQServer 1.0 (stand-in)"

[port 1]
Number = 1
Name = "COM1"
ProtocolID = 40000
DeviceType = 2
SerialNo = "P-1"
PanID = 0x1234
Channels = 0x800
KeyA = 0x1
KeyB = 0x2
FirmwareVersion = "1.0"

[zigbee 1]
Number = 1
Name = "ZB"
DeviceType = 1
SerialNumber = "Z-1"
NodeIdentifier = "N1"
PortID = 1
FirmwareVersion = "2.0"

[grade 1]
Number = 1
Name = "U95"
ShortName = "U"
Code = "95"
GradeType = 1
Price1 = 1.5
Price3 = 1.7

[tank 1]
Number = 1
Name = "T1"
Grade = 1
Capacity = 5000.5
Diameter = 2
TankGauge = 1
SlotZigBeeID = -1

[pump 1]
Number = 1
Name = "Pump 1"
PhysicalNumber = 1
PortID = 1
AttendantID = -1
Slot = 3
MuxSlotZigBeeID = -1

[hose 11]
Number = 1
PumpID = 1
TankID = 1
PhysicalNumber = 1
Price1 = 1.23456
Price2 = 0.05
Enabled = 1

[hose 13]
Number = 3
PumpID = 1
TankID = 1
Price1 = 2

[sensor 1]
Number = 1
Name = "S1"
PortID = 1
SlotZigBeeID = -1

[product 12]
Number = 12
Name = "Oil"
Tag = null
Price1 = 4.5

[attendant 1]
Number = 1
Name = "Ann"
ShortName = "  A\tB  "
Tag = "\"T\""
IDNumber = "\u0141x"
Type = 2

[client 1]
Number = 1
Name = "Fleet"
CardType = 1
ParentID = -1
LimitValue = 100
ExpirationDate = 43831.51234
Odometer = 12345.67
Factor = 0

[client 2]
Number = 2
Name = "Driver"
CardType = 5
ParentID = 1
Factor = 1
)st";

const char kNothing[] = "\n0 new, 0 changed, 0 not imported.\nNothing would change.\n";
const char kChanges[] = "The import would make these changes.\n";

// The text with every edit applied (from, to); a from that is not there gives a text that
// says so, which no plan matches.
std::string Edited(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    size_t at = text.find(from);
    if (at == std::string::npos) return "edit not found: " + from;
    text.replace(at, from.size(), to);
  }
  return text;
}

// The plan's lines without the values listed under a new record (the indented lines).
std::string WithoutListings(const std::string& plan) {
  std::string out;
  size_t pos = 0;
  while (pos < plan.size()) {
    size_t end = plan.find('\n', pos);
    end = end == std::string::npos ? plan.size() : end + 1;
    if (plan.compare(pos, 4, "    ") != 0) out += plan.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

// Exports the station of server into dir as "station.ini" and returns the file's text.
std::string ExportOf(const e2e::CTempDir& dir, const e2e::CServer& server) {
  const std::string file = dir.Path("station.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, server.Address()});
  if (run.exitCode != 0) return "export failed: " + run.output;
  return e2e::ReadFile(file);
}

// Runs the plan of text (written as name) against server; the console after the logon lines.
e2e::RunResult Plan(const e2e::CTempDir& dir, const e2e::CServer& server, const std::string& text,
                    const std::string& name, const std::string& word = "/CHECK") {
  e2e::RunResult run;
  const std::string file = dir.Path(name);
  if (!e2e::WriteFile(file, text)) {
    run.output = "cannot write " + file;
    return run;
  }
  run = e2e::RunExtract(dir, {"import", file, server.Address(), word});
  const std::string start = e2e::ConsoleStart(server.Address(), "import check");
  if (run.output.starts_with(start))
    run.output.erase(0, start.size());
  else
    run.output = "unexpected start: " + run.output;
  return run;
}

struct PlanCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> edits;  // of the station's export
  std::string appended;                                     // sections added at the end
  std::string plan;  // the console after the logon lines, without the listings of new records
  int exitCode;
};

TEST(ExtractPlan, ShowsWhatTheImportWouldChangeRecordByRecord) {
  const PlanCase cases[] = {
      {"an export of the station", {}, "", kNothing, 0},
      {"values the import never writes back",
       {{"PanID=0x1234", "PanID=0x9999"},
        {"Channels= 11\r\n", "Channels= 12,13\r\n"},
        {"FirmwareVersion=1.0", "FirmwareVersion=9.9"},
        {"Price03=1.700", "Price03=2.000"},
        {"Hose3Price1=2.000", "Hose3Price1=3.000"},
        {"QuickCode=0", "QuickCode=5"},
        {"ExpirationDate=43831.51234", "ExpirationDate=43831.51231"}},
       "",
       kNothing,
       0},
      {"a port", {{"Name=COM1", "Name=COM9"}}, "",
       "~ [Port01] Name: 'COM1' -> 'COM9'\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a ZigBee device", {{"NodeIdentifier=N1", "NodeIdentifier=N2"}}, "",
       "~ [ZigBee01] NodeIdentifier: 'N1' -> 'N2'\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a grade and its first price", {{"Name=U95", "Name=U98"}, {"Price01=1.500", "Price01=1.6"}},
       "",
       "~ [Grade01] Name: 'U95' -> 'U98'\n~ [Grade01] Price01: 1.5 -> 1.6\n"
       "\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a tank", {{"Capacity=5000.500", "Capacity=6000.25"}}, "",
       "~ [Tank01] Capacity: 5000.5 -> 6000.25\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a pump and its first hose",
       {{"Slot=3", "Slot=4"}, {"Hose1Price1=1.235", "Hose1Price1=1.3"}},
       "",
       "~ [Pump01] Slot: 3 -> 4\n~ [Pump01] Hose1Price1: 1.23456 -> 1.3\n"
       "\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a sensor", {{"Name=S1", "Name=\"S 2\""}}, "",
       "~ [Sensor01] Name: 'S1' -> 'S 2'\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a product", {{"Price1=4.500", "Price1=4.75"}}, "",
       "~ [Product012] Price1: 4.5 -> 4.75\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"an attendant", {{"\r\nType=2\r\n", "\r\nType=3\r\n"}}, "",
       "~ [Attendant01] Type: 2 -> 3\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a card client", {{"LimitValue=100.000", "LimitValue=150.5"}}, "",
       "~ [Client001] LimitValue: 100 -> 150.5\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a value finer than the export writes it, within what the import reads",
       {{"Odometer=12345.7", "Odometer=12345.68"}}, "",
       "~ [Client001] Odometer: 12345.67 -> 12345.68\n\n0 new, 1 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a hose's tank and the tank's grade are planned before the hose",
       {},
       "\r\n[Pump02]\r\nNumber=2\r\nName=New\r\nHose1ID=21\r\nHose1Tank=2\r\n"
       "\r\n[Tank02]\r\nNumber=2\r\nName=T2\r\nGrade=2\r\n"
       "\r\n[Grade02]\r\nNumber=2\r\nName=G2\r\nPrice01=1.9\r\n",
       "+ [Pump02] (new)\n+ [Grade02] (new)\n+ [Tank02] (new)\n+ [Pump02] Hose1 (new)\n"
       "\n3 new, 0 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"a card client's parent is planned first, and once",
       {},
       "\r\n[Client003]\r\nNumber=3\r\nName=Card\r\nCardType=7\r\nParentID=13\r\n"
       "\r\n[Product013]\r\nNumber=13\r\nName=Gas\r\n"
       "\r\n[Client004]\r\nNumber=4\r\nName=Card 2\r\nCardType=8\r\nParentID=13\r\n",
       "+ [Product013] (new)\n+ [Client003] (new)\n+ [Client004] (new)\n"
       "\n3 new, 0 changed, 0 not imported.\n" +
           std::string(kChanges),
       1},
      {"records the import passes over, with the reason",
       {},
       "\r\n[Tank07]\r\nNumber=7\r\nGrade=8\r\n\r\n[Client009]\r\nNumber=9\r\nCardType=4\r\n"
       "ParentID=9\r\n\r\n[Pump05]\r\nName=No number\r\n\r\n[Client010]\r\nNumber=10\r\n"
       "CardType=5\r\nParentID=6\r\n",
       "! [Grade08] not imported: no Number of 1 or more\n"
       "! [Tank07] not imported: its grade 8 is not imported\n"
       "! Client 009: parent chain loops back to it, not imported.\n"
       "! [Pump05] not imported: no Number of 1 or more\n"
       "! [Attendant06] not imported: no Number of 1 or more\n"
       "! [Client010] not imported: its parent 6 (card type 5) is not imported\n"
       "\n0 new, 0 changed, 6 not imported.\nNothing would change.\n",
       0},
  };
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string exported = ExportOf(dir, server);
  int n = 0;
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Edited(exported, c.edits) + c.appended;
    ++n;
    e2e::RunResult run = Plan(dir, server, text, "plan" + std::to_string(n) + ".ini",
                              n % 2 == 0 ? "/check" : "/CHECK");
    EXPECT_EQ(WithoutListings(run.output), c.plan);
    EXPECT_EQ(run.exitCode, c.exitCode == -1 ? 255 : c.exitCode);
  }
}

// A new record lists the values the import would give it: those the file carries, as the
// import reads them (missing keys as 0, a text in quotes without them).
TEST(ExtractPlan, ANewRecordListsTheValuesItWouldGet) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = Plan(dir, server,
                            "\r\n[Sensor02]\r\nNumber=2\r\nName=\"New one\"\r\nPortID=70000\r\n"
                            "Type=70000\r\n",
                            "in.ini");
  EXPECT_EQ(run.output,
            "+ [Sensor02] (new)\n    Number: 2\n    Name: 'New one'\n    PortID: 70000\n"
            "    Type: 4464\n    Address: 0\n    SensorNo: 0\n    SlotZigBeeID: 0\n"
            "    SensorSerialNo: 0\n\n1 new, 0 changed, 0 not imported.\n" +
                std::string(kChanges));
  EXPECT_EQ(run.exitCode, 1);
}

// The values the file does not carry and that the import resets (the eight reals of a tank,
// the four of a hose) are changes too, and the plan names them so.
TEST(ExtractPlan, ValuesTheImportResetsAreShownAsChanges) {
  e2e::CTempDir dir;
  const std::string station =
      Edited(kStation, {{"TankGauge = 1\n", "TankGauge = 1\nReal3 = 9\n"},
                        {"Price2 = 0.05\n", "Price2 = 0.05\nReal1 = 0.5\n"}});
  e2e::CServer server(dir, station);
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = Plan(dir, server, ExportOf(dir, server), "in.ini");
  EXPECT_EQ(run.output,
            "~ [Tank01] Real3 (not in the file): 9 -> 0\n"
            "~ [Pump01] Hose1Real1 (not in the file): 0.5 -> 0\n"
            "\n0 new, 2 changed, 0 not imported.\n" +
                std::string(kChanges));
  EXPECT_EQ(run.exitCode, 1);
}

struct FailureCase {
  const char* what;
  std::vector<std::string> serverOptions;
  bool reachable;          // false: the plan goes to an address where nothing listens
  bool fileThere;          // false: the plan names a file that does not exist
  std::string mustContain;
};

TEST(ExtractPlan, FailuresEndWithMinusOne) {
  const std::string noServer = vqkit::FreeLoopback();  // nothing listens there
  const FailureCase cases[] = {
      {"a read call fails", {"--fail", "GetPumpPropertiesEx=1@2"}, true, true,
       "GetPumpProperties failed. - Call failed by the server.\n"},
      {"the server is not there", {}, false, true,
       "Try 6, Connecting to " + noServer + " for import check.\n"
       "Logon failed - Connection refused by the server.\n"},
      {"the file is not there", {}, true, false,
       " - The system cannot find the file specified. (error 2)\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::CTempDir dir;
    e2e::CServer server(dir, kStation, c.serverOptions);
    ASSERT_TRUE(server.Running()) << server.Problem();
    const std::string file = dir.Path("in.ini");
    if (c.fileThere) {
      ASSERT_TRUE(e2e::WriteFile(file, ExportOf(dir, server)));
    }
    e2e::RunResult run = e2e::RunExtract(
        dir, {"import", file, c.reachable ? server.Address() : noServer, "/CHECK"});
    EXPECT_NE(run.output.find(c.mustContain), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(run.output.find("Nothing would change"), std::string::npos) << run.output;
    EXPECT_EQ(e2e::Exists(file), c.fileThere);
  }
}

TEST(ExtractPlan, CheckGoesWithImportOnly) {
  e2e::CTempDir dir;
  const std::string file = dir.Path("out.ini");
  for (const char* verb : {"export", "VERSION"}) {
    e2e::RunResult run = e2e::RunExtract(dir, {verb, file, vqkit::FreeLoopback(), "/Check"});
    EXPECT_EQ(run.output, "/CHECK shows the plan of an IMPORT; EXPORT and VERSION have none.\n");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(e2e::Exists(file));
  }
}

// The call names in the server's log, one per call, in order.
std::vector<std::string> CallNames(const std::string& log) {
  std::vector<std::string> names;
  const std::string marker = ": ";
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    pos = end + 1;
    size_t open = line.find('(');
    size_t client = line.find("client ");
    if (open == std::string::npos || client == std::string::npos) continue;
    size_t begin = line.find(marker, client);
    if (begin == std::string::npos || begin > open) continue;
    names.push_back(line.substr(begin + marker.size(), open - begin - marker.size()));
  }
  return names;
}

// The records of a state file that differ between two states, by header ("pump 1").
std::set<std::string> ChangedRecords(const std::string& before, const std::string& after) {
  std::set<std::string> headers;
  for (const std::string* state : {&before, &after}) {
    for (size_t at = state->find('['); at != std::string::npos; at = state->find("\n[", at + 1)) {
      size_t begin = state->at(at) == '[' ? at + 1 : at + 2;
      size_t end = state->find(']', begin);
      if (end == std::string::npos) break;
      headers.insert(state->substr(begin, end - begin));
    }
  }
  std::set<std::string> changed;
  for (const std::string& h : headers)
    if (e2e::StateRecord(before, h) != e2e::StateRecord(after, h)) changed.insert(h);
  return changed;
}

// A file with a change of every kind, a new record and records the import passes over.
std::string EveryKindOfChange(const std::string& exported) {
  return Edited(exported, {{"Name=COM1", "Name=COM9"},
                           {"NodeIdentifier=N1", "NodeIdentifier=N2"},
                           {"Price01=1.500", "Price01=1.6"},
                           {"Capacity=5000.500", "Capacity=6000.25"},
                           {"Hose1Price1=1.235", "Hose1Price1=1.3"},
                           {"Name=S1", "Name=S2"},
                           {"Price1=4.500", "Price1=4.75"},
                           {"\r\nType=2\r\n", "\r\nType=3\r\n"},
                           {"LimitValue=100.000", "LimitValue=150.5"}}) +
         "\r\n[Sensor02]\r\nNumber=2\r\nName=New\r\n";
}

// A plan reads and never writes: the server sees the logon, read calls and the logoff, its
// state stays byte for byte what it was, and so does the file.
TEST(ExtractPlan, APlanMakesReadCallsOnly) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, kStation);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string text = EveryKindOfChange(ExportOf(dir, server)) +
                           "\r\n[Client009]\r\nNumber=9\r\nCardType=4\r\nParentID=9\r\n";
  const std::string stateBefore = server.State();
  const size_t logBefore = server.Log().size();

  e2e::RunResult run = Plan(dir, server, text, "in.ini");
  ASSERT_EQ(run.exitCode, 1) << run.output;
  std::vector<std::string> calls = CallNames(server.Log().substr(logBefore));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "ClientLogonEx");
  EXPECT_EQ(calls.back(), "ClientLogoff");
  for (const std::string& call : calls) {
    EXPECT_TRUE(call.starts_with("Get") || call == "ClientLogonEx" || call == "SetClientType" ||
                call == "ClientLogoff")
        << call;
  }
  EXPECT_EQ(server.State(), stateBefore);
  EXPECT_EQ(e2e::ReadFile(dir.Path("in.ini")), text);
}

// Plan, import, plan: the import changes exactly the records the first plan named, and the
// second plan finds nothing left to change.
TEST(ExtractPlan, APlanThenTheImportThenAPlanFindsNothingLeft) {
  e2e::CTempDir dir;
  const std::string station =
      Edited(kStation, {{"TankGauge = 1\n", "TankGauge = 1\nReal3 = 9\n"}});
  e2e::CServer server(dir, station);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string text = EveryKindOfChange(ExportOf(dir, server));
  const std::string stateBefore = server.State();

  e2e::RunResult first = Plan(dir, server, text, "in.ini");
  EXPECT_EQ(WithoutListings(first.output),
            "~ [Port01] Name: 'COM1' -> 'COM9'\n"
            "~ [ZigBee01] NodeIdentifier: 'N1' -> 'N2'\n"
            "~ [Grade01] Price01: 1.5 -> 1.6\n"
            "~ [Tank01] Capacity: 5000.5 -> 6000.25\n"
            "~ [Tank01] Real3 (not in the file): 9 -> 0\n"
            "~ [Pump01] Hose1Price1: 1.23456 -> 1.3\n"
            "~ [Sensor01] Name: 'S1' -> 'S2'\n"
            "~ [Product012] Price1: 4.5 -> 4.75\n"
            "~ [Attendant01] Type: 2 -> 3\n"
            "~ [Client001] LimitValue: 100 -> 150.5\n"
            "+ [Sensor02] (new)\n"
            "\n1 new, 9 changed, 0 not imported.\n" +
                std::string(kChanges));
  EXPECT_EQ(first.exitCode, 1);

  e2e::RunResult import = e2e::RunExtract(dir, {"import", dir.Path("in.ini"), server.Address()});
  ASSERT_EQ(import.exitCode, 0) << import.output;
  EXPECT_EQ(ChangedRecords(stateBefore, server.State()),
            (std::set<std::string>{"port 1", "zigbee 1", "grade 1", "tank 1", "hose 11",
                                   "sensor 1", "sensor 2", "product 12", "attendant 1",
                                   "client 1"}));

  e2e::RunResult second = Plan(dir, server, text, "in.ini");
  EXPECT_EQ(second.output, kNothing);
  EXPECT_EQ(second.exitCode, 0);
}

}  // namespace
