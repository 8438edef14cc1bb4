// Grades (with their eight price levels) and tanks: the [GradeNN] and [TankNN] sections, their
// export blocks and their importers. A tank needs its grade in the server first, so
// ImportTank brings the grade in before it writes the tank; two run-wide lists keep any grade
// or tank from being written twice.
#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "ImportSink.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// Levels count from 1, so the keys run from Price01 to Price08. The export and the import both
// loop up to this value.
const int16_t kPriceLevels = 8;

// Identifiers written in full during this run. Never cleared; once full, further identifiers
// are not recorded (such an object may then be written again when something refers to it).
struct ImportedList {
  static constexpr int kCapacity = 128;
  int32_t ids[kCapacity] = {};
  int count = 0;

  // Looks at the first count entries and no further: the unused ones hold 0 and would otherwise
  // make identifier 0 look imported.
  bool Contains(int32_t id) const {
    for (int i = 0; i < count; ++i)
      if (ids[i] == id) return true;
    return false;
  }
  // Does not look for duplicates; the importers ask Contains before they do any work.
  void Add(int32_t id) {
    if (count < kCapacity) ids[count++] = id;
  }
};

// ImportGrade is reached directly and through ImportTank, and this list joins the two paths. An
// identifier goes in after its last successful write, so a grade that failed halfway is tried
// again when another tank refers to it.
ImportedList importedGrades;
ImportedList importedTanks;

// Reads all prices of the grade and writes those that are set. -1 when a read fails.
int ExportGradePrices(CRun& run, CIniFile& ini, int32_t gradeId) {
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    double price = 0.0;
    if (!run.CheckResult("GetGradePrice failed.", GetGradePrice(gradeId, level, &price))) return -1;
    // A price of exactly 0.0 counts as not set and gets no key.
    if (price != 0.0) {
      char key[kKeyNameSize];
      PutDecimals(ini, KeyName(key, "Price%02d", level), price, 3);
    }
  }
  return 0;
}

// The ordinal serves just to find the identifier, which then names the section: if the third grade
// has identifier 7, its section is [Grade07], whatever its Number is. The importer takes the same
// identifier back as n.
int ExportGrade(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  if (!run.CheckResult("GetGradeByOrdinal failed.", GetGradeByOrdinal(ordinal, &id))) return -1;

  int32_t number = 0;
  CBstr name, shortName, code;
  int16_t gradeType = 0;
  int32_t result =
      GetGradePropertiesEx(id, &number, name.Out(), shortName.Out(), code.Out(), &gradeType);
  if (!run.CheckResult("GetGradePropertiesEx failed.", result)) return -1;

  // Selected once the properties are in hand, so a failed read puts no keys for this grade. A
  // price read that fails later leaves the properties and the lower price levels in the file.
  run.SelectSection(ini, "Grade%02d", static_cast<int>(id));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutText(run, ini, "ShortName", shortName.Get());
  PutText(run, ini, "Code", code.Get());
  PutInt(ini, "GradeType", gradeType);
  return ExportGradePrices(run, ini, id);
}

// Works like ExportGrade, but a single call delivers all values, so a failure leaves no keys of
// this tank behind.
int ExportTank(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t id = -1;
  if (!run.CheckResult("GetTankByOrdinal failed.", GetTankByOrdinal(ordinal, &id))) return -1;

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
  // The arguments are matched by position alone. Many neighbours have the same type, so the
  // compiler would not notice two that are swapped.
  int32_t result = GetTankPropertiesEx2(id, &number, name.Out(), &grade, &type, &capacity,
                                        &diameter, &unused[0], &unused[1], &unused[2],
                                        &unused[3], &unused[4], &unused[5], &unused[6],
                                        &unused[7], &tankGauge, &probe, &gaugeAlarmsMask,
                                        &slotZigBeeId, &probeType, &probeSerialNo);
  if (!run.CheckResult("GetTankPropertiesEx2 failed.", result)) return -1;

  run.SelectSection(ini, "Tank%02d", static_cast<int>(id));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  // This is the grade's identifier, the number in [GradeNN], and not its Number key; ImportTank
  // passes it to ImportGrade as n.
  PutInt(ini, "Grade", grade);
  PutInt(ini, "Type", type);
  PutDecimals(ini, "Capacity", capacity, 3);
  PutDecimals(ini, "Diameter", diameter, 3);
  PutInt(ini, "TankGauge", tankGauge);
  PutInt(ini, "Probe", probe);
  PutInt(ini, "GaugeAlarmsMask", gaugeAlarmsMask);
  PutInt(ini, "SlotZigBeeID", slotZigBeeId);
  PutInt(ini, "ProbeType", probeType);
  PutInt(ini, "ProbeSerialNo", probeSerialNo);
  return 0;
}

}  // namespace

int ExportGrades(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetGradesCount failed", GetGradesCount(&count))) return -1;
  // The count is requested even for VERSION, so a failing count call ends that export too; no
  // section and no summary line follow.
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "grades", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportGrade(run, ini, ordinal); });
}

int ExportTanks(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetTanksCount failed.", GetTanksCount(&count))) return -1;
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Tanks", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportTank(run, ini, ordinal); });
}

namespace {

// One grade without its prices, filled by ImportGrade and handed to the sink, which either sends
// it or compares it with what Read fetches for the same n.
struct GradeRecord : CRecordCall {
  int32_t n = 0;
  int32_t number = 0;
  CBstr name, shortName, code;
  int16_t gradeType = 0;

  std::string Identity() const override { return "grade " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Grade%02d", n) + "]"; }
  void Describe(CFields& f) const override {
    Values(f, number, name.Get(), shortName.Get(), code.Get(), gradeType);
  }
  // Static, so that it can list the file's values for Describe and the server's values for Read.
  // With one list for both, names, order and types cannot drift apart between the two sides of a
  // comparison.
  static void Values(CFields& f, int32_t number, BSTR name, BSTR shortName, BSTR code,
                     int16_t gradeType) {
    f.Int("Number", number);
    f.Text("Name", name);
    f.Text("ShortName", shortName);
    f.Text("Code", code);
    f.Short("GradeType", gradeType);
  }
  int32_t Send() const override {
    return SetGradePropertiesEx(n, number, name.Get(), shortName.Get(), code.Get(), gradeType);
  }
  const char* SendFailed() const override { return "SetGradePropertiesEx failed."; }
  int32_t Read(CFields& held) const override {
    int32_t heldNumber = 0;
    CBstr heldName, heldShortName, heldCode;
    int16_t heldGradeType = 0;
    int32_t result = GetGradePropertiesEx(n, &heldNumber, heldName.Out(), heldShortName.Out(),
                                          heldCode.Out(), &heldGradeType);
    // On failure the code goes back to the caller and held stays as it was, so default values are
    // never listed as the server's.
    if (result != VQ_OK) return result;
    Values(held, heldNumber, heldName.Get(), heldShortName.Get(), heldCode.Get(), heldGradeType);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetGradePropertiesEx failed."; }
};

// The export writes a price with three decimals.
constexpr int kPriceDecimals = 3;

// Each price level is a record of its own because the server takes prices one at a time. For n 2
// and level 3 the label is [Grade02], shared with the grade's other records, and Part gives
// Price03 to tell them apart.
struct GradePriceRecord : CRecordCall {
  int32_t n = 0;
  int16_t level = 0;
  double price = 0.0;

  std::string Key() const { return SectionName("Price%02d", level); }
  std::string Identity() const override {
    return "grade " + std::to_string(n) + " price " + std::to_string(level);
  }
  std::string Label() const override { return "[" + SectionName("Grade%02d", n) + "]"; }
  std::string Part() const override { return Key(); }
  // Uses the same key and number of decimals as Read, so both sides are described alike.
  // kPriceDecimals has to stay equal to the 3 that ExportGradePrices passes to PutDecimals.
  void Describe(CFields& f) const override { f.Real(Key().c_str(), price, kPriceDecimals); }
  int32_t Send() const override { return SetGradePrice(n, level, price); }
  const char* SendFailed() const override { return "SetGradePrice failed."; }
  int32_t Read(CFields& held) const override {
    double heldPrice = 0.0;
    int32_t result = GetGradePrice(n, level, &heldPrice);
    if (result != VQ_OK) return result;
    held.Real(Key().c_str(), heldPrice, kPriceDecimals);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetGradePrice failed."; }
};

// The tank's reals that the file carries are written with three decimals; the eight further
// reals are not in the file, and the import sends 0.0 for them.
constexpr int kTankDecimals = 3;
// Bound to the server call's signature: the calls in TankRecord name reals[0] to reals[7] one by
// one, so a change here needs a change there.
constexpr int kTankReals = 8;

// Kept apart from TankRecord so that Read can fill a second set from the server and describe it
// with the same method as the file's set.
struct TankValues {
  int32_t number = 0;
  CBstr name;
  int32_t grade = -1;
  int16_t type = 0;
  double capacity = 0.0;
  double diameter = 0.0;
  double reals[kTankReals] = {};
  int32_t tankGauge = -1;
  int16_t probe = 0;
  int32_t gaugeAlarmsMask = 0;
  int32_t slotZigBeeId = -1;
  int16_t probeType = 0;
  int32_t probeSerialNo = 0;

  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Int("Grade", grade);
    f.Short("Type", type);
    f.Real("Capacity", capacity, kTankDecimals);
    f.Real("Diameter", diameter, kTankDecimals);
    for (int i = 0; i < kTankReals; ++i) {
      char key[kKeyNameSize];
      // Keys run from Real1 to Real8. ImportTank leaves these reals at 0.0, while a set filled by
      // Read holds the server's values.
      f.RealNotInFile(KeyName(key, "Real%d", i + 1), reals[i]);
    }
    f.Int("TankGauge", tankGauge);
    f.Short("Probe", probe);
    f.Int("GaugeAlarmsMask", gaugeAlarmsMask);
    f.Int("SlotZigBeeID", slotZigBeeId);
    f.Short("ProbeType", probeType);
    f.Short("ProbeSerialNo", probeSerialNo);
  }
};

// Joins the tank's identifier with its values; ImportTank fills it completely before the sink sees
// it.
struct TankRecord : CRecordCall {
  int32_t n = 0;
  TankValues v;

  std::string Identity() const override { return "tank " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Tank%02d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  int32_t Send() const override {
    // The order follows GetTankPropertiesEx2 in Read. Capacity, diameter and the eight reals are
    // ten doubles in a row, so a swap among them would compile without complaint.
    return SetTankPropertiesEx2(n, v.number, v.name.Get(), v.grade, v.type, v.capacity,
                                v.diameter, v.reals[0], v.reals[1], v.reals[2], v.reals[3],
                                v.reals[4], v.reals[5], v.reals[6], v.reals[7], v.tankGauge,
                                v.probe, v.gaugeAlarmsMask, v.slotZigBeeId, v.probeType,
                                v.probeSerialNo);
  }
  const char* SendFailed() const override { return "SetTankPropertiesEx2 failed."; }
  int32_t Read(CFields& held) const override {
    TankValues h;
    int32_t result = GetTankPropertiesEx2(
        n, &h.number, h.name.Out(), &h.grade, &h.type, &h.capacity, &h.diameter, &h.reals[0],
        &h.reals[1], &h.reals[2], &h.reals[3], &h.reals[4], &h.reals[5], &h.reals[6],
        &h.reals[7], &h.tankGauge, &h.probe, &h.gaugeAlarmsMask, &h.slotZigBeeId, &h.probeType,
        &h.probeSerialNo);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetTankPropertiesEx2 failed."; }
};

}  // namespace

// Hands the sink the grade first and then its prices, and returns true at once for a grade already
// recorded. That early return leaves the current section alone while the full path selects the
// grade's, so a caller must select its own section again before it reads further keys.
bool ImportGrade(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  if (importedGrades.Contains(n)) return true;
  run.SelectSection(ini, "Grade%02d", static_cast<int>(n));
  GradeRecord grade;
  grade.n = n;
  grade.number = ini.ReadInt("Number");
  // A Number below 1 marks a record that is not to be sent; the sink is told the section and the
  // reason, and its answer becomes the result.
  if (grade.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *grade.name.Out() = ReadBstr(ini, "Name");
  *grade.shortName.Out() = ReadBstr(ini, "ShortName");
  *grade.code.Out() = ReadBstr(ini, "Code");
  grade.gradeType = ReadShort(ini, "GradeType");
  // If the properties are refused, no price is handed over and the grade stays unrecorded.
  if (!sink.Write(grade)) return false;

  // The price list ends at the first level without a price above 0.
  for (int16_t level = 1; level <= kPriceLevels; ++level) {
    char key[kKeyNameSize];
    GradePriceRecord price;
    price.n = n;
    price.level = level;
    price.price = ini.ReadDecimal(KeyName(key, "Price%02d", level));
    // The negated test also stops at a value that is not a number. With 1.5 in Price01 and 0 in
    // Price02, level 1 is handed over and Price03 is not looked at.
    if (!(price.price > 0.0)) break;
    // The properties and lower levels have already gone to the sink at this point. The grade is
    // not recorded, so the next request for it starts again from its properties.
    if (!sink.Write(price)) return false;
  }

  importedGrades.Add(n);
  return true;
}

// Reads the tank, brings in its grade, then hands over the tank. For tank 3 with grade 2, [Tank03]
// is read, [Grade02] goes to the sink and tank 3 follows; a later call for grade 2 finds it in
// importedGrades and does nothing.
bool ImportTank(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  if (importedTanks.Contains(n)) return true;
  run.SelectSection(ini, "Tank%02d", static_cast<int>(n));
  TankRecord tank;
  tank.n = n;
  TankValues& v = tank.v;
  v.number = ini.ReadInt("Number");
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  // Every key is read before the grade is brought in, which selects another section.
  *v.name.Out() = ReadBstr(ini, "Name");
  v.grade = ini.ReadInt("Grade");
  v.type = ReadShort(ini, "Type");
  v.capacity = ini.ReadDecimal("Capacity");
  v.diameter = ini.ReadDecimal("Diameter");
  v.tankGauge = ini.ReadInt("TankGauge");
  v.probe = ReadShort(ini, "Probe");
  v.gaugeAlarmsMask = ini.ReadInt("GaugeAlarmsMask");
  v.slotZigBeeId = ini.ReadInt("SlotZigBeeID");
  v.probeType = ReadShort(ini, "ProbeType");
  v.probeSerialNo = ReadShort(ini, "ProbeSerialNo");  // widened again, sign and all

  // A grade that an earlier tank or its own section brought in passes here at once. If the grade
  // fails, the tank is not handed over, since it would refer to a grade the server may not have.
  if (!ImportGrade(run, ini, sink, v.grade)) {
    // Large enough for any identifier: the longest, -2147483648, makes a text of 37 characters.
    char reason[64];
    snprintf(reason, sizeof reason, "its grade %d is not imported", static_cast<int>(v.grade));
    // The section name is built from n because run.Section() may by now name the grade's section.
    return sink.Skipped(SectionName("Tank%02d", n).c_str(), reason);
  }
  if (!sink.Write(tank)) return false;

  // Reached just after a successful write, so a tank that was skipped or refused can be tried
  // again.
  importedTanks.Add(n);
  return true;
}
