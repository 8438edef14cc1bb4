// Pumps and hoses through the real VQExtract and the server stand-in: the [PumpNN] section
// with its hose keys, and the import of the pump, its hoses and their tanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities_support.h"

namespace entities {
namespace {

const char kGradeAndTanks[] = R"([grade 1]
Number = 1
Name = "U95"

[tank 1]
Number = 1
Name = "T1"
Grade = 1

[tank 2]
Number = 2
Name = "T2"
Grade = 1
)";

// Every pump field distinct, so that a field in the wrong place shows; hoses numbered 1, 2
// and 4; each hose price once at 0.1, the highest that is not written.
const char kPump3[] = R"(
[pump 3]
Number = 7
Name = "Island 3"
PhysicalNumber = 11
Side = 12
Address = 13
PriceLevel1 = 14
PriceLevel2 = 15
PriceDspFormat = 16
VolumeDspFormat = 17
ValueDspFormat = 18
PumpType = 19
PortID = 20
AttendantID = 21
AuthMode = 22
StackMode = 23
PrepayAllowed = 24
PreauthAllowed = 25
Slot = 26
MuxSlotZigBeeID = 27
PriceControl = 28
HasPreset = -29

[hose 31]
Number = 1
PumpID = 3
TankID = 1
PhysicalNumber = 101
Real1 = 9.5
Real2 = 8.5
Real3 = 7.5
Real4 = 6.5
Reader = 1
Price1 = 1.23456
Price2 = 0.1
Enabled = 1

[hose 32]
Number = 2
PumpID = 3
TankID = 2
PhysicalNumber = 102
Reader = -2
Price1 = 0.1001
Price2 = 2.5
Enabled = 0

[hose 34]
Number = 4
PumpID = 3
TankID = 1
PhysicalNumber = 104
Reader = 3
Price1 = 0.1
Price2 = 3
Enabled = 1
)";

const char kPump3Section[] =
    "[Pump03]\r\nNumber=7\r\nName=Island 3\r\nPhysicalNumber=11\r\nSide=12\r\nAddress=13\r\n"
    "Slot=26\r\nPriceLevel1=14\r\nPriceLevel2=15\r\nPriceDspFormat=16\r\nVolumeDspFormat=17\r\n"
    "ValueDspFormat=18\r\nPumpType=19\r\nPortID=20\r\nAttendantID=21\r\nAuthMode=22\r\n"
    "StackMode=23\r\nPrepayAllowed=24\r\nPreauthAllowed=25\r\nMuxSlotZigBeeID=27\r\n"
    "PriceControl=28\r\nHasPreset=-29\r\n"
    "Hose1ID=31\r\nHose1Tank=1\r\nHose1PhysicalNumber=101\r\nHose1Reader=1\r\n"
    "Hose1Price1=1.235\r\nHose1Enabled=1\r\n"
    "Hose2ID=32\r\nHose2Tank=2\r\nHose2PhysicalNumber=102\r\nHose2Reader=-2\r\n"
    "Hose2Price1=0.100\r\nHose2Price2=2.500\r\nHose2Enabled=0\r\n"
    "Hose4ID=34\r\nHose4Tank=1\r\nHose4PhysicalNumber=104\r\nHose4Reader=3\r\n"
    "Hose4Price2=3.000\r\nHose4Enabled=1\r\n";

// Export of the 21 pump keys in file order and the hose keys by hose number (prices only
// above 0.1); the import writes hoses 1 and 2, stops at the missing Hose3ID and still counts
// the pump.
TEST(EntitiesPumps, PumpWithHosesOneTwoFourExportsWholeAndImportsUpToTheGap) {
  e2e::CTempDir dir;
  e2e::CServer source(dir, Station(std::string(kGradeAndTanks) + kPump3));
  ASSERT_TRUE(source.Running()) << source.Problem();
  const std::string file = dir.Path("pumps.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, source.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\n.\n  1 Pumps exported successfully.\n"), std::string::npos)
      << run.output;
  const std::string text = e2e::ReadFile(file);
  EXPECT_EQ(Section(text, "Pump03"), kPump3Section);

  e2e::CServer target(dir, Station(""));
  ASSERT_TRUE(target.Running()) << target.Problem();
  run = e2e::RunExtract(dir, {"import", file, target.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\n  Pumps **.  1 Grade imported successfully.\n  2 Tanks imported "
                            "successfully.\n  1 Pump imported successfully.\n\nAll done.\n"),
            std::string::npos)
      << run.output;
  const std::string state = target.State();
  EXPECT_EQ(e2e::StateRecord(state, "pump 3"),
            "[pump 3]\nNumber = 7\nName = \"Island 3\"\nPhysicalNumber = 11\nSide = 12\n"
            "Address = 13\nPriceLevel1 = 14\nPriceLevel2 = 15\nPriceDspFormat = 16\n"
            "VolumeDspFormat = 17\nValueDspFormat = 18\nPumpType = 19\nPortID = 20\n"
            "AttendantID = 21\nAuthMode = 22\nStackMode = 23\nPrepayAllowed = 24\n"
            "PreauthAllowed = 25\nSlot = 26\nMuxSlotZigBeeID = 27\nPriceControl = 28\n"
            "HasPreset = -29\n");
  // The four reals go as 0.0; a price that was not written comes back as 0.
  EXPECT_EQ(e2e::StateRecord(state, "hose 31"),
            "[hose 31]\nNumber = 1\nPumpID = 3\nTankID = 1\nPhysicalNumber = 101\nReal1 = 0\n"
            "Real2 = 0\nReal3 = 0\nReal4 = 0\nReader = 1\nPrice1 = 1.235\nPrice2 = 0\n"
            "Enabled = 1\n");
  EXPECT_EQ(e2e::StateRecord(state, "hose 32"),
            "[hose 32]\nNumber = 2\nPumpID = 3\nTankID = 2\nPhysicalNumber = 102\nReal1 = 0\n"
            "Real2 = 0\nReal3 = 0\nReal4 = 0\nReader = -2\nPrice1 = 0.1\nPrice2 = 2.5\n"
            "Enabled = 0\n");
  EXPECT_EQ(e2e::StateRecord(state, "hose 34"), "");
}

// Nine hoses: the export writes all nine, the import takes hoses 1 to 8.
TEST(EntitiesPumps, NineHosesExportWholeImportEight) {
  std::string records = std::string(kGradeAndTanks) + "\n[pump 1]\nNumber = 1\nName = \"P\"\n";
  for (int h = 1; h <= 9; ++h) {
    records += "\n[hose " + std::to_string(100 + h) + "]\nNumber = " + std::to_string(h) +
               "\nPumpID = 1\nTankID = " + std::to_string(1 + h % 2) +
               "\nPhysicalNumber = " + std::to_string(h) + "\nEnabled = 1\n";
  }
  e2e::CTempDir dir;
  e2e::CServer source(dir, Station(records));
  ASSERT_TRUE(source.Running()) << source.Problem();
  const std::string file = dir.Path("nine.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, source.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string pump = Section(e2e::ReadFile(file), "Pump01");
  EXPECT_NE(pump.find("\r\nHose8Enabled=1\r\nHose9ID=109\r\nHose9Tank=2\r\n"
                      "Hose9PhysicalNumber=9\r\nHose9Reader=0\r\nHose9Enabled=1\r\n"),
            std::string::npos)
      << pump;

  e2e::CServer target(dir, Station(""));
  ASSERT_TRUE(target.Running()) << target.Problem();
  run = e2e::RunExtract(dir, {"import", file, target.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\n  Pumps ********.  1 Grade"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  1 Pump imported successfully.\n"), std::string::npos);
  const std::string state = target.State();
  EXPECT_EQ(Calls(target.Log(), "SetHosePropertiesEx2"), 8);
  EXPECT_NE(e2e::StateRecord(state, "hose 108"), "");
  EXPECT_EQ(e2e::StateRecord(state, "hose 109"), "");
}

// A hand-written file: pumps before their tanks and grades, a hose whose tank has no section,
// two pumps sharing a tank, a section name whose number lacks its leading zero.
TEST(EntitiesPumps, ImportBringsTanksFirstAndStopsAtAMissingTank) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      // Pump identifier 4 (the section's number) with Number 9; AttendantID left out.
      "\r\n[Pump04]\r\nNumber=9\r\nName=Four\r\nSlot=6\r\nPortID=-1\r\n"
      "Hose1ID=50\r\nHose1Tank=1\r\nHose1PhysicalNumber=41\r\nHose1Reader=7\r\n"
      "Hose1Price1=1.5\r\nHose1Enabled=1\r\n"
      // Pump 6 shares tank 1; its second hose names no tank, which ends its hose list.
      "\r\n[Pump06]\r\nNumber=6\r\nName=Six\r\n"
      "Hose1ID=60\r\nHose1Tank=1\r\nHose1PhysicalNumber=61\r\nHose2ID=61\r\n"
      // Pump 8: its second hose names tank 9, which the file lacks.
      "\r\n[Pump08]\r\nNumber=8\r\nName=Eight\r\n"
      "Hose1ID=80\r\nHose1Tank=1\r\nHose2ID=81\r\nHose2Tank=9\r\nHose3ID=82\r\nHose3Tank=1\r\n"
      // 'Pump5' makes the importer look for [Pump05].
      "\r\n[Pump5]\r\nNumber=5\r\nName=Five\r\n"
      "\r\n[Tank01]\r\nNumber=1\r\nName=T1\r\nGrade=2\r\n"
      "\r\n[Grade02]\r\nNumber=2\r\nName=Diesel\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "\n  Pumps *.*.*..\n  Tanks .\n  Grades .  1 Grade imported successfully.\n"
            "  1 Tank imported successfully.\n  2 Pumps imported successfully.\n\nAll done.\n");
  const std::string log = server.Log();
  // Grade and tank once, before the first hose; pump 8 keeps its first hose.
  EXPECT_EQ(Writes(log), (std::vector<std::string>{
                             "SetPumpPropertiesEx 4", "SetGradePropertiesEx 2",
                             "SetTankPropertiesEx2 1", "SetHosePropertiesEx2 50",
                             "SetPumpPropertiesEx 6", "SetHosePropertiesEx2 60",
                             "SetPumpPropertiesEx 8", "SetHosePropertiesEx2 80"}));
  const std::string state = server.State();
  EXPECT_EQ(e2e::StateRecord(state, "pump 4"),
            "[pump 4]\nNumber = 9\nName = \"Four\"\nPhysicalNumber = 0\nSide = 0\nAddress = 0\n"
            "PriceLevel1 = 0\nPriceLevel2 = 0\nPriceDspFormat = 0\nVolumeDspFormat = 0\n"
            "ValueDspFormat = 0\nPumpType = 0\nPortID = -1\nAttendantID = 0\nAuthMode = 0\n"
            "StackMode = 0\nPrepayAllowed = 0\nPreauthAllowed = 0\nSlot = 6\n"
            "MuxSlotZigBeeID = 0\nPriceControl = 0\nHasPreset = 0\n");
  // The hose's number is its index, its pump the section's number; the keys were read from
  // the pump's section after the tank import.
  EXPECT_EQ(e2e::StateRecord(state, "hose 50"),
            "[hose 50]\nNumber = 1\nPumpID = 4\nTankID = 1\nPhysicalNumber = 41\nReal1 = 0\n"
            "Real2 = 0\nReal3 = 0\nReal4 = 0\nReader = 7\nPrice1 = 1.5\nPrice2 = 0\n"
            "Enabled = 1\n");
  EXPECT_EQ(e2e::StateRecord(state, "pump 5"), "");
}

}  // namespace
}  // namespace entities
