// Attendants and card clients through the real VQExtract and the server stand-in: their
// sections, and the import of a card client with the parent its card type names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities_support.h"

namespace entities {
namespace {

const char kAttendantAndClient[] = R"([attendant 4]
Number = 40
Name = "Bob Keller"
ShortName = "Bob"
Password = "2222"
Tag = null
IDNumber = "ID-1002"
ShiftAStart = 1400
ShiftAEnd = 2200
ShiftBStart = -1
ShiftBEnd = 600
Type = 2

[client 3]
Number = 30
Name = "Van AB-123-CD"
Tag = "C-0003"
Enabled = 1
PriceLevel = 2
Plate = "AB-123-CD"
IDNumber = null
ShortName = "Van 3"
Password = "9003"
GradeType = -2
CardType = 4
LimitType = 3
LimitValue = 1250.7505
EntryType = 5
ExpirationDate = 45658.123456
ParentID = 2
VQOdoSerialNo = "ODO-77810"
Odometer = 12345.67
Factor = 10
)";

TEST(EntitiesAttendantsClients, ExportWritesEveryKeyInItsFormat) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(kAttendantAndClient));
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("ac.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, server.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            "\n  0 ports exported successfully.\n.\n  1 Attendants exported "
                            "successfully.\n.\n  1 Clients exported successfully.\n\nAll "
                            "done.\n");
  const std::string text = e2e::ReadFile(file);
  // The one type field is shown as Enabled and as Type.
  EXPECT_EQ(Section(text, "Attendant04"),
            "[Attendant04]\r\nNumber=40\r\nName=Bob Keller\r\nShortName=Bob\r\nPassword=2222\r\n"
            "Tag=<null>\r\nIDNumber=ID-1002\r\nShiftAStart=1400\r\nShiftAEnd=2200\r\n"
            "ShiftBStart=-1\r\nShiftBEnd=600\r\nEnabled=2\r\nType=2\r\n");
  EXPECT_EQ(Section(text, "Client003"),
            "[Client003]\r\nNumber=30\r\nName=Van AB-123-CD\r\nTag=C-0003\r\nEnabled=1\r\n"
            "PriceLevel=2\r\nPlate=AB-123-CD\r\nIDNumber=<null>\r\nShortName=Van 3\r\n"
            "Password=9003\r\nGradeType=-2\r\nCardType=4\r\nLimitType=3\r\n"
            "LimitValue=1250.751\r\nEntryType=5\r\nExpirationDate=45658.12346\r\nParentID=2\r\n"
            "VQOdoSerialNo=ODO-77810\r\nOdometer=12345.7\r\nFactor=10\r\n");
}

// "Type" is sent; when it is 0 or missing, "Enabled" takes its place.
TEST(EntitiesAttendantsClients, AttendantTypeFallsBackToEnabled) {
  struct Case {
    const char* keys;
    const char* sent;
  };
  const Case cases[] = {
      {"Enabled=1\r\nType=0\r\n", "1"},
      {"Enabled=1\r\nType=2\r\n", "2"},
      {"Enabled=3\r\n", "3"},
      {"Type=0\r\n", "0"},
      {"Enabled=1\r\nType=65536\r\n", "1"},  // 0 in its low 16 bits
  };
  std::string text;
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    text += "\r\n[Attendant0" + std::to_string(id) + "]\r\nNumber=" + std::to_string(id) +
            "\r\nName=A\r\nShiftAStart=70000\r\n" + c.keys;
  }
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(dir, server, text);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("  5 Attendants imported successfully.\n"), std::string::npos)
      << run.output;
  const std::string state = server.State();
  id = 0;
  for (const Case& c : cases) {
    ++id;
    EXPECT_EQ(e2e::StateRecord(state, "attendant " + std::to_string(id)),
              "[attendant " + std::to_string(id) + "]\nNumber = " + std::to_string(id) +
                  "\nName = \"A\"\nShortName = \"\"\nPassword = \"\"\nTag = \"\"\n"
                  "IDNumber = \"\"\nShiftAStart = 4464\nShiftAEnd = 0\nShiftBStart = 0\n"
                  "ShiftBEnd = 0\nType = " + c.sent + "\n")
        << c.keys;
  }
}

// The keys read back: decimals rounded to four places, Factor 0 or missing sent as 1, and a
// card type outside 4 to 8 imported without looking at ParentID.
TEST(EntitiesAttendantsClients, ClientKeysAreReadBackAsSent) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      "\r\n[Client001]\r\nNumber=11\r\nName=\"Fleet\"\r\nTag=T\r\nEnabled=1\r\nPriceLevel=2\r\n"
      "Plate=P\r\nIDNumber=I\r\nShortName=S\r\nPassword=W\r\nGradeType=70000\r\nCardType=1\r\n"
      "LimitType=3\r\nLimitValue=1,250.5\r\nEntryType=4\r\nExpirationDate=43831.50000\r\n"
      "ParentID=77\r\nVQOdoSerialNo=O\r\nOdometer=12345.7\r\n"
      "\r\n[Client002]\r\nNumber=2\r\nCardType=2\r\nExpirationDate=45658.123456\r\n"
      "Factor=0\r\nOdometer=0.00005\r\n"
      "\r\n[Client003]\r\nNumber=3\r\nCardType=65540\r\nFactor=-3\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "\n  Cards ...  2 Cards imported successfully.\n\nAll done.\n");
  const std::string state = server.State();
  EXPECT_EQ(e2e::StateRecord(state, "client 1"),
            "[client 1]\nNumber = 11\nName = \"Fleet\"\nTag = \"T\"\nEnabled = 1\n"
            "PriceLevel = 2\nPlate = \"P\"\nIDNumber = \"I\"\nShortName = \"S\"\n"
            "Password = \"W\"\nGradeType = 4464\nCardType = 1\nLimitType = 3\n"
            "LimitValue = 1250.5\nEntryType = 4\nExpirationDate = 43831.5\nParentID = 77\n"
            "VQOdoSerialNo = \"O\"\nOdometer = 12345.7\nFactor = 1\n");
  EXPECT_NE(e2e::StateRecord(state, "client 2").find("\nExpirationDate = 45658.1235\n"),
            std::string::npos)
      << e2e::StateRecord(state, "client 2");
  EXPECT_NE(e2e::StateRecord(state, "client 2").find("\nOdometer = 1e-04\nFactor = 1\n"),
            std::string::npos)
      << e2e::StateRecord(state, "client 2");
  // Card type 65540 is 4 in 16 bits: its parent 0 has no section, so it is not sent.
  EXPECT_EQ(e2e::StateRecord(state, "client 3"), "");
}

// Parents by card type: 4 and 6 a card client (a chain is written from the top down), 5 an
// attendant, 7 and 8 a product. None is remembered: each is written again when its own
// section comes and for every further client that names it.
TEST(EntitiesAttendantsClients, ParentsAreImportedFirstByCardType) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      "\r\n[Client001]\r\nNumber=1\r\nCardType=4\r\nParentID=2\r\n"
      "\r\n[Client002]\r\nNumber=2\r\nCardType=6\r\nParentID=3\r\n"
      "\r\n[Client003]\r\nNumber=3\r\nCardType=1\r\nParentID=1\r\n"
      "\r\n[Client004]\r\nNumber=4\r\nCardType=5\r\nParentID=2\r\n"
      "\r\n[Client005]\r\nNumber=5\r\nCardType=5\r\nParentID=9\r\n"
      "\r\n[Client007]\r\nNumber=7\r\nCardType=7\r\nParentID=5\r\n"
      "\r\n[Client008]\r\nNumber=8\r\nCardType=8\r\nParentID=6\r\n"
      "\r\n[Attendant02]\r\nNumber=2\r\nName=Bob\r\n"
      "\r\n[Product005]\r\nNumber=5\r\nName=Oil\r\n"
      "\r\n[Product006]\r\nNumber=6\r\nName=Wash\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Client 5's attendant 9 has no section: not imported, and nothing printed for it.
  EXPECT_EQ(run.output,
            "\n  Cards .......\n  Attendants .\n  Products ..  2 Products "
            "imported successfully.\n  1 Attendant imported successfully.\n"
            "  6 Cards imported successfully.\n\nAll done.\n");
  EXPECT_EQ(Writes(server.Log()),
            (std::vector<std::string>{
                "SetCardClientPropertiesEx4 3", "SetCardClientPropertiesEx4 2",
                "SetCardClientPropertiesEx4 1",  // client 1 and its chain
                "SetCardClientPropertiesEx4 3", "SetCardClientPropertiesEx4 2",
                "SetCardClientPropertiesEx4 3",
                "SetAttendantPropertiesEx2 2", "SetCardClientPropertiesEx4 4",
                "SetProductProperties 5", "SetCardClientPropertiesEx4 7",
                "SetProductProperties 6", "SetCardClientPropertiesEx4 8",
                "SetAttendantPropertiesEx2 2", "SetProductProperties 5",
                "SetProductProperties 6"}));
}

// A parent chain that comes back to a client under way stops with one message naming the
// client that was not imported; nothing of the chain is written, the run goes on and ends
// with -1.
TEST(EntitiesAttendantsClients, ParentLoopsStopWithAMessage) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      "\r\n[Client001]\r\nNumber=1\r\nCardType=4\r\nParentID=1\r\n"
      "\r\n[Client002]\r\nNumber=2\r\nCardType=4\r\nParentID=3\r\n"
      "\r\n[Client003]\r\nNumber=3\r\nCardType=6\r\nParentID=2\r\n"
      "\r\n[Client004]\r\nNumber=4\r\nCardType=1\r\n"
      "\r\n[Client005]\r\nNumber=5\r\nCardType=4\r\nParentID=2\r\n");
  ASSERT_EQ(run.exitCode, 255) << run.output << run.errors;
  EXPECT_EQ(run.output,
            "\n  Cards Client 001: parent chain loops back to it, not "
            "imported.\n.Client 002: parent chain loops back to it, not "
            "imported.\n.Client 003: parent chain loops back to it, not "
            "imported.\n..Client 005: parent chain loops back to client 002, not imported.\n"
            ".  1 Card imported successfully.\n  4 Cards not imported.\n\nAll done.\n");
  EXPECT_EQ(Writes(server.Log()), (std::vector<std::string>{"SetCardClientPropertiesEx4 4"}));
}

// A chain deeper than 32 clients is stopped as well, and the message names each client that
// was not imported; a chain of 32 is imported whole. Both directions of a 40-link chain.
TEST(EntitiesAttendantsClients, ParentChainDepthIsBounded) {
  struct ChainCase {
    const char* what;
    int parentStep;    // client k names client k + parentStep
    int head;          // the client without a parent
    int firstRefused;  // the clients refused, in section order
  };
  const ChainCase cases[] = {
      // Clients 1 to 32 come in with chains of 1 to 32 links; 33 to 40 need 33 to 40.
      {"client 1 heads the chain", -1, 1, 33},
      // Clients 1 to 8 need chains of 40 to 33 links; 9 to 40 have 32 to 1.
      {"client 40 heads the chain", +1, 40, 1},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int k = 1; k <= 40; ++k) {
      char section[160];
      snprintf(section, sizeof section,
               "\r\n[Client%03d]\r\nNumber=%d\r\nCardType=%d\r\nParentID=%d\r\n", k, k,
               k == c.head ? 1 : 4, k + c.parentStep);
      text += section;
    }
    e2e::CTempDir dir;
    ASSERT_TRUE(e2e::WriteFile(dir.Path("in.ini"), text));
    e2e::CServer server(dir, Station(""), {}, false);
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run =
        e2e::RunExtract(dir, {"import", dir.Path("in.ini"), server.Address()});
    EXPECT_EQ(run.exitCode, 255) << run.output << run.errors;
    EXPECT_EQ(e2e::CountOf(run.output, ": parent chain longer than 32 clients, not imported.\n"),
              8) << run.output;
    for (int k = c.firstRefused; k < c.firstRefused + 8; ++k) {
      char line[80];
      snprintf(line, sizeof line, "Client %03d: parent chain longer than 32 clients", k);
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    EXPECT_NE(run.output.find(" 32 Cards imported successfully.\n  8 Cards not imported.\n"),
              std::string::npos)
        << run.output;
    // Each client imported writes its chain: 1 + 2 + ... + 32 writes.
    EXPECT_EQ(Calls(server.Log(), "SetCardClientPropertiesEx4"), 528);
  }
}

}  // namespace
}  // namespace entities
