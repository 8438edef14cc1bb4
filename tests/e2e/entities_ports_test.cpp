// Ports, tank gauges and ZigBee devices through the real VQExtract and the server stand-in:
// the sections the export writes, what the import sends back, and the VERSION file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities_support.h"

namespace entities {
namespace {

// Port 5 has Number 15, so the tests can tell the identifier, which names [Port05], from the
// Number written inside it. Port 4 gives no PanID, channels or keys and so shows how missing
// network values are written. HardwareVersion and BootVersion are set here, but no key of the
// export carries them.
const char kPorts45[] = R"([port 4]
Number = 4
Name = "COM4"
ProtocolID = 3
DeviceType = 1
SerialNo = "S4"
FirmwareVersion = "FW4"

[port 5]
Number = 15
Name = "TLS"
ProtocolID = -2
DeviceType = -3
SerialNo = null
PanID = 0xFFFFFFFF00001234
Channels = 0x00108800
KeyA = 0x0123456789ABCDEF
KeyB = 0x00000000000000AB
HardwareVersion = "HW"
BootVersion = "BL"
FirmwareVersion = "TG FW 1.0"
)";

// Port 5 under PAM: [Port05], [TankGauge05], and the firmware version in a second [Port05];
// the import meets [Port05] twice, sets it twice from the first one and counts it twice.
TEST(EntitiesPorts, PamPortAboveFourGetsTankGaugeAndSecondSectionImportedTwice) {
  // Shared by both servers and declared before them, so it is destroyed after them.
  e2e::CTempDir dir;
  e2e::CServer source(dir, Station(kPorts45));
  ASSERT_TRUE(source.Running()) << source.Problem();
  const std::string file = dir.Path("ports.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, source.Address(), "/PAM"});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  // One progress dot per port and a count of 2, although port 5 alone fills three sections.
  EXPECT_EQ(run.output, e2e::ConsoleStart(source.Address(), "export") +
                            "..\n  2 ports exported successfully.\n\nAll done.\n");

  const std::string text = e2e::ReadFile(file);
  // PanID keeps only its low 32 bits, so 0xFFFFFFFF00001234 becomes 0x1234. Channels 0x00108800
  // has bits 11, 15 and 20 set (0x800, 0x8000 and 0x100000). Port 4 has no tank gauge, so its
  // firmware version stays in its one section; for port 5 the gauge section comes in between, and
  // the heading has to be written again.
  EXPECT_EQ(From(text, "Port04"),
            "\r\n[Port04]\r\nNumber=4\r\nName=COM4\r\nSerialNo=S4\r\nProtocolID=3\r\n"
            "DeviceType=1\r\nPanID=0x0000\r\nChannels=\r\nKeyA=0x0000000000000000\r\n"
            "KeyB=0x0000000000000000\r\nFirmwareVersion=FW4\r\n"
            "\r\n[Port05]\r\nNumber=15\r\nName=TLS\r\nSerialNo=<null>\r\nProtocolID=-2\r\n"
            "DeviceType=-3\r\nPanID=0x1234\r\nChannels= 11,15,20\r\nKeyA=0x0123456789ABCDEF\r\n"
            "KeyB=0x00000000000000AB\r\n"
            "\r\n[TankGauge05]\r\nPort=TLS\r\nProtocol=-2\r\n"
            "\r\n[Port05]\r\nFirmwareVersion=TG FW 1.0\r\n");

  // The target starts without the ports above, so the port 5 found in its state further down can
  // only come from the import.
  e2e::CServer target(dir, Station(""));
  ASSERT_TRUE(target.Running()) << target.Problem();
  run = e2e::RunExtract(dir, {"import", file, target.Address()});
  // The kind is printed again each time it changes from one section to the next, which is why
  // Ports appears twice. The second [Port05] counts as a port of its own: 2 + 1 = 3.
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  // [TankGauge05] goes to the tank importer, which finds no [Tank05].
  EXPECT_EQ(run.output, e2e::ConsoleStart(target.Address(), "import") +
                            "\n  Ports ..\n  Tanks .\n  Ports .\n\n  3 Ports imported "
                            "successfully.\n\nAll done.\n");
  const std::string log = target.Log();
  // The first argument is the number in the section name, the second the Number key: 5 and 15 for
  // port 5. A null serial number does not survive the round trip as null: the export writes
  // <null>, and the import sends those characters as ordinary text.
  EXPECT_EQ(CallArguments(log, "SetPortProperties"),
            (std::vector<std::string>{"4, 4, \"COM4\", 3, 1, \"S4\"",
                                      "5, 15, \"TLS\", -2, -3, \"<null>\"",
                                      "5, 15, \"TLS\", -2, -3, \"<null>\""}));
  // Network settings and firmware never travel back.
  EXPECT_EQ(e2e::StateRecord(target.State(), "port 5"),
            "[port 5]\nNumber = 15\nName = \"TLS\"\nProtocolID = -2\nDeviceType = -3\n"
            "SerialNo = \"<null>\"\nPanID = 0x0000000000000000\nChannels = 0x00000000\n"
            "KeyA = 0x0000000000000000\nKeyB = 0x0000000000000000\nHardwareVersion = \"\"\n"
            "BootVersion = \"\"\nFirmwareVersion = \"\"\n");
}

// Only PAM (also set by /GSC and /IPT) writes tank gauges, and only for ports above 4.
TEST(EntitiesPorts, TankGaugeOnlyUnderPamAndAboveFour) {
  // One server serves all five cases. They also share one output file, which each run must
  // replace: if the runs appended, the gauge count would grow past 1 from the second PAM case on.
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(kPorts45));
  ASSERT_TRUE(server.Running()) << server.Problem();
  struct Case {
    std::vector<std::string> options;
    // The expected number of gauge sections, and also the number of extra [Port05] headings,
    // because the firmware version moves to a second section only when a gauge is written.
    int gauges;
  };
  const Case cases[] = {
      {{}, 0}, {{"/COMPANY"}, 0}, {{"/PAM"}, 1}, {{"/GSC"}, 1}, {{"/IPT"}, 1},
  };
  for (const Case& c : cases) {
    // The first case has no options, so taking element 0 without this check would read past the
    // end of an empty vector.
    std::string label = c.options.empty() ? "(none)" : c.options[0];
    std::vector<std::string> args = {"export", dir.Path("g.ini"), server.Address()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    e2e::RunResult run = e2e::RunExtract(dir, args);
    ASSERT_EQ(run.exitCode, 0) << label << run.output;
    const std::string text = e2e::ReadFile(dir.Path("g.ini"));
    // The heading is searched for without its number, so a gauge for any port counts; the next
    // check rules out port 4 by name.
    EXPECT_EQ(e2e::CountOf(text, "[TankGauge"), c.gauges) << label;
    EXPECT_EQ(e2e::CountOf(text, "[TankGauge04]"), 0) << label;
    // With a gauge 1 + 1 = 2 headings, without one a single heading.
    EXPECT_EQ(e2e::CountOf(text, "[Port05]"), 1 + c.gauges) << label;
    EXPECT_EQ(e2e::CountOf(text, "[Port04]"), 1) << label;
  }
}

// The ZigBee network values: the channel list of bits 11 to 26, the low 32 bits of PanID,
// and the keys as 16 upper-case hex digits.
TEST(EntitiesPorts, NetworkValuesAreFormatted) {
  // The first four fields go into the server's records, the last four are the texts expected in
  // the export.
  struct Case {
    const char* channels;
    const char* panId;
    const char* keyA;
    const char* keyB;
    const char* channelList;
    const char* panText;
    const char* keyAText;
    const char* keyBText;
  };
  // Channel bits are tried alone at both ends (11 is 0x00000800, 26 is 0x04000000), all sixteen
  // together, and with only bits outside the range, which gives an empty list. For PanID, four
  // digits are a minimum and not a limit: 0x5 is padded to 0x0005, while 0x12345 keeps its five
  // digits.
  const Case cases[] = {
      {"0x00000800", "0x0000000000001234", "0xFEDCBA9876543210", "0x0000000000000001", " 11",
       "0x1234", "0xFEDCBA9876543210", "0x0000000000000001"},
      {"0x00108800", "0xFFFFFFFF00001234", "0x00000000000000AB", "0xABCDEF0123456789",
       " 11,15,20", "0x1234", "0x00000000000000AB", "0xABCDEF0123456789"},
      // Bits 0-10 and 27-31 are no channels.
      {"0xF80007FF", "0x00000001ABCDEF12", "0x0", "0x0", "", "0xABCDEF12",
       "0x0000000000000000", "0x0000000000000000"},
      {"0x07FFF800", "0x5", "0x1", "0x8000000000000000",
       " 11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26", "0x0005", "0x0000000000000001",
       "0x8000000000000000"},
      {"0x04000000", "0x12345", "0x0", "0x0", " 26", "0x12345", "0x0000000000000000",
       "0x0000000000000000"},
  };
  // All cases become ports 1 to 5 of one station, so a single export covers them.
  std::string records;
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    records += "[port " + std::to_string(id) + "]\nNumber = " + std::to_string(id) +
               "\nName = \"P\"\nChannels = " + c.channels + "\nPanID = " + c.panId +
               "\nKeyA = " + c.keyA + "\nKeyB = " + c.keyB + "\n\n";
  }
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(records));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("n.ini"), server.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = e2e::ReadFile(dir.Path("n.ini"));
  id = 0;
  for (const Case& c : cases) {
    ++id;
    char name[16];
    // Section names carry the identifier with at least two digits, so port 1 is looked up as
    // Port01.
    snprintf(name, sizeof name, "Port%02d", id);
    // The space before the first channel belongs to the list, so an empty list leaves nothing
    // after the equals sign. Fields that the record does not give come out empty or as 0.
    EXPECT_EQ(Section(text, name), std::string("[") + name + "]\r\nNumber=" +
                                       std::to_string(id) + "\r\nName=P\r\nSerialNo=\r\n" +
                                       "ProtocolID=0\r\nDeviceType=0\r\nPanID=" + c.panText +
                                       "\r\nChannels=" + c.channelList + "\r\nKeyA=" +
                                       c.keyAText + "\r\nKeyB=" + c.keyBText +
                                       "\r\nFirmwareVersion=\r\n")
        << "channels " << c.channels << ", PanID " << c.panId;
  }
}

// The import sends 16-bit fields as the low 16 bits read as signed, and skips sections
// without a positive Number silently.
TEST(EntitiesPorts, ImportReducesToSixteenBitsAndSkipsSectionsWithoutNumber) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  // ZigBee 7 has no Number and ZigBee 8 has 0; both must be skipped. ZigBee 9 has Number 2, so a
  // mix-up of identifier and Number would show.
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      "\r\n[Port03]\r\nNumber=3\r\nName=\"COM 3\"\r\nSerialNo=X\r\n"
      "ProtocolID=40000\r\nDeviceType=70000\r\n"
      "\r\n[ZigBee07]\r\nName=no number\r\n"
      "\r\n[ZigBee08]\r\nNumber=0\r\nName=zero\r\n"
      "\r\n[ZigBee09]\r\nNumber=2\r\nName=Island\r\nDeviceType=-40000\r\n"
      "SerialNumber=ZB-9\r\nNodeIdentifier=0013A200\r\nPortID=3\r\n"
      "FirmwareVersion=not sent\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Each ZigBee section gets its dot, the skipped ones too, but only one is counted. Skipping is
  // no failure: no "not imported" line appears and the exit code stays 0.
  EXPECT_EQ(run.output,
            "\n  Ports .\n  ZigBee devices...\n\n  1 Port imported successfully.\n"
            "  1 ZigBee device imported successfully.\n\nAll done.\n");
  const std::string state = server.State();
  // 40000 - 65536 = -25536 and 70000 - 65536 = 4464. The quotes around the name in the file are
  // not part of the value.
  EXPECT_EQ(e2e::StateRecord(state, "port 3"),
            "[port 3]\nNumber = 3\nName = \"COM 3\"\nProtocolID = -25536\nDeviceType = 4464\n"
            "SerialNo = \"X\"\nPanID = 0x0000000000000000\nChannels = 0x00000000\n"
            "KeyA = 0x0000000000000000\nKeyB = 0x0000000000000000\nHardwareVersion = \"\"\n"
            "BootVersion = \"\"\nFirmwareVersion = \"\"\n");
  // -40000 + 65536 = 25536, so a negative input can turn positive. The FirmwareVersion key of the
  // section is ignored and the field stays empty.
  EXPECT_EQ(e2e::StateRecord(state, "zigbee 9"),
            "[zigbee 9]\nNumber = 2\nName = \"Island\"\nDeviceType = 25536\n"
            "SerialNumber = \"ZB-9\"\nNodeIdentifier = \"0013A200\"\nPortID = 3\n"
            "HardwareVersion = \"\"\nBootVersion = \"\"\nFirmwareVersion = \"\"\n");
  EXPECT_EQ(Calls(server.Log(), "SetZigBeeProperties"), 1);
}

// The two firmware versions differ, so a section that took the other device's version would show.
// The ZigBee device has identifier 3 and Number 7 for the same reason.
const char kPortAndZigBee[] = R"([port 5]
Number = 5
Name = "ZB1"
ProtocolID = 12
DeviceType = 9
SerialNo = "ZC-5A17"
FirmwareVersion = "ZC FW 2"

[zigbee 3]
Number = 7
Name = "Island 1"
DeviceType = -3
SerialNumber = null
NodeIdentifier = "0013A20040A1B2C3"
PortID = 5
FirmwareVersion = "ZR FW 2.07.99"
)";

// The ZigBee section with its firmware version from the details of (PortID, identifier).
TEST(EntitiesPorts, ZigBeeSectionCarriesFirmwareOfItsPort) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(kPortAndZigBee));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("z.ini"), server.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            ".\n  1 ports exported successfully.\n.\n  1 ZigBee devices "
                            "exported successfully.\n\nAll done.\n");
  EXPECT_EQ(From(e2e::ReadFile(dir.Path("z.ini")), "ZigBee03"),
            "\r\n[ZigBee03]\r\nNumber=7\r\nName=Island 1\r\nDeviceType=-3\r\n"
            "SerialNumber=<null>\r\nNodeIdentifier=0013A20040A1B2C3\r\nPortID=5\r\n"
            "FirmwareVersion=ZR FW 2.07.99\r\n");
  // The port asks for its own details with -1 as the device; the ZigBee device is asked for by its
  // PortID 5 and its identifier 3, not its Number 7.
  EXPECT_EQ(CallArguments(server.Log(), "GetDeviceDetails"),
            (std::vector<std::string>{"5, -1", "5, 3"}));
}

// Failed details only leave FirmwareVersion out: reported, and the export goes on to 0.
TEST(EntitiesPorts, FailedDeviceDetailsOnlyDropFirmwareVersion) {
  struct Case {
    // Which GetDeviceDetails call fails. Ports are exported before ZigBee devices, so call 1
    // belongs to port 5 and call 2 to ZigBee 3.
    const char* nth;
    const char* lost;  // the section without FirmwareVersion
  };
  const Case cases[] = {{"1", "Port05"}, {"2", "ZigBee03"}};
  for (const Case& c : cases) {
    e2e::CTempDir dir;
    // Each case needs a server of its own, because the failing call is chosen by its position
    // among the calls that server receives.
    e2e::CServer server(dir, Station(kPortAndZigBee),
                        {"--fail", std::string("GetDeviceDetails=1@") + c.nth});
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("f.ini"), server.Address()});
    EXPECT_EQ(run.exitCode, 0) << c.lost << run.output;
    // The record's progress dot is printed before the message, so both stand on one line.
    EXPECT_EQ(e2e::CountOf(run.output,
                           ".GetDeviceDetails failed. - Call failed by the server.\n"),
              1)
        << run.output;
    EXPECT_NE(run.output.find("\nAll done.\n"), std::string::npos) << run.output;
    const std::string text = e2e::ReadFile(dir.Path("f.ini"));
    // Two sections would normally carry the key; the one whose details succeeded must still have
    // it.
    EXPECT_EQ(e2e::CountOf(text, "FirmwareVersion="), 1) << c.lost;
    const std::string lost = Section(text, c.lost);
    EXPECT_EQ(lost.find("FirmwareVersion"), std::string::npos) << lost;
    // The section is whole up to its last key before the firmware version.
    EXPECT_NE(lost.find(std::string(c.lost) == "Port05" ? "KeyB=0x0000000000000000\r\n"
                                                        : "PortID=5\r\n"),
              std::string::npos)
        << lost;
  }
}

// VERSION: header, ports, tank gauges and ZigBee devices; the other blocks only ask for
// their count.
TEST(EntitiesPorts, VersionWritesOnlyPortsAndZigBees) {
  // Every kind has at least one record, so the zero read calls checked at the end cannot simply
  // come from an empty station.
  const std::string records = std::string(kPortAndZigBee) + R"(
[grade 1]
Number = 1
Name = "G"

[tank 1]
Number = 1
Grade = 1

[pump 1]
Number = 1

[hose 1]
Number = 1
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
)";
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(records));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run =
      e2e::RunExtract(dir, {"version", dir.Path("v.ini"), server.Address(), "/PAM"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The console names the mode "export" for this command too, and the blocks that only ask for a
  // count print nothing.
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            ".\n  1 ports exported successfully.\n.\n  1 ZigBee devices "
                            "exported successfully.\n\nAll done.\n");
  const std::string text = e2e::ReadFile(dir.Path("v.ini"));
  // /PAM works here as in a full export: the gauge section splits port 5, and its firmware version
  // follows under a second heading.
  EXPECT_EQ(From(text, "Port05"),
            "\r\n[Port05]\r\nNumber=5\r\nName=ZB1\r\nSerialNo=ZC-5A17\r\nProtocolID=12\r\n"
            "DeviceType=9\r\nPanID=0x0000\r\nChannels=\r\nKeyA=0x0000000000000000\r\n"
            "KeyB=0x0000000000000000\r\n"
            "\r\n[TankGauge05]\r\nPort=ZB1\r\nProtocol=12\r\n"
            "\r\n[Port05]\r\nFirmwareVersion=ZC FW 2\r\n"
            "\r\n[ZigBee03]\r\nNumber=7\r\nName=Island 1\r\nDeviceType=-3\r\n"
            "SerialNumber=<null>\r\nNodeIdentifier=0013A20040A1B2C3\r\nPortID=5\r\n"
            "FirmwareVersion=ZR FW 2.07.99\r\n");
  const std::string log = server.Log();
  // Exactly one count call per kind: none would mean that a block was left out, more that it was
  // run again.
  for (const char* count : {"GetGradesCount", "GetTanksCount", "GetPumpsCount",
                            "GetSensorsCount", "GetProductsCount", "GetAttendantsCount",
                            "GetCardClientsCount"}) {
    EXPECT_EQ(Calls(log, count), 1) << count;
  }
  // With one record of each kind present, a block that went past its count would make at least one
  // of these calls.
  for (const char* read : {"GetPumpByOrdinal", "GetPumpHosesCount", "GetSensorByOrdinal",
                           "GetProductByOrdinal", "GetAttendantByOrdinal",
                           "GetCardClientByOrdinal"}) {
    EXPECT_EQ(Calls(log, read), 0) << read;
  }
}

}  // namespace
}  // namespace entities
