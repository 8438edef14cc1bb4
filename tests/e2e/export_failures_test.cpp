// Every library call whose failure ends the export, one row each: the run ends with the call's
// own "%s - %s.\n" report in the library's words, exits with -1 and keeps in the file every
// line written before the failure (the file is the fault-free export cut at that point).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// One record of every kind, so that every call of the export is made at least once.
const std::string kStation = e2e::StationHeader() + R"(
[port 1]
Number = 1
Name = "COM1"
ProtocolID = 3
DeviceType = 1
SerialNo = "P-1"
PanID = 0x1234
Channels = 0x00000800
FirmwareVersion = "1.0"

[zigbee 1]
Number = 1
Name = "ZB1"
PortID = 1
FirmwareVersion = "2.0"

[grade 1]
Number = 1
Name = "Super"
Price1 = 1.2346
Price3 = 2.5

[grade 2]
Number = 2
Name = "Diesel"
Price2 = 3

[tank 1]
Number = 1
Name = "T1"
Grade = 1

[pump 1]
Number = 1
Name = "P1"

[hose 1]
Number = 1
PumpID = 1
TankID = 1
Price1 = 1.5

[hose 2]
Number = 2
PumpID = 1
TankID = 1

[sensor 1]
Number = 1

[product 1]
Number = 1

[attendant 1]
Number = 1

[client 1]
Number = 1
CardType = 1
)";

struct FailureCase {
  std::vector<std::string> fault;  // vqserver options; empty: DllVersion fails in the library
  const char* report;              // the run's last console line
  const char* cutBefore;           // the file is the full export up to the first occurrence
};

// ENTITY BLOCKS: add the rows of the port, ZigBee, pump, sensor, product, attendant and
// card-client calls at the end of this table (GetPortByOrdinal, GetPortProperties,
// GetZB2GConfig, GetZigBeeByOrdinal, GetZigBeeProperties, GetPumpByOrdinal, ...). The station
// above holds one record of every kind; add records there when a row needs more. A failing
// GetDeviceDetails does not end the export and belongs in a test of its own.
const FailureCase kCases[] = {
    {{}, "DllVersion failed. - Out of memory.", "ClientVersion="},
    {{"--fail", "ServerVersion=1"}, "ServerVersion failed. - Call failed by the server.",
     "ServerVersion="},
    {{"--fail", "GetPortsCount=2"}, "GetPortsCount failed. - Unknown record.", "\r\n[Port01]"},
    {{"--fail", "GetZigBeeCount=1"}, "GetZigBeeCount failed. - Call failed by the server.",
     "\r\n[ZigBee01]"},
    {{"--fail", "GetGradesCount=42"},
     "GetGradesCount failed - Call failed by the server (code 42).", "\r\n[Grade01]"},
    {{"--fail", "GetGradeByOrdinal=1@2"},
     "GetGradeByOrdinal failed. - Call failed by the server.", "\r\n[Grade02]"},
    {{"--fail", "GetGradePropertiesEx=2"}, "GetGradePropertiesEx failed. - Unknown record.",
     "\r\n[Grade01]"},
    {{"--fail", "GetGradePrice=1@3"}, "GetGradePrice failed. - Call failed by the server.",
     "Price03="},  // grade 1, level 3: Price01 is already written
    {{"--fail", "GetGradePrice=1@10"}, "GetGradePrice failed. - Call failed by the server.",
     "Price02="},  // grade 2, level 2
    {{"--fail", "GetTanksCount=1"}, "GetTanksCount failed. - Call failed by the server.",
     "\r\n[Tank01]"},
    {{"--fail", "GetTankByOrdinal=1"}, "GetTankByOrdinal failed. - Call failed by the server.",
     "\r\n[Tank01]"},
    {{"--fail", "GetTankPropertiesEx2=2"}, "GetTankPropertiesEx2 failed. - Unknown record.",
     "\r\n[Tank01]"},
    {{"--fail", "GetPumpsCount=1"}, "GetPumpsCount failed. - Call failed by the server.",
     "\r\n[Pump01]"},
    {{"--fail", "GetSensorsCount=1"}, "GetSensorsCount failed. - Call failed by the server.",
     "\r\n[Sensor01]"},
    {{"--fail", "GetProductsCount=1"}, "GetProductsCount failed. - Call failed by the server.",
     "\r\n[Product001]"},
    {{"--fail", "GetAttendantsCount=1"},
     "GetAttendantsCount failed. - Call failed by the server.", "\r\n[Attendant01]"},
    {{"--fail", "GetCardClientsCount=1"},
     "GetCardClientsCount failed. - Call failed by the server.", "\r\n[Client001]"},
    // Ports and ZigBee devices: all three reads come before the section is written.
    {{"--fail", "GetPortByOrdinal=1"}, "GetPortByOrdinal failed. - Call failed by the server.",
     "\r\n[Port01]"},
    {{"--fail", "GetPortProperties=2"}, "GetPortProperties failed. - Unknown record.",
     "\r\n[Port01]"},
    {{"--fail", "GetZB2GConfig=1"}, "GetZB2GConfig failed. - Call failed by the server.",
     "\r\n[Port01]"},
    {{"--fail", "GetZigBeeByOrdinal=1"},
     "GetZigBeeByOrdinal failed. - Call failed by the server.", "\r\n[ZigBee01]"},
    {{"--fail", "GetZigBeeProperties=2"}, "GetZigBeeProperties failed. - Unknown record.",
     "\r\n[ZigBee01]"},
    // Pumps: the pump's own keys are written before its hoses are asked for.
    {{"--fail", "GetPumpByOrdinal=1"}, "GetPumpByOrdinal failed. - Call failed by the server.",
     "\r\n[Pump01]"},
    {{"--fail", "GetPumpPropertiesEx=1"}, "GetPumpProperties failed. - Call failed by the server.",
     "\r\n[Pump01]"},
    {{"--fail", "GetPumpHosesCount=1"}, "GetPumpHosesCount failed. - Call failed by the server.",
     "Hose1ID="},
    {{"--fail", "GetPumpHoseByNumber=1"},
     "GetPumpHoseByNumber failed. - Call failed by the server.", "Hose1ID="},
    {{"--fail", "GetHosePropertiesEx2=1@2"},
     "GetHosePropertiesEx2 failed. - Call failed by the server.", "Hose2ID="},
    {{"--fail", "GetSensorByOrdinal=1"},
     "GetSensorByOrdinal failed. - Call failed by the server.", "\r\n[Sensor01]"},
    {{"--fail", "GetSensorPropertiesEx=1"},
     "GetSensorProperties failed. - Call failed by the server.", "\r\n[Sensor01]"},
    {{"--fail", "GetProductByOrdinal=1"},
     "GetProductByOrdinal failed. - Call failed by the server.", "\r\n[Product001]"},
    {{"--fail", "GetProductProperties=1"},
     "GetProductProperties failed. - Call failed by the server.", "\r\n[Product001]"},
    {{"--fail", "GetAttendantByOrdinal=1"},
     "GetAttendantByOrdinal failed. - Call failed by the server.", "\r\n[Attendant01]"},
    {{"--fail", "GetAttendantPropertiesEx2=1"},
     "GetAttendantPropertiesEx failed. - Call failed by the server.", "\r\n[Attendant01]"},
    {{"--fail", "GetCardClientByOrdinal=1"}, "GetCardClient failed. - Call failed by the server.",
     "\r\n[Client001]"},
    {{"--fail", "GetCardClientPropertiesEx4=1"},
     "GetCardClientPropertiesEx4 failed. - Call failed by the server.", "\r\n[Client001]"},
};

std::string Shown(const FailureCase& c) { return c.fault.empty() ? "DllVersion" : c.fault[1]; }

// The console with the server's address taken out, so that runs against servers on different
// addresses compare.
std::string WithoutAddress(std::string text, const std::string& address) {
  for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at))
    text.replace(at, address.size(), "ADDRESS");
  return text;
}

// The environment that puts the failing DllVersion in front of libVQClient.so.
std::vector<std::string> DllVersionFails() {
  const char* asan = getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  // A sanitizer build wants its runtime first; the preloaded library comes before it.
  options += "verify_asan_link_order=0";
  return {std::string("LD_PRELOAD=") + VQ_DLLVERSION_FAILS, "ASAN_OPTIONS=" + options};
}

// The fault-free export of kStation (file as MaskDate leaves it, console without the
// address), made once per test program.
struct Reference {
  bool made = false;
  std::string file;
  std::string console;
};

const Reference& FullExport(const e2e::CTempDir& dir) {
  static Reference reference;
  if (reference.made) return reference;
  e2e::CServer server(dir, kStation);
  if (!server.Running()) return reference;
  const std::string file = dir.Path("full.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, server.Address()});
  if (run.exitCode != 0 || !run.output.ends_with("\nAll done.\n")) return reference;
  reference.file = e2e::MaskDate(e2e::ReadFile(file));
  reference.console = WithoutAddress(run.output, server.Address());
  reference.made = true;
  return reference;
}

// One row per test, so that ctest runs the rows side by side; each row has its own server.
class ExportFailures : public testing::TestWithParam<size_t> {};

TEST_P(ExportFailures, EndsTheExportWithItsReportAndKeepsTheLinesWritten) {
  const FailureCase& c = kCases[GetParam()];
  e2e::CTempDir dir;
  const Reference& full = FullExport(dir);
  ASSERT_TRUE(full.made) << "the fault-free export failed";
  size_t cut = full.file.find(c.cutBefore);
  ASSERT_NE(cut, std::string::npos) << "the full export has no " << c.cutBefore;

  e2e::CServer server(dir, kStation, c.fault);
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("out.ini");
  e2e::RunResult run =
      c.fault.empty()
          ? e2e::RunExtract(dir, {"export", file, server.Address()}, DllVersionFails())
          : e2e::RunExtract(dir, {"export", file, server.Address()});
  EXPECT_EQ(run.exitCode, 255);
  const std::string report = std::string(c.report) + "\n";
  ASSERT_TRUE(run.output.ends_with(report)) << run.output;
  // Everything before the report is what the fault-free run printed up to that point.
  std::string before =
      WithoutAddress(run.output.substr(0, run.output.size() - report.size()), server.Address());
  EXPECT_TRUE(full.console.starts_with(before)) << run.output;
  EXPECT_EQ(run.output.find("All done."), std::string::npos);
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(file)), full.file.substr(0, cut));
  // The session still ends with a logoff.
  EXPECT_EQ(e2e::CountOf(server.Log(), "ClientLogoff()"), 1);
}

// Test names: the failing call and the row ("GetGradePrice_7").
std::string RowName(const testing::TestParamInfo<size_t>& info) {
  std::string call = Shown(kCases[info.param]);
  call = call.substr(0, call.find('='));
  return call + "_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(EveryFatalCall, ExportFailures,
                         testing::Range<size_t>(0, sizeof kCases / sizeof kCases[0]), RowName);

}  // namespace
