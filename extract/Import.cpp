// The import driver: walks the configuration file section by section and hands every section
// whose name holds a number to the importer of the first word of the dispatch table that the
// name contains. Importers never end the run; the result is always 0.
#include <cstdint>
#include <cstdio>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"

namespace {

struct ImportKind {
  const char* word;  // looked for case-sensitively anywhere in the section name
  bool (*importer)(CIniFile& ini, int32_t n);
  const char* heading;
  const char* one;
  const char* many;
};

// Tried in this order: the first word found decides ("TankPump01" goes to the tanks).
const ImportKind kKinds[] = {
    {"Port", ImportPort, "\n  Ports ", "Port", "Ports"},
    {"Grade", ImportGrade, "\n  Grades ", "Grade", "Grades"},
    {"Tank", ImportTank, "\n  Tanks ", "Tank", "Tanks"},
    {"ZigBee", ImportZigBee, "\n  ZigBee devices", "ZigBee device", "ZigBee devices"},
    {"Pump", ImportPump, "\n  Pumps ", "Pump", "Pumps"},
    {"Sensor", ImportSensor, "\n  Sensors ", "Sensor", "Sensors"},
    {"Attendant", ImportAttendant, "\n  Attendants ", "Attendant", "Attendants"},
    {"Product", ImportProduct, "\n  Products ", "Product", "Products"},
    {"Client", ImportClient, "\n  Cards ", "Card", "Cards"},
};
constexpr int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// Summary lines come in this order: products before attendants, unlike the dispatch order.
const int kSummaryOrder[kKindCount] = {0, 1, 2, 3, 4, 5, 7, 6, 8};

// Every digit of the name, left to right, as one decimal number ('Tank1Gauge2' gives 12).
// Worked modulo 2^32, so a long run of digits wraps instead of overflowing.
int32_t SectionNumber(const CStr& name) {
  uint32_t value = 0;
  for (int16_t i = 1; i <= name.Length(); ++i) {
    WCHAR c = name.At(i);
    if (c >= u'0' && c <= u'9') value = value * 10u + static_cast<uint32_t>(c - u'0');
  }
  return static_cast<int32_t>(value);
}

}  // namespace

int ImportFile(const char* fileName) {
  CIniFile ini(fileName, true);
  int32_t counters[kKindCount] = {};
  int lastGroup = -1;
  CStr name;
  CStr words[kKindCount];
  for (int k = 0; k < kKindCount; ++k) words[k].Assign(kKinds[k].word);

  for (int32_t ordinal = 1; ini.GetSectionName(ordinal, name); ++ordinal) {
    int32_t number = SectionNumber(name);
    if (number == 0) continue;  // header sections and names without digits
    for (int k = 0; k < kKindCount; ++k) {
      if (name.Find(words[k], 1) == 0) continue;
      if (k != lastGroup) {
        fputs(kKinds[k].heading, stdout);
        lastGroup = k;
      }
      if (kKinds[k].importer(ini, number)) ++counters[k];
      break;
    }
    PrintDot();
  }

  for (int s = 0; s < kKindCount; ++s) {
    int k = kSummaryOrder[s];
    if (counters[k] <= 0) continue;
    const char* word = counters[k] == 1 ? kKinds[k].one : kKinds[k].many;
    if (k == 0)
      printf("\n\n%3d %s imported successfully.\n", counters[k], word);
    else
      printf("%3d %s imported successfully.\n", counters[k], word);
  }
  printf("\nAll done.\n");
  ini.Close();
  return 0;
}
