// Every write call of the entity importers failing in turn: the call's own report in the
// library's words, the record counted as not imported, the run going on to the other sections
// and ending with -1 (a partial import).
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "entities_support.h"

namespace entities {
namespace {

// One section of every kind that the importers of ports, ZigBee devices, pumps, sensors,
// products, attendants and card clients handle, with what they need.
const char kFile[] =
    "\r\n[Port01]\r\nNumber=1\r\nName=COM1\r\n"
    "\r\n[ZigBee01]\r\nNumber=1\r\nName=ZB\r\nPortID=1\r\n"
    "\r\n[Grade01]\r\nNumber=1\r\nName=U95\r\n"
    "\r\n[Tank01]\r\nNumber=1\r\nName=T1\r\nGrade=1\r\n"
    "\r\n[Pump01]\r\nNumber=1\r\nName=P1\r\nHose1ID=1\r\nHose1Tank=1\r\n"
    "\r\n[Sensor01]\r\nNumber=1\r\nName=S1\r\n"
    "\r\n[Product001]\r\nNumber=1\r\nName=Oil\r\n"
    "\r\n[Attendant01]\r\nNumber=1\r\nName=Bob\r\n"
    "\r\n[Client001]\r\nNumber=1\r\nName=Fleet\r\nCardType=1\r\n";

TEST(EntitiesImportFailures, AFailedWriteIsReportedAndLeavesOnlyItsRecordUncounted) {
  struct Case {
    const char* call;
    const char* report;  // the whole console line
    const char* kind;    // the summary word of the record not imported
  };
  const Case cases[] = {
      // The port's message has no final period of its own.
      {"SetPortProperties", "SetPortProperties failed - Call failed by the server.",
       "Port"},
      {"SetZigBeeProperties", "SetZigBeeProperties failed. - Call failed by the server.",
       "ZigBee device"},
      {"SetPumpPropertiesEx", "SetPumpPropertiesEx failed. - Call failed by the server.",
       "Pump"},
      {"SetHosePropertiesEx2", "SetHosePropertiesEx2 failed. - Call failed by the server.",
       "Pump"},
      {"SetSensorPropertiesEx", "SetSensorPropertiesEx failed. - Call failed by the server.",
       "Sensor"},
      {"SetProductProperties", "SetProductProperties failed. - Call failed by the server.",
       "Product"},
      {"SetAttendantPropertiesEx2",
       "SetAttendantPropertiesEx2 failed. - Call failed by the server.",
       "Attendant"},
      {"SetCardClientPropertiesEx4",
       "SetCardClientPropertiesEx4 failed. - Call failed by the server.", "Card"},
  };
  e2e::CTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    e2e::CServer server(dir, Station(""),
                        {"--fail", std::string(c.call) + "=1"});
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run = e2e::RunImport(dir, server, kFile);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(e2e::CountOf(run.output, std::string(c.report) + "\n"), 1) << run.output;
    EXPECT_EQ(e2e::CountOf(run.output, "  1 " + std::string(c.kind) + " imported"), 0)
        << run.output;
    EXPECT_EQ(e2e::CountOf(run.output, "  1 " + std::string(c.kind) + " not imported.\n"), 1)
        << run.output;
    EXPECT_EQ(e2e::CountOf(run.output, " not imported.\n"), 1) << run.output;
    // The eight other kinds of the file are all tried and counted.
    EXPECT_EQ(e2e::CountOf(run.output, " imported successfully.\n"), 8) << run.output;
    EXPECT_TRUE(run.output.ends_with("\nAll done.\n")) << run.output;
  }
}

// A failed pump write sends none of its hoses; a failed hose keeps the pump written.
TEST(EntitiesImportFailures, PumpAndHoseFailuresStopTheRestOfThePump) {
  e2e::CTempDir dir;
  const char text[] =
      "\r\n[Tank01]\r\nNumber=1\r\nGrade=1\r\n"
      "\r\n[Grade01]\r\nNumber=1\r\n"
      "\r\n[Pump01]\r\nNumber=1\r\nHose1ID=1\r\nHose1Tank=1\r\nHose2ID=2\r\nHose2Tank=1\r\n";
  {
    e2e::CServer server(dir, Station(""),
                        {"--fail", "SetPumpPropertiesEx=1"});
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run = e2e::RunImport(dir, server, text);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(Calls(server.Log(), "SetHosePropertiesEx2"), 0);
  }
  {
    e2e::CServer server(dir, Station(""),
                        {"--fail", "SetHosePropertiesEx2=1@2"});
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run = e2e::RunImport(dir, server, text);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.output.find("  1 Pump not imported.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n  Pumps *SetHosePropertiesEx2 failed. - Call failed by the "
                              "server.\n."),
              std::string::npos)
        << run.output;
    const std::string state = server.State();
    EXPECT_NE(e2e::StateRecord(state, "pump 1"), "");
    EXPECT_NE(e2e::StateRecord(state, "hose 1"), "");
    EXPECT_EQ(e2e::StateRecord(state, "hose 2"), "");
  }
}

}  // namespace
}  // namespace entities
