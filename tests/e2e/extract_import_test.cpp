// VQExtract import: the section walk and its dispatch (containment, case, numbers from every
// digit, headings, dots, summary lines) and the grade and tank importers as the server sees
// them (write order, price list, 16-bit reductions, grades and tanks written once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Gives npos, the largest size_t, when the call is not in the log. An order check by EXPECT_LT
// would therefore pass if the later call were missing, so both calls have to be asserted as
// present first.
size_t At(const std::string& log, const std::string& call) { return log.find(call); }

TEST(ExtractImport, TankBringsItsGradeFirstAndPricesStopAtTheFirstGap) {
  e2e::CTempDir dir;
  // What the server held before: the import overwrites the tank's eight reals with 0.0.
  e2e::CServer server(dir, e2e::StationHeader() + "\n[tank 1]\nNumber = 1\nReal3 = 9\nReal8 = 1\n");
  ASSERT_TRUE(server.Running()) << server.Problem();
  // The tank stands before its grade, so the importer has to look ahead for [Grade02]. The large
  // numbers show the reduction to signed 16 bits: 70000 - 65536 = 4464, 65535 becomes -1 and 40000
  // - 65536 = -25536. Grade 2 has no Price02, which ends its price list before Price03; in grade 4
  // the first price of 0 ends it at once, so Price02=3 is not sent.
  const std::string text =
      "\r\n[Tank01]\r\nNumber=1\r\nName=First\r\nGrade=2\r\nType=70000\r\nCapacity=5000.125\r\n"
      "Diameter=2.5\r\nTankGauge=3\r\nProbe=65535\r\nGaugeAlarmsMask=-1\r\nSlotZigBeeID=-1\r\n"
      "ProbeType=2\r\nProbeSerialNo=40000\r\n"
      "\r\n[Grade02]\r\nNumber=2\r\nName=Diesel\r\nShortName=DSL\r\nCode=D\r\nGradeType=70000\r\n"
      "Price01=1.5\r\nPrice03=2.5\r\n"
      "\r\n[Grade04]\r\nNumber=4\r\nName=No price\r\nPrice01=0\r\nPrice02=3\r\n";
  e2e::RunResult run = e2e::RunImport(dir, server, text);
  // Dots and headings follow the sections of the file. Grade 2, written while [Tank01] is handled,
  // shows no heading or dot there; it gets its dot and its place in the count when the walk
  // reaches [Grade02].
  EXPECT_EQ(run.output,
            "\n  Tanks .\n  Grades ..  2 Grades imported successfully.\n"
            "  1 Tank imported successfully.\n\nAll done.\n");
  EXPECT_EQ(run.exitCode, 0);

  std::string log = server.Log();
  // Grade 2 reaches the server before the tank, once, with level 1 only.
  ASSERT_NE(At(log, "SetGradePropertiesEx(2, 2, \"Diesel\", \"DSL\", \"D\", 4464)"),
            std::string::npos) << log;
  ASSERT_NE(At(log, "SetTankPropertiesEx2(1, "), std::string::npos) << log;
  EXPECT_LT(At(log, "SetGradePropertiesEx(2, "), At(log, "SetTankPropertiesEx2(1, "));
  // [Grade02] comes up a second time as a section of its own, after the tank has brought it in; a
  // count of 2 here would mean that the run forgot that it had written it.
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx(2, "), 1) << log;
  EXPECT_EQ(e2e::CountOf(log, "SetGradePrice("), 1) << log;
  EXPECT_NE(At(log, "SetGradePrice(2, 1, 1.5)"), std::string::npos) << log;
  // A grade without a first price above 0: properties only.
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx(4, 4, \"No price\""), 1) << log;

  std::string state = server.State();
  // The whole record is compared, so a field that the import changes unexpectedly fails too. Real3
  // and Real8 started as 9 and 1, which makes their zeros proof of a write and not just of an
  // absent value.
  EXPECT_EQ(e2e::StateRecord(state, "tank 1"),
            "[tank 1]\nNumber = 1\nName = \"First\"\nGrade = 2\nType = 4464\n"
            "Capacity = 5000.125\nDiameter = 2.5\nReal1 = 0\nReal2 = 0\nReal3 = 0\nReal4 = 0\n"
            "Real5 = 0\nReal6 = 0\nReal7 = 0\nReal8 = 0\nTankGauge = 3\nProbe = -1\n"
            "GaugeAlarmsMask = 0xFFFFFFFF\nSlotZigBeeID = -1\nProbeType = 2\n"
            "ProbeSerialNo = -25536\n");
  EXPECT_NE(e2e::StateRecord(state, "grade 2").find("Price1 = 1.5\nPrice2 = 0\nPrice3 = 0\n"),
            std::string::npos) << state;
}

TEST(ExtractImport, TanksWithoutAGradeAreLeftOutAndASharedGradeIsWrittenOnce) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  // Grade 6 is referred to by tanks 4, 5 and 9 and has a section of its own, while tanks 3, 7 and
  // 9 each lack something different: a grade section, a Number in the grade, a Number in the tank.
  const std::string text =
      "\r\n[Tank03]\r\nNumber=3\r\nGrade=-1\r\n"        // looks for [Grade-1]: none
      "\r\n[Tank04]\r\nNumber=4\r\nGrade=6\r\n"
      "\r\n[Tank05]\r\nNumber=5\r\nGrade=6\r\n"
      "\r\n[Grade06]\r\nNumber=6\r\nName=Shared\r\n"
      "\r\n[Tank07]\r\nNumber=7\r\nGrade=8\r\n"         // its grade has no Number
      "\r\n[Grade08]\r\nName=No number\r\n"
      "\r\n[Tank09]\r\nName=No number\r\nGrade=6\r\n";  // no Number: nothing is sent
  e2e::RunResult run = e2e::RunImport(dir, server, text);
  // Each of the seven sections gets a dot, also those left out, and a heading is printed again
  // when the walk returns to a group. Only tanks 4 and 5 and grade 6 enter the summary.
  EXPECT_EQ(run.output,
            "\n  Tanks ...\n  Grades .\n  Tanks .\n  Grades .\n  Tanks .  1 Grade imported "
            "successfully.\n  2 Tanks imported successfully.\n\nAll done.\n");
  // A record left out for want of a Number or a grade is no failure: the run still ends with 0,
  // unlike one in which the server refuses a write.
  EXPECT_EQ(run.exitCode, 0);
  std::string log = server.Log();
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx("), 1) << log;
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx(6, 6, \"Shared\""), 1) << log;
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2("), 2) << log;
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(4, "), 1) << log;
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(5, "), 1) << log;
}

// One fault and its traces. The fault holds two strings, the option and its value; the test reads
// the second as the name of the case, so a shorter list would be indexed out of range.
struct WriteFailureCase {
  std::vector<std::string> fault;
  std::string console;  // after the logon lines
  int gradeWrites;      // SetGradePropertiesEx calls the server received
  int tank1Writes;      // SetTankPropertiesEx2 calls for tank 1 (made, not necessarily served)
};

// A failed write is reported, leaves that record (and a tank whose grade failed) out, and the
// run goes on; a grade that failed is not remembered, so the next reference writes it again.
TEST(ExtractImport, FailedWritesAreReportedAndTheRunGoesOn) {
  // The order matters: tank 1 makes the first reference to the grade and meets the fault,
  // [Grade01] gives a failed grade its second chance, and tank 2 shows that the run has recovered.
  const std::string text =
      "\r\n[Tank01]\r\nNumber=1\r\nGrade=1\r\n"
      "\r\n[Grade01]\r\nNumber=1\r\nName=Super\r\nPrice01=1.5\r\nPrice02=2\r\n"
      "\r\n[Tank02]\r\nNumber=2\r\nGrade=1\r\n";
  // Tank 1 is not imported (its grade or itself failed): counted, and the run ends with -1.
  const std::string rest =
      ".\n  Grades .\n  Tanks .  1 Grade imported successfully.\n"
      "  1 Tank imported successfully.\n  1 Tank not imported.\n\nAll done.\n";
  // In the value, the part after @ picks the call that fails. With SetGradePrice=1@2, level 1 is
  // accepted and level 2 fails, so the grade counts as failed although its properties arrived;
  // [Grade01] then sends them again, which makes 2 grade writes, and tank 1 is not attempted. When
  // the tank call itself fails, the grade is already remembered, so 1 grade write is enough for
  // both tanks.
  const WriteFailureCase cases[] = {
      {{"--fail", "SetGradePropertiesEx=1@1"},
       "\n  Tanks SetGradePropertiesEx failed. - Call failed by the server.\n" + rest, 2, 0},
      {{"--fail", "SetGradePrice=1@2"},
       "\n  Tanks SetGradePrice failed. - Call failed by the server.\n" + rest, 2, 0},
      {{"--fail", "SetTankPropertiesEx2=2@1"},
       "\n  Tanks SetTankPropertiesEx2 failed. - Unknown record.\n" + rest, 1, 1},
  };
  // The log counts are exact, so each case needs a server of its own; calls from an earlier case
  // would add to them.
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.fault[1]);
    e2e::CTempDir dir;
    e2e::CServer server(dir, e2e::StationHeader(), c.fault, false);
    ASSERT_TRUE(server.Running()) << server.Problem();
    e2e::RunResult run = e2e::RunImport(dir, server, text);
    EXPECT_EQ(run.output, c.console);
    // The program ends with -1, of which the exit status keeps the low eight bits: 255.
    EXPECT_EQ(run.exitCode, 255);
    std::string log = server.Log();
    EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx("), c.gradeWrites) << log;
    EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(1, "), c.tank1Writes) << log;
    EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(2, 2, "), 1) << log;
  }
}

struct DispatchCase {
  const char* what;
  std::string file;
  std::string console;  // after the logon lines
};

// None of these names has a digit, so their number is 0 and they are passed over without a dot,
// even [Port], which contains a word of the table.
const char kHeaderSections[] =
    "\r\n[Application]\r\nName=VQ2Serial service configuration\r\nIniVersion=23.01\r\n"
    "\r\n[Log]\r\nScreen=1\r\n\r\n[Server]\r\nName=<local>\r\n\r\n[Port]\r\nName=COM2\r\n"
    "\r\n[Protocol]\r\nName=PAM\r\n\r\n[Company]\r\nBaudrate=9600\r\n\r\n[Pam]\r\nPumpType=4\r\n"
    "\r\n[GSC]\r\nGSC=Yes\r\n\r\n[IPT]\r\nIPT=Yes\r\n";

TEST(ExtractImport, SectionNamesChooseTheImporter) {
  // The digits of a name are joined wherever they stand: [Tank1Gauge2] is tank 12, and 4294967297
  // is 2^32 + 1, so tank 1. The summary counts sections brought in, not distinct records, hence 4
  // tanks from two numbers. Where a name holds two words, the order of the table decides:
  // [PumpTank05] is a tank and [ClientProduct7] a product. [PumTank3] has only one whole word,
  // Tank. A numbered name without a word, such as [pump01], still gets a dot.
  const DispatchCase cases[] = {
      {"header sections only", kHeaderSections, "\nAll done.\n"},
      {"containment: a tank gauge and a name with two words go to the tank importer",
       "\r\n[TankGauge05]\r\nPort=COM5\r\nProtocol=3\r\n\r\n[PumpTank05]\r\n"
       "\r\n[Tank05]\r\nNumber=5\r\nGrade=1\r\n\r\n[Grade01]\r\nNumber=1\r\n",
       "\n  Tanks ...\n  Grades .  1 Grade imported successfully.\n"
       "  3 Tanks imported successfully.\n\nAll done.\n"},
      {"a tank gauge without its tank section fails silently",
       "\r\n[TankGauge06]\r\nPort=COM6\r\nProtocol=3\r\n", "\n  Tanks .\nAll done.\n"},
      {"matching is case-sensitive: only the dots",
       "\r\n[pump01]\r\nNumber=1\r\n\r\n[tank02]\r\nNumber=2\r\nGrade=1\r\n"
       "\r\n[Grade01]\r\nNumber=1\r\n",
       "..\n  Grades .  1 Grade imported successfully.\n\nAll done.\n"},
      {"number 0: passed over without a dot",
       "\r\n[Application]\r\n\r\n[Pump00]\r\nNumber=1\r\n\r\n[Grade00]\r\nNumber=1\r\n\r\n[Tank4294967296]\r\n",
       "\nAll done.\n"},
      {"every digit counts, modulo 2^32",
       "\r\n[Tank4294967297]\r\n\r\n[Tank1Gauge2]\r\n\r\n[Tank01]\r\nNumber=1\r\nGrade=1\r\n"
       "\r\n[Tank12]\r\nNumber=12\r\nGrade=1\r\n\r\n[Grade01]\r\nNumber=1\r\n",
       "\n  Tanks ....\n  Grades .  1 Grade imported successfully.\n"
       "  4 Tanks imported successfully.\n\nAll done.\n"},
      {"the first word of the table wins wherever it stands; a word cut short is no word",
       "\r\n[Prod5Port]\r\n\r\n[ClientProduct7]\r\n\r\n[3Sensor]\r\n\r\n[PumTank3]\r\n"
       "\r\n[ZigBe1Attendant]\r\n\r\n[Gra1ZigBeePump]\r\n\r\n[Clien4Grade]\r\n\r\n[Client4Grad]\r\n",
       "\n  Ports .\n  Products .\n  Sensors .\n  Tanks .\n  Attendants .\n  ZigBee devices."
       "\n  Grades .\n  Cards .\nAll done.\n"},
      {"a heading each time the group changes",
       "\r\n[Pump01]\r\n\r\n[Tank01]\r\n\r\n[Pump02]\r\n\r\n[Grade01]\r\n\r\n[Grade02]\r\n",
       "\n  Pumps .\n  Tanks .\n  Pumps .\n  Grades ..\nAll done.\n"},
      {"a name without a word keeps the group",
       "\r\n[Grade01]\r\nNumber=1\r\n\r\n[Other7]\r\n\r\n[Grade02]\r\nNumber=2\r\n",
       "\n  Grades ...  2 Grades imported successfully.\n\nAll done.\n"},
      {"summary order and singular words",
       "\r\n[Client001]\r\nNumber=1\r\n\r\n[Attendant01]\r\nNumber=1\r\n"
       "\r\n[Product001]\r\nNumber=1\r\n\r\n[Sensor01]\r\nNumber=1\r\n"
       "\r\n[Pump01]\r\nNumber=1\r\n\r\n[ZigBee01]\r\nNumber=1\r\n"
       "\r\n[Tank01]\r\nNumber=1\r\nGrade=1\r\n\r\n[Grade01]\r\nNumber=1\r\n"
       "\r\n[Port01]\r\nNumber=1\r\n",
       "\n  Cards .\n  Attendants .\n  Products .\n  Sensors .\n  Pumps .\n  ZigBee devices."
       "\n  Tanks .\n  Grades .\n  Ports .\n\n  1 Port imported successfully.\n"
       "  1 Grade imported successfully.\n  1 Tank imported successfully.\n"
       "  1 ZigBee device imported successfully.\n  1 Pump imported successfully.\n"
       "  1 Sensor imported successfully.\n  1 Product imported successfully.\n"
       "  1 Attendant imported successfully.\n  1 Card imported successfully.\n\nAll done.\n"},
      {"plural words",
       "\r\n[Port01]\r\nNumber=1\r\n\r\n[Port02]\r\nNumber=2\r\n\r\n[ZigBee01]\r\nNumber=1\r\n"
       "\r\n[ZigBee02]\r\nNumber=2\r\n\r\n[Pump01]\r\nNumber=1\r\n\r\n[Pump02]\r\nNumber=2\r\n"
       "\r\n[Client001]\r\nNumber=1\r\n\r\n[Client002]\r\nNumber=2\r\n",
       "\n  Ports ..\n  ZigBee devices..\n  Pumps ..\n  Cards ..\n\n"
       "  2 Ports imported successfully.\n  2 ZigBee devices imported successfully.\n"
       "  2 Pumps imported successfully.\n  2 Cards imported successfully.\n\nAll done.\n"},
  };
  // The cases share one server, and what earlier ones wrote stays in it. That works because the
  // expected text depends on the file alone, and each import is a new run with empty lists of
  // written records.
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  int n = 0;
  for (const DispatchCase& c : cases) {
    e2e::RunResult run = e2e::RunImport(dir, server, c.file, "in" + std::to_string(++n) + ".ini");
    // The text is compared exactly, layout included: a summary that begins with grades continues
    // the line of dots, one that begins with ports follows a blank line, and the ZigBee heading
    // has no blank before its dots.
    EXPECT_EQ(run.output, c.console) << c.what;
    EXPECT_EQ(run.exitCode, 0) << c.what;
  }
}

// The run-wide lists hold 128 grades and 128 tanks; beyond that an object may be written again.
TEST(ExtractImport, TheListsOfWrittenGradesAndTanksHold128Each) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader(), {}, false);
  ASSERT_TRUE(server.Running()) << server.Problem();
  auto id = [](int i) { return (i < 10 ? "0" : "") + std::to_string(i); };  // "%02d"
  std::string text;
  // The tanks come first, so each grade is first written through its tank and both lists fill in
  // step: 1 to 128 take the places, and number 129 finds none.
  for (int i = 1; i <= 129; ++i)
    text += "\r\n[Tank" + id(i) + "]\r\nNumber=" + id(i) + "\r\nGrade=" + id(i) + "\r\n";
  for (int i = 1; i <= 129; ++i) text += "\r\n[Grade" + id(i) + "]\r\nNumber=" + id(i) + "\r\n";
  // These sections are empty; their digits lead back to [Tank128] and [Tank129], which hold the
  // values. Tank 128 is remembered and nothing is sent for it, while tank 129 is written anew
  // together with its grade.
  text += "\r\n[Tank128Again]\r\n\r\n[Tank129Again]\r\n";
  e2e::RunResult run = e2e::RunImport(dir, server, text);
  // Only the end is compared, as the dots before it run to hundreds. Counts are right-aligned in
  // three columns, so these have no leading blanks. The 131 tanks are 129 sections plus the two
  // repeats.
  EXPECT_TRUE(run.output.ends_with("129 Grades imported successfully.\n"
                                   "131 Tanks imported successfully.\n\nAll done.\n"))
      << run.output;
  EXPECT_EQ(run.exitCode, 0);
  std::string log = server.Log();
  // Grade 129 is not remembered: written for its tank, for its own section, and again when
  // [Tank129Again] brings tank 129 (not remembered either) in once more.
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx("), 131);
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx(128, "), 1);
  EXPECT_EQ(e2e::CountOf(log, "SetGradePropertiesEx(129, "), 3);
  // One write for each of the 129 tanks and one more for [Tank129Again] make 130, one less than
  // the summary shows, because [Tank128Again] is counted without a write.
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2("), 130);
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(128, "), 1);
  EXPECT_EQ(e2e::CountOf(log, "SetTankPropertiesEx2(129, "), 2);
}

}  // namespace
