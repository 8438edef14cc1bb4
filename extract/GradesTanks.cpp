// Grades (with their eight price levels) and tanks: the [GradeNN] and [TankNN] sections, their
// export blocks and their importers. A tank needs its grade in the server first, so
// ImportTank brings the grade in before it writes the tank; two run-wide lists keep any grade
// or tank from being written twice.
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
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

// The low 16 bits of a number read from the file, as the signed 16-bit value the calls take.
int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// Selects the section named by a prefix and an identifier: "Grade%02d", "Tank%02d".
void SelectSection(CIniFile& ini, const char* prefix, int32_t id) {
  CStr section;
  section.Format("%s%02d", prefix, static_cast<int>(id));
  ini.SetSection(section.Narrow());
}

void PutInt(CIniFile& ini, const char* key, int32_t value) {
  CStr text;
  text.Format("%d", static_cast<int>(value));
  ini.AppendString(key, text);
}

void PutReal(CIniFile& ini, const char* key, double value) {
  CStr text;
  text.Format("%.3f", value);
  ini.AppendString(key, text);
}

// A text the library returned; a null one is written as "<null>" (its narrow form), spelt
// out here so that the file never shows it as an empty value.
void PutText(CIniFile& ini, const char* key, BSTR value) {
  CStr text(static_cast<const WCHAR*>(value));
  if (text.IsAbsent()) text.Assign(text.Narrow());
  ini.AppendString(key, text);
}

void Dot() {
  fputs(".", stdout);
  fflush(stdout);
}

// Reads all prices of the grade and writes those that are set. -1 when a read fails.
int ExportGradePrices(CIniFile& ini, int32_t gradeId) {
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    double price = 0.0;
    if (!CheckResult("GetGradePrice failed.", GetGradePrice(gradeId, level, &price))) return -1;
    if (price != 0.0) {
      char key[16];
      snprintf(key, sizeof key, "Price%02d", static_cast<int>(level));
      PutReal(ini, key, price);
    }
  }
  return 0;
}

int ExportGrade(CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  int32_t number = 0;
  BSTR name = nullptr;
  BSTR shortName = nullptr;
  BSTR code = nullptr;
  int16_t gradeType = 0;
  if (!CheckResult("GetGradeByOrdinal failed.", GetGradeByOrdinal(ordinal, &id))) return -1;
  int32_t result = GetGradePropertiesEx(id, &number, &name, &shortName, &code, &gradeType);
  if (result == VQ_OK) {
    SelectSection(ini, "Grade", id);
    PutInt(ini, "Number", number);
    PutText(ini, "Name", name);
    PutText(ini, "ShortName", shortName);
    PutText(ini, "Code", code);
    PutInt(ini, "GradeType", gradeType);
  }
  SysFreeString(name);
  SysFreeString(shortName);
  SysFreeString(code);
  if (!CheckResult("GetGradePropertiesEx failed.", result)) return -1;
  return ExportGradePrices(ini, id);
}

int ExportTank(CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  int32_t number = 0;
  BSTR name = nullptr;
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
  if (!CheckResult("GetTankByOrdinal failed.", GetTankByOrdinal(ordinal, &id))) return -1;
  int32_t result = GetTankPropertiesEx2(id, &number, &name, &grade, &type, &capacity, &diameter,
                                        &unused[0], &unused[1], &unused[2], &unused[3],
                                        &unused[4], &unused[5], &unused[6], &unused[7],
                                        &tankGauge, &probe, &gaugeAlarmsMask, &slotZigBeeId,
                                        &probeType, &probeSerialNo);
  if (result == VQ_OK) {
    SelectSection(ini, "Tank", id);
    PutInt(ini, "Number", number);
    PutText(ini, "Name", name);
    PutInt(ini, "Grade", grade);
    PutInt(ini, "Type", type);
    PutReal(ini, "Capacity", capacity);
    PutReal(ini, "Diameter", diameter);
    PutInt(ini, "TankGauge", tankGauge);
    PutInt(ini, "Probe", probe);
    PutInt(ini, "GaugeAlarmsMask", gaugeAlarmsMask);
    PutInt(ini, "SlotZigBeeID", slotZigBeeId);
    PutInt(ini, "ProbeType", probeType);
    PutInt(ini, "ProbeSerialNo", probeSerialNo);
  }
  SysFreeString(name);
  if (!CheckResult("GetTankPropertiesEx2 failed.", result)) return -1;
  return 0;
}

}  // namespace

int ExportGrades(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetGradesCount failed", GetGradesCount(&count))) return -1;
  if (versionOnly) return 0;
  for (int32_t ordinal = 1; ordinal <= count; ++ordinal) {
    Dot();
    if (ExportGrade(ini, ordinal) != 0) return -1;
  }
  if (count > 0) printf("\n%3d grades exported successfully.\n", static_cast<int>(count));
  return 0;
}

int ExportTanks(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetTanksCount failed.", GetTanksCount(&count))) return -1;
  if (versionOnly) return 0;
  for (int32_t ordinal = 1; ordinal <= count; ++ordinal) {
    Dot();
    if (ExportTank(ini, ordinal) != 0) return -1;
  }
  if (count > 0) printf("\n%3d Tanks exported successfully.\n", static_cast<int>(count));
  return 0;
}

bool ImportGrade(CIniFile& ini, int32_t n) {
  if (importedGrades.Contains(n)) return true;
  SelectSection(ini, "Grade", n);
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CStr name;
  CStr shortName;
  CStr code;
  ini.ReadString("Name", name);
  ini.ReadString("ShortName", shortName);
  ini.ReadString("Code", code);
  int16_t gradeType = Low16(ini.ReadInt("GradeType"));

  BSTR nameText = name.ToBSTR();
  BSTR shortNameText = shortName.ToBSTR();
  BSTR codeText = code.ToBSTR();
  int32_t result = SetGradePropertiesEx(n, number, nameText, shortNameText, codeText, gradeType);
  SysFreeString(nameText);
  SysFreeString(shortNameText);
  SysFreeString(codeText);
  if (!CheckResult("SetGradePropertiesEx failed.", result)) return false;

  // The price list ends at the first level without a price above 0.
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    char key[16];
    snprintf(key, sizeof key, "Price%02d", static_cast<int>(level));
    double price = ini.ReadDecimal(key);
    if (!(price > 0.0)) break;
    if (!CheckResult("SetGradePrice failed.", SetGradePrice(n, level, price))) return false;
  }

  importedGrades.Add(n);
  return true;
}

bool ImportTank(CIniFile& ini, int32_t n) {
  if (importedTanks.Contains(n)) return true;
  SelectSection(ini, "Tank", n);
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  // Every key is read before the grade is brought in, which selects another section.
  CStr name;
  ini.ReadString("Name", name);
  int32_t grade = ini.ReadInt("Grade");
  int16_t type = Low16(ini.ReadInt("Type"));
  double capacity = ini.ReadDecimal("Capacity");
  double diameter = ini.ReadDecimal("Diameter");
  int32_t tankGauge = ini.ReadInt("TankGauge");
  int16_t probe = Low16(ini.ReadInt("Probe"));
  int32_t gaugeAlarmsMask = ini.ReadInt("GaugeAlarmsMask");
  int32_t slotZigBeeId = ini.ReadInt("SlotZigBeeID");
  int16_t probeType = Low16(ini.ReadInt("ProbeType"));
  int32_t probeSerialNo = Low16(ini.ReadInt("ProbeSerialNo"));

  if (!ImportGrade(ini, grade)) return false;

  BSTR nameText = name.ToBSTR();
  int32_t result = SetTankPropertiesEx2(n, number, nameText, grade, type, capacity, diameter, 0.0,
                                        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, tankGauge, probe,
                                        gaugeAlarmsMask, slotZigBeeId, probeType, probeSerialNo);
  SysFreeString(nameText);
  if (!CheckResult("SetTankPropertiesEx2 failed.", result)) return false;

  importedTanks.Add(n);
  return true;
}
