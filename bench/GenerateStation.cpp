// Writes a large station in vqserver's state format on standard output, for the benchmark.
// At scale 1: 16 ports, 16 ZigBee devices, 8 grades with 8 prices, 32 tanks, 64 pumps with
// 8 hoses each, 64 sensors, 999 products, 99 attendants and 999 card clients. Any other scale
// (up to 16) multiplies every count but the hoses per pump and the prices per grade (at least
// one of each kind stays), so the benchmark can see how the times grow past full size.
//
//   vqbench_station <scale>      e.g. 0.25, 0.5, 1, 2, 4
//
// Card clients: every tenth of type 4 under a type-1 client, every tenth of type 5 under an
// attendant, every tenth of type 7 under a product; the rest of type 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int Scaled(int full, double scale) {
  int n = static_cast<int>(std::ceil(full * scale));
  return n < 1 ? 1 : n;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? strtod(argv[1], nullptr) : 1.0;
  if (!(scale > 0.0) || scale > 16.0) {
    fprintf(stderr, "usage: %s <scale in (0, 16]>\n", argv[0]);
    return 2;
  }
  const int ports = Scaled(16, scale);
  const int zigBees = Scaled(16, scale);
  const int grades = Scaled(8, scale);
  const int tanks = Scaled(32, scale);
  const int pumps = Scaled(64, scale);
  const int hosesPerPump = 8;
  const int sensors = Scaled(64, scale);
  const int products = Scaled(999, scale);
  const int attendants = Scaled(99, scale);
  const int clients = Scaled(999, scale);

  printf("# Benchmark station, scale %g.\n\n[station]\nServerVersion = \"VQServer bench\"\n",
         scale);
  for (int i = 1; i <= ports; ++i) {
    printf("\n[port %d]\nNumber = %d\nName = \"COM%d\"\nProtocolID = %d\nDeviceType = %d\n"
           "SerialNo = \"P-%04d\"\nPanID = 0x%04X\nChannels = 0x00108800\n"
           "KeyA = 0x0123456789ABCDEF\nKeyB = 0xFEDCBA9876543210\nHardwareVersion = \"HW 1\"\n"
           "BootVersion = \"BL 1\"\nFirmwareVersion = \"FW 3.1.%d\"\n",
           i, i, i, i % 40, i % 9, i, 0x1000 + i, i);
  }
  for (int i = 1; i <= zigBees; ++i) {
    printf("\n[zigbee %d]\nNumber = %d\nName = \"Node %d\"\nDeviceType = %d\n"
           "SerialNumber = \"ZB-%06d\"\nNodeIdentifier = \"0013A20040A1%04X\"\nPortID = %d\n"
           "FirmwareVersion = \"ZR FW 2.%d\"\n",
           i, i, i, i % 5, i, i, 1 + (i - 1) % ports, i);
  }
  for (int i = 1; i <= grades; ++i) {
    printf("\n[grade %d]\nNumber = %d\nName = \"Grade %d\"\nShortName = \"G%d\"\nCode = \"%d\"\n"
           "GradeType = %d\n",
           i, i, i, i, 90 + i, i % 3);
    for (int level = 1; level <= 8; ++level)
      printf("Price%d = %.4f\n", level, 1.0 + i * 0.1 + level * 0.01);
  }
  for (int i = 1; i <= tanks; ++i) {
    printf("\n[tank %d]\nNumber = %d\nName = \"Tank %d\"\nGrade = %d\nType = 1\n"
           "Capacity = %d.5\nDiameter = 2.5\nTankGauge = %d\nProbe = %d\n"
           "GaugeAlarmsMask = 0x0000000F\nSlotZigBeeID = -1\nProbeType = 2\n"
           "ProbeSerialNo = %d\n",
           i, i, i, 1 + (i - 1) % grades, 10000 + 1000 * i, 1 + (i - 1) % ports, i % 8, 20000 + i);
  }
  for (int i = 1; i <= pumps; ++i) {
    printf("\n[pump %d]\nNumber = %d\nName = \"Pump %d\"\nPhysicalNumber = %d\nSide = %d\n"
           "Address = %d\nPriceLevel1 = 1\nPriceLevel2 = 2\nPriceDspFormat = 3\n"
           "VolumeDspFormat = 2\nValueDspFormat = 2\nPumpType = 4\nPortID = %d\n"
           "AttendantID = -1\nAuthMode = 1\nStackMode = 0\nPrepayAllowed = 1\n"
           "PreauthAllowed = 0\nSlot = %d\nMuxSlotZigBeeID = -1\nPriceControl = 1\n"
           "HasPreset = 1\n",
           i, i, i, i, 1 + i % 2, 16 + i, 1 + (i - 1) % ports, i % 16);
    for (int h = 1; h <= hosesPerPump; ++h) {
      int id = i * 10 + h;
      if (hosesPerPump >= 10) id = i * 100 + h;
      printf("\n[hose %d]\nNumber = %d\nPumpID = %d\nTankID = %d\nPhysicalNumber = %d\n"
             "Reader = %d\nPrice1 = %.4f\nPrice2 = %.4f\nEnabled = 1\n",
             id, h, i, 1 + (i + h) % tanks, h, h % 3, 1.2 + h * 0.01, 1.3 + h * 0.01);
    }
  }
  for (int i = 1; i <= sensors; ++i) {
    printf("\n[sensor %d]\nNumber = %d\nName = \"Sensor %d\"\nPortID = %d\nType = %d\n"
           "Address = %d\nSensorNo = %d\nSlotZigBeeID = -1\nSensorSerialNo = %d\n",
           i, i, i, 1 + (i - 1) % ports, i % 6, i % 32, i, 100000 + i);
  }
  for (int i = 1; i <= products; ++i) {
    printf("\n[product %d]\nNumber = %d\nName = \"Product %d\"\nTag = \"T%04d\"\nEnabled = 1\n"
           "ShortName = \"P%d\"\nBarcode = \"5012345%06d\"\nPrice1 = %d.25\nPrice2 = %d.5\n"
           "ProductGroup = %d\n",
           i, i, i, i, i, i, 1 + i % 50, 2 + i % 50, 1 + i % 12);
  }
  for (int i = 1; i <= attendants; ++i) {
    printf("\n[attendant %d]\nNumber = %d\nName = \"Attendant %d\"\nShortName = \"A%d\"\n"
           "Password = \"%04d\"\nTag = \"A-TAG-%03d\"\nIDNumber = \"ID-%d\"\nShiftAStart = 600\n"
           "ShiftAEnd = 1400\nShiftBStart = 1400\nShiftBEnd = 2200\nType = %d\n",
           i, i, i, i, 1000 + i, i, 1000 + i, i % 3);
  }
  for (int i = 1; i <= clients; ++i) {
    int cardType = 1;
    int parent = -1;
    if (i > 10 && i % 10 == 4) {
      cardType = 4;
      parent = i - 3;  // a client whose number ends in 1: of type 1
    } else if (i % 10 == 5) {
      cardType = 5;
      parent = 1 + i % attendants;
    } else if (i % 10 == 7) {
      cardType = 7;
      parent = 1 + i % products;
    }
    printf("\n[client %d]\nNumber = %d\nName = \"Client %d\"\nTag = \"C-%04d\"\nEnabled = 1\n"
           "PriceLevel = 1\nPlate = \"AB-%03d-CD\"\nIDNumber = \"VAT %d\"\nShortName = \"C%d\"\n"
           "Password = \"%04d\"\nGradeType = 0\nCardType = %d\nLimitType = 1\n"
           "LimitValue = %d.75\nEntryType = 0\nExpirationDate = 46022.5\nParentID = %d\n"
           "VQOdoSerialNo = \"ODO-%d\"\nOdometer = %d.5\nFactor = 1\n",
           i, i, i, i, i % 1000, i, i, 9000 + i, cardType, 100 * i, parent, i, 1000 * i);
  }
  return 0;
}
