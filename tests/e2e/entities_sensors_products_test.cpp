// Sensors and products through the real VQExtract and the server stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities_support.h"

namespace entities {
namespace {

// Each record's identifier, in the header, differs from its Number where that matters (sensor 4
// has 40, product 7 has 70), so a mix-up of the two shows. Fields left out, unlike those set to
// null, test the defaults.
const char kSensorsAndProducts[] = R"([sensor 4]
Number = 40
Name = "Leak sump 4"
PortID = 6
Type = -3
Address = 2
SensorNo = 5
SlotZigBeeID = 7
SensorSerialNo = 100234

[sensor 5]
Number = 5
Name = null
PortID = -1
SlotZigBeeID = -1

[product 7]
Number = 70
Name = "Engine oil 1L"
Tag = "OIL1"
Enabled = -1
ShortName = "Oil"
Barcode = null
Price1 = 1.5
Price2 = 2
ProductGroup = 3

[product 123]
Number = 123
Name = "Wash"
Price1 = 1.23456
Price2 = 0.0004
ProductGroup = -1
)";

// Exports two sensors and two products, then compares console, sections and server log as exact
// text.
TEST(EntitiesSensorsProducts, ExportWritesEveryKeyWithItsConstants) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station(kSensorsAndProducts));
  ASSERT_TRUE(server.Running()) << server.Problem();
  const std::string file = dir.Path("sp.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", file, server.Address()});
  // A failed export leaves a partial file behind, so the sections are compared only after exit
  // code 0.
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // One dot stands for each record. The ports line appears even for 0 ports, while the other kinds
  // without records print nothing.
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            "\n  0 ports exported successfully.\n..\n  2 Sensors exported "
                            "successfully.\n..\n  2 Products exported successfully.\n\nAll "
                            "done.\n");
  const std::string text = e2e::ReadFile(file);
  // The section number is the identifier padded to two digits, not Number. Whole sections are
  // compared, so an extra, missing or reordered key fails too.
  EXPECT_EQ(Section(text, "Sensor04"),
            "[Sensor04]\r\nNumber=40\r\nName=Leak sump 4\r\nPortID=6\r\nType=-3\r\nAddress=2\r\n"
            "SensorNo=5\r\nSlotZigBeeID=7\r\nSensorSerialNo=100234\r\n");
  // A null name is written as <null>, and numbers absent from the record come out as 0.
  EXPECT_EQ(Section(text, "Sensor05"),
            "[Sensor05]\r\nNumber=5\r\nName=<null>\r\nPortID=-1\r\nType=0\r\nAddress=0\r\n"
            "SensorNo=0\r\nSlotZigBeeID=-1\r\nSensorSerialNo=0\r\n");
  // QuickCode, Price3 and Price4 have no field in the station record, yet the file gets them as
  // zeros.
  EXPECT_EQ(Section(text, "Product007"),
            "[Product007]\r\nNumber=70\r\nName=Engine oil 1L\r\nTag=OIL1\r\nEnabled=-1\r\n"
            "ShortName=Oil\r\nBarcode=<null>\r\nQuickCode=0\r\nPrice1=1.500\r\nPrice2=2.000\r\n"
            "Price3=0.000\r\nPrice4=0.000\r\nProductGroup=3\r\n");
  // Prices are rounded to three decimals: 1.23456 gives 1.235 and 0.0004 gives 0.000. Strings left
  // out are empty here, not <null>.
  EXPECT_EQ(Section(text, "Product123"),
            "[Product123]\r\nNumber=123\r\nName=Wash\r\nTag=\r\nEnabled=0\r\nShortName=\r\n"
            "Barcode=\r\nQuickCode=0\r\nPrice1=1.235\r\nPrice2=0.000\r\nPrice3=0.000\r\n"
            "Price4=0.000\r\nProductGroup=-1\r\n");
  // The six further values that select every product.
  const std::string log = server.Log();
  EXPECT_EQ(CallArguments(log, "GetProductsCount"),
            (std::vector<std::string>{"-1, 0, 0, 0, 0, -1"}));
  // The ordinal comes first and counts from 1; the other six values match those of the count call,
  // so both address the same selection.
  EXPECT_EQ(CallArguments(log, "GetProductByOrdinal"),
            (std::vector<std::string>{"1, -1, 0, 0, 0, 0, -1", "2, -1, 0, 0, 0, 0, -1"}));
}

TEST(EntitiesSensorsProducts, NoProductsNoProductLine) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, Station("[sensor 1]\nNumber = 1\n"));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunExtract(dir, {"export", dir.Path("s.ini"), server.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The export keeps the plural even for one record ("1 Sensors"), unlike the import.
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "export") +
                            "\n  0 ports exported successfully.\n.\n  1 Sensors exported "
                            "successfully.\n\nAll done.\n");
  // The needle has no number or closing bracket, so a product section of any number would be
  // counted.
  EXPECT_EQ(e2e::CountOf(e2e::ReadFile(dir.Path("s.ini")), "[Product"), 0);
}

TEST(EntitiesSensorsProducts, ImportReadsKeysAsTheFileHoldsThem) {
  e2e::CTempDir dir;
  // The server starts without records, so whatever the state shows later came from the import.
  e2e::CServer server(dir, Station(""));
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = e2e::RunImport(
      dir, server,
      // No PortID and no SlotZigBeeID: both go as 0.
      "\r\n[Sensor03]\r\nNumber=3\r\nName=\"Sump\"\r\nType=70000\r\nAddress=-1\r\n"
      "SensorNo=2\r\nSensorSerialNo=-5\r\n"
      // 'Sensor7' makes the importer look for [Sensor07].
      "\r\n[Sensor7]\r\nNumber=7\r\nName=Seven\r\n"
      // Commas are no decimal separator; Price3, Price4 and QuickCode are not used.
      "\r\n[Product005]\r\nNumber=5\r\nName=Oil\r\nTag=T\r\nEnabled=1\r\nShortName=O\r\n"
      "Barcode=\"\"\r\nQuickCode=12\r\nPrice1=1,5\r\nPrice2=2.34567\r\nPrice3=9.99\r\n"
      "Price4=8\r\nProductGroup=4\r\n"
      "\r\n[Product006]\r\nNumber=0\r\nName=none\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Both sections of each kind get a dot, but only one of each is counted as imported.
  EXPECT_EQ(run.output,
            "\n  Sensors ..\n  Products ..  1 Sensor imported successfully.\n"
            "  1 Product imported successfully.\n\nAll done.\n");
  const std::string state = server.State();
  // Type keeps only its low 16 bits: 70000 - 65536 = 4464. Negative values survive, and the quotes
  // around Sump are not part of the name.
  EXPECT_EQ(e2e::StateRecord(state, "sensor 3"),
            "[sensor 3]\nNumber = 3\nName = \"Sump\"\nPortID = 0\nType = 4464\nAddress = -1\n"
            "SensorNo = 2\nSlotZigBeeID = 0\nSensorSerialNo = -5\n");
  EXPECT_EQ(e2e::StateRecord(state, "sensor 7"), "");
  // The comma is dropped, so 1,5 becomes 15; 2.34567 is rounded to four decimals, 2.3457.
  EXPECT_EQ(e2e::StateRecord(state, "product 5"),
            "[product 5]\nNumber = 5\nName = \"Oil\"\nTag = \"T\"\nEnabled = 1\n"
            "ShortName = \"O\"\nBarcode = \"\"\nPrice1 = 15\nPrice2 = 2.3457\n"
            "ProductGroup = 4\n");
  // With Number=0 the section leaves no record, although it has a name.
  EXPECT_EQ(e2e::StateRecord(state, "product 6"), "");
}

}  // namespace
}  // namespace entities
