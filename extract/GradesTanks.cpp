// Grades (with their eight price levels) and tanks: the [GradeNN] and [TankNN] sections, their
// export blocks and their importers. A tank needs its grade in the server first, so
// ImportTank brings the grade in before it writes the tank; two run-wide lists keep any grade
// or tank from being written twice.
#include <cstdint>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

const int16_t kPriceLevels = 8;

// Identifiers written in full during this run. Never cleared; once full, further identifiers
// are not recorded (such an object may then be written again when something refers to it).
struct ImportedList {
  static constexpr int kCapacity = 128;
  int32_t ids[kCapacity] = {};
  int count = 0;

  bool Contains(int32_t id) const {
    for (int i = 0; i < count; ++i)
      if (ids[i] == id) return true;
    return false;
  }
  void Add(int32_t id) {
    if (count < kCapacity) ids[count++] = id;
  }
};

ImportedList importedGrades;
ImportedList importedTanks;

// Reads all prices of the grade and writes those that are set. -1 when a read fails.
int ExportGradePrices(CIniFile& ini, int32_t gradeId) {
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    double price = 0.0;
    if (!CheckResult("GetGradePrice failed.", GetGradePrice(gradeId, level, &price))) return -1;
    if (price != 0.0) {
      char key[kKeyNameSize];
      PutValue(ini, KeyName(key, "Price%02d", level), "%.3f", price);
    }
  }
  return 0;
}

int ExportGrade(CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  if (!CheckResult("GetGradeByOrdinal failed.", GetGradeByOrdinal(ordinal, &id))) return -1;

  int32_t number = 0;
  CBstr name, shortName, code;
  int16_t gradeType = 0;
  int32_t result =
      GetGradePropertiesEx(id, &number, name.Out(), shortName.Out(), code.Out(), &gradeType);
  if (!CheckResult("GetGradePropertiesEx failed.", result)) return -1;

  SelectSection(ini, "Grade%02d", static_cast<int>(id));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutText(ini, "ShortName", shortName.Get());
  PutText(ini, "Code", code.Get());
  PutInt(ini, "GradeType", gradeType);
  return ExportGradePrices(ini, id);
}

int ExportTank(CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  if (!CheckResult("GetTankByOrdinal failed.", GetTankByOrdinal(ordinal, &id))) return -1;

  int32_t number = 0;
  CBstr name;
  int32_t grade = -1;
  int16_t type = 0;
  double capacity = 0.0;
  double diameter = 0.0;
  double unused[8] = {};  // the server's further tank reals; the file does not carry them
  int32_t tankGauge = -1;
  int16_t probe = 0;
  int32_t gaugeAlarmsMask = 0;
  int32_t slotZigBeeId = -1;
  int16_t probeType = 0;
  int32_t probeSerialNo = 0;
  int32_t result = GetTankPropertiesEx2(id, &number, name.Out(), &grade, &type, &capacity,
                                        &diameter, &unused[0], &unused[1], &unused[2],
                                        &unused[3], &unused[4], &unused[5], &unused[6],
                                        &unused[7], &tankGauge, &probe, &gaugeAlarmsMask,
                                        &slotZigBeeId, &probeType, &probeSerialNo);
  if (!CheckResult("GetTankPropertiesEx2 failed.", result)) return -1;

  SelectSection(ini, "Tank%02d", static_cast<int>(id));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutInt(ini, "Grade", grade);
  PutInt(ini, "Type", type);
  PutValue(ini, "Capacity", "%.3f", capacity);
  PutValue(ini, "Diameter", "%.3f", diameter);
  PutInt(ini, "TankGauge", tankGauge);
  PutInt(ini, "Probe", probe);
  PutInt(ini, "GaugeAlarmsMask", gaugeAlarmsMask);
  PutInt(ini, "SlotZigBeeID", slotZigBeeId);
  PutInt(ini, "ProbeType", probeType);
  PutInt(ini, "ProbeSerialNo", probeSerialNo);
  return 0;
}

}  // namespace

int ExportGrades(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetGradesCount failed", GetGradesCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "grades", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportGrade(ini, ordinal); });
}

int ExportTanks(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetTanksCount failed.", GetTanksCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Tanks", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportTank(ini, ordinal); });
}

bool ImportGrade(CIniFile& ini, int32_t n) {
  if (importedGrades.Contains(n)) return true;
  SelectSection(ini, "Grade%02d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CBstr name(ReadBstr(ini, "Name"));
  CBstr shortName(ReadBstr(ini, "ShortName"));
  CBstr code(ReadBstr(ini, "Code"));
  int16_t gradeType = ReadShort(ini, "GradeType");
  int32_t result =
      SetGradePropertiesEx(n, number, name.Get(), shortName.Get(), code.Get(), gradeType);
  if (!CheckResult("SetGradePropertiesEx failed.", result)) return false;

  // The price list ends at the first level without a price above 0.
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    char key[kKeyNameSize];
    double price = ini.ReadDecimal(KeyName(key, "Price%02d", level));
    if (!(price > 0.0)) break;
    if (!CheckResult("SetGradePrice failed.", SetGradePrice(n, level, price))) return false;
  }

  importedGrades.Add(n);
  return true;
}

bool ImportTank(CIniFile& ini, int32_t n) {
  if (importedTanks.Contains(n)) return true;
  SelectSection(ini, "Tank%02d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  // Every key is read before the grade is brought in, which selects another section.
  CBstr name(ReadBstr(ini, "Name"));
  int32_t grade = ini.ReadInt("Grade");
  int16_t type = ReadShort(ini, "Type");
  double capacity = ini.ReadDecimal("Capacity");
  double diameter = ini.ReadDecimal("Diameter");
  int32_t tankGauge = ini.ReadInt("TankGauge");
  int16_t probe = ReadShort(ini, "Probe");
  int32_t gaugeAlarmsMask = ini.ReadInt("GaugeAlarmsMask");
  int32_t slotZigBeeId = ini.ReadInt("SlotZigBeeID");
  int16_t probeType = ReadShort(ini, "ProbeType");
  int32_t probeSerialNo = ReadShort(ini, "ProbeSerialNo");  // widened again, sign and all

  if (!ImportGrade(ini, grade)) return false;

  int32_t result = SetTankPropertiesEx2(n, number, name.Get(), grade, type, capacity, diameter,
                                        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, tankGauge,
                                        probe, gaugeAlarmsMask, slotZigBeeId, probeType,
                                        probeSerialNo);
  if (!CheckResult("SetTankPropertiesEx2 failed.", result)) return false;

  importedTanks.Add(n);
  return true;
}
