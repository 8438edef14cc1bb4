// Pumps with their hoses: the export block that writes one [PumpNN] per pump, the hoses as
// numbered keys after the pump's own, and the importer that writes the pump and then each
// hose, bringing the hose's tank (and through it the grade) in first.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "ImportSink.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// A pump takes at most this many hoses on import, numbered 1 to 8 without a gap.
constexpr int kMaxImportedHoses = 8;

// Hose prices at or below this are not written (and come back as 0.0).
constexpr double kLowestWrittenPrice = 0.1;

// Adds the keys of one hose to whatever section is current, so ExportPump must have chosen
// [PumpNN] before the call and nothing in here may choose another.
int ExportHose(CRun& run, CIniFile& ini, int32_t pumpId, int32_t ordinal) {
  int32_t hoseId = -1;
  int32_t result = GetPumpHoseByNumber(pumpId, ordinal, &hoseId);
  if (!run.CheckResult("GetPumpHoseByNumber failed.", result)) return -1;

  int32_t number = 0;
  // Received because the call returns it, but not written: the section already tells the pump, and
  // the importer fills it in from there.
  int32_t hosePumpId = -1;
  int32_t tankId = -1;
  int32_t physicalNumber = 0;
  double real1 = 0.0, real2 = 0.0, real3 = 0.0, real4 = 0.0;  // not carried by the file
  int16_t reader = 0;
  double price1 = 0.0, price2 = 0.0;
  int16_t enabled = 0;
  result = GetHosePropertiesEx2(hoseId, &number, &hosePumpId, &tankId, &physicalNumber, &real1,
                                &real2, &real3, &real4, &reader, &price1, &price2, &enabled);
  if (!run.CheckResult("GetHosePropertiesEx2 failed.", result)) return -1;

  // The keys carry the hose's own number, which may have gaps (1, 2, 4).
  const int h = static_cast<int>(number);
  // One buffer serves all the keys in turn. Each KeyName call overwrites the last name, so a name
  // must be used up before the next is made.
  char key[kKeyNameSize];
  PutInt(ini, KeyName(key, "Hose%dID", h), hoseId);
  PutInt(ini, KeyName(key, "Hose%dTank", h), tankId);
  PutInt(ini, KeyName(key, "Hose%dPhysicalNumber", h), physicalNumber);
  PutInt(ini, KeyName(key, "Hose%dReader", h), reader);
  // The comparison is strict: a price of exactly 0.1 is left out, while 1.25 is written with three
  // decimals.
  if (price1 > kLowestWrittenPrice) PutDecimals(ini, KeyName(key, "Hose%dPrice1", h), price1, 3);
  if (price2 > kLowestWrittenPrice) PutDecimals(ini, KeyName(key, "Hose%dPrice2", h), price2, 3);
  PutInt(ini, KeyName(key, "Hose%dEnabled", h), enabled);
  return 0;
}

// Writes the pump's own keys first and its hoses after them into the same section. The properties
// are read before the section is chosen, so a failure up to that point adds nothing to the file.
int ExportPump(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t pumpId = -1;
  if (!run.CheckResult("GetPumpByOrdinal failed.", GetPumpByOrdinal(ordinal, &pumpId))) return -1;

  int32_t number = 0;
  CBstr name;
  int16_t physicalNumber = 0, side = 0, address = 0, priceLevel1 = 0, priceLevel2 = 0;
  int16_t priceDspFormat = 0, volumeDspFormat = 0, valueDspFormat = 0, pumpType = 0;
  int32_t portId = 0;
  int32_t attendantId = -1;
  int16_t authMode = 0, stackMode = 0, prepayAllowed = 0, preauthAllowed = 0;
  int32_t slot = -1;
  int32_t muxSlotZigBeeId = -1;
  int16_t priceControl = 0, hasPreset = 0;
  int32_t result = GetPumpPropertiesEx(
      pumpId, &number, name.Out(), &physicalNumber, &side, &address, &priceLevel1, &priceLevel2,
      &priceDspFormat, &volumeDspFormat, &valueDspFormat, &pumpType, &portId, &attendantId,
      &authMode, &stackMode, &prepayAllowed, &preauthAllowed, &slot, &muxSlotZigBeeId,
      &priceControl, &hasPreset);
  if (!run.CheckResult("GetPumpProperties failed.", result)) return -1;

  // File order: Slot stands sixth here, nineteenth in the call.
  run.SelectSection(ini, "Pump%02d", static_cast<int>(pumpId));
  // The same keys stand in the same order in PumpValues::Describe and ImportPump. A key added to
  // one of the three has to be added to the others, and to the write and read calls of PumpRecord.
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutInt(ini, "PhysicalNumber", physicalNumber);
  PutInt(ini, "Side", side);
  PutInt(ini, "Address", address);
  PutInt(ini, "Slot", slot);
  PutInt(ini, "PriceLevel1", priceLevel1);
  PutInt(ini, "PriceLevel2", priceLevel2);
  PutInt(ini, "PriceDspFormat", priceDspFormat);
  PutInt(ini, "VolumeDspFormat", volumeDspFormat);
  PutInt(ini, "ValueDspFormat", valueDspFormat);
  PutInt(ini, "PumpType", pumpType);
  PutInt(ini, "PortID", portId);
  PutInt(ini, "AttendantID", attendantId);
  PutInt(ini, "AuthMode", authMode);
  PutInt(ini, "StackMode", stackMode);
  PutInt(ini, "PrepayAllowed", prepayAllowed);
  PutInt(ini, "PreauthAllowed", preauthAllowed);
  PutInt(ini, "MuxSlotZigBeeID", muxSlotZigBeeId);
  PutInt(ini, "PriceControl", priceControl);
  PutInt(ini, "HasPreset", hasPreset);

  int32_t hoses = 0;
  // By now the pump's keys are in the section. A failure here or in a hose returns -1 but does not
  // take them out again.
  if (!run.CheckResult("GetPumpHosesCount failed.", GetPumpHosesCount(pumpId, &hoses))) return -1;
  // Ordinals start at 1, so a count of 3 asks for 1, 2 and 3, and a count of 0 leaves a pump
  // without hose keys. The first hose that fails ends the pump.
  for (int32_t h = 1; h <= hoses; ++h) {
    if (ExportHose(run, ini, pumpId, h) != 0) return -1;
  }
  return 0;
}

// The pump's values in the order of the write call; the file has Slot sixth.
struct PumpValues {
  // Used twice: ImportPump fills one from the file and PumpRecord::Read fills another from the
  // server.
  int32_t number = 0;
  CBstr name;
  int16_t physicalNumber = 0, side = 0, address = 0, priceLevel1 = 0, priceLevel2 = 0;
  int16_t priceDspFormat = 0, volumeDspFormat = 0, valueDspFormat = 0, pumpType = 0;
  int32_t portId = 0;
  int32_t attendantId = -1;
  int16_t authMode = 0, stackMode = 0, prepayAllowed = 0, preauthAllowed = 0;
  int32_t slot = -1;
  int32_t muxSlotZigBeeId = -1;
  int16_t priceControl = 0, hasPreset = 0;

  // Lists the values in file order, with Slot after Address, although the fields stand in call
  // order. As the file's values and the server's both pass through here, they always get matching
  // keys.
  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Short("PhysicalNumber", physicalNumber);
    f.Short("Side", side);
    f.Short("Address", address);
    f.Int("Slot", slot);
    f.Short("PriceLevel1", priceLevel1);
    f.Short("PriceLevel2", priceLevel2);
    f.Short("PriceDspFormat", priceDspFormat);
    f.Short("VolumeDspFormat", volumeDspFormat);
    f.Short("ValueDspFormat", valueDspFormat);
    f.Short("PumpType", pumpType);
    f.Int("PortID", portId);
    f.Int("AttendantID", attendantId);
    f.Short("AuthMode", authMode);
    f.Short("StackMode", stackMode);
    f.Short("PrepayAllowed", prepayAllowed);
    f.Short("PreauthAllowed", preauthAllowed);
    f.Int("MuxSlotZigBeeID", muxSlotZigBeeId);
    f.Short("PriceControl", priceControl);
    f.Short("HasPreset", hasPreset);
  }
};

// Joins the pump's identifier with its values, so that the sink can name, send and read back a
// pump through the CRecordCall interface.
struct PumpRecord : CRecordCall {
  int32_t n = 0;
  PumpValues v;

  std::string Identity() const override { return "pump " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Pump%02d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  // The arguments are matched by position alone, and many neighbours are 16-bit integers. Two of
  // them swapped would still compile and would send each value as the other property.
  int32_t Send() const override {
    return SetPumpPropertiesEx(n, v.number, v.name.Get(), v.physicalNumber, v.side, v.address,
                               v.priceLevel1, v.priceLevel2, v.priceDspFormat,
                               v.volumeDspFormat, v.valueDspFormat, v.pumpType, v.portId,
                               v.attendantId, v.authMode, v.stackMode, v.prepayAllowed,
                               v.preauthAllowed, v.slot, v.muxSlotZigBeeId, v.priceControl,
                               v.hasPreset);
  }
  const char* SendFailed() const override { return "SetPumpPropertiesEx failed."; }
  int32_t Read(CFields& held) const override {
    // The server's values go into a separate object, so the values waiting to be sent in v stay
    // untouched. Describe runs after the result is checked, so a failed read adds no fields.
    PumpValues h;
    int32_t result = GetPumpPropertiesEx(
        n, &h.number, h.name.Out(), &h.physicalNumber, &h.side, &h.address, &h.priceLevel1,
        &h.priceLevel2, &h.priceDspFormat, &h.volumeDspFormat, &h.valueDspFormat, &h.pumpType,
        &h.portId, &h.attendantId, &h.authMode, &h.stackMode, &h.prepayAllowed,
        &h.preauthAllowed, &h.slot, &h.muxSlotZigBeeId, &h.priceControl, &h.hasPreset);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetPumpProperties failed."; }
};

// The export writes hose prices with three decimals, and only above kLowestWrittenPrice.
constexpr int kHosePriceDecimals = 3;
// Describe loops up to this count, but Send and Read name the elements 0 to 3 one by one. Changing
// it means changing those two calls as well.
constexpr int kHoseReals = 4;

struct HoseValues {
  int32_t number = 0;  // the hose's place in its pump
  int32_t pumpId = -1;
  int32_t tankId = -1;
  int32_t physicalNumber = 0;
  double reals[kHoseReals] = {};  // not carried by the file; the import sends 0.0
  int16_t reader = 0;
  double price1 = 0.0, price2 = 0.0;
  int16_t enabled = 0;

  // Under the keys of the hose's place h in the section.
  void Describe(CFields& f, int h) const {
    char key[kKeyNameSize];
    // The export writes no key for these two values: the hose's number is part of the key names
    // and its pump is the section. They are listed all the same because they are sent to the
    // server.
    f.IntNotInFile(KeyName(key, "Hose%dNumber", h), number);
    f.IntNotInFile(KeyName(key, "Hose%dPump", h), pumpId);
    f.Int(KeyName(key, "Hose%dTank", h), tankId);
    f.Int(KeyName(key, "Hose%dPhysicalNumber", h), physicalNumber);
    for (int i = 0; i < kHoseReals; ++i) {
      char real[kKeyNameSize];
      // Numbered from 1 in the name and from 0 in the array: for h = 2 and i = 0 the name is
      // "Hose2Real1". It has its own buffer, apart from key.
      snprintf(real, sizeof real, "Hose%dReal%d", h, i + 1);
      f.RealNotInFile(real, reals[i]);
    }
    f.Short(KeyName(key, "Hose%dReader", h), reader);
    // The field list is given the two limits the file puts on a price, three decimals and the
    // lowest written price, because a price taken from the file can be no finer than that.
    f.Real(KeyName(key, "Hose%dPrice1", h), price1, kHosePriceDecimals, kLowestWrittenPrice);
    f.Real(KeyName(key, "Hose%dPrice2", h), price2, kHosePriceDecimals, kLowestWrittenPrice);
    f.Short(KeyName(key, "Hose%dEnabled", h), enabled);
  }
};

// Three numbers place a hose: hoseId addresses it on the server, h is its place in the pump's keys
// and n is the pump's section. For example, Label gives "[Pump03]" and Part "Hose2" for n = 3 and
// h = 2.
struct HoseRecord : CRecordCall {
  int32_t hoseId = 0;
  int h = 0;
  int32_t n = 0;  // the pump's section
  HoseValues v;

  std::string Identity() const override { return "hose " + std::to_string(hoseId); }
  std::string Label() const override { return "[" + SectionName("Pump%02d", n) + "]"; }
  std::string Part() const override { return SectionName("Hose%d", h); }
  void Describe(CFields& f) const override { v.Describe(f, h); }
  int32_t Send() const override {
    return SetHosePropertiesEx2(hoseId, v.number, v.pumpId, v.tankId, v.physicalNumber,
                                v.reals[0], v.reals[1], v.reals[2], v.reals[3], v.reader,
                                v.price1, v.price2, v.enabled);
  }
  const char* SendFailed() const override { return "SetHosePropertiesEx2 failed."; }
  int32_t Read(CFields& held) const override {
    HoseValues o;
    int32_t result = GetHosePropertiesEx2(hoseId, &o.number, &o.pumpId, &o.tankId,
                                          &o.physicalNumber, &o.reals[0], &o.reals[1],
                                          &o.reals[2], &o.reals[3], &o.reader, &o.price1,
                                          &o.price2, &o.enabled);
    if (result != VQ_OK) return result;
    // The held values are listed under the place h, not under the number the server returned. If
    // the server has hose 2 as number 3, both lists still use "Hose2..." keys and differ in the
    // value of Hose2Number.
    o.Describe(held, h);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetHosePropertiesEx2 failed."; }
};

// Hose h of pump n: its tank first, then the hose itself. The section of the pump is chosen
// again after the tank import, which reads other sections.
enum class HoseStep { kWritten, kNoMoreHoses, kFailed };

// The keys of hose h, "Hose<h><what>", as KeyName(key, "Hose%d<what>", h) names them: the
// "Hose<h>" part written once for all of them.
class CHoseKey {
 public:
  explicit CHoseKey(int h) {
    // "Hose" and at most 11 characters of h: always whole.
    prefix_ = static_cast<size_t>(NameText(key_, sizeof key_, "Hose%d", h));
  }
  // Writes the ending behind the stored prefix and returns the object's own buffer. For h = 2 the
  // prefix is "Hose2", 5 characters long, and key("Tank") gives "Hose2Tank". The next call
  // overwrites that text, so the pointer must be used before then and must not outlive the object.
  const char* operator()(const char* what) {
    size_t length = std::strlen(what);
    // The 1 keeps room for the closing zero byte. An ending that does not fit is cut to the space
    // left instead of running past the buffer.
    if (length > sizeof key_ - 1 - prefix_) length = sizeof key_ - 1 - prefix_;
    std::memcpy(key_ + prefix_, what, length);
    key_[prefix_ + length] = '\0';
    return key_;
  }

 private:
  char key_[kKeyNameSize];
  // The length of the "Hose<h>" part, where each call starts writing. It is set once in the
  // constructor, so the part before it stays intact.
  size_t prefix_ = 0;
};

// Expects the pump's section to be current on entry, as the first two keys are read from it at
// once. The result tells the caller whether to go on, to stop normally or to give up the pump.
HoseStep ImportHose(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n, int h) {
  CHoseKey key(h);
  HoseRecord hose;
  hose.hoseId = ini.ReadInt(key("ID"));
  // An identifier below 1 marks the end of the list and not an error. The caller stops there, so
  // hoses with a higher place are not looked at.
  if (hose.hoseId < 1) return HoseStep::kNoMoreHoses;
  hose.h = h;
  hose.n = n;
  HoseValues& v = hose.v;
  v.tankId = ini.ReadInt(key("Tank"));
  // A hose that names no tank ends the list in the same way, before anything of it has been sent.
  if (v.tankId < 1) return HoseStep::kNoMoreHoses;

  // The hose refers to its tank by identifier, so the tank has to go in first. If that fails the
  // hose is not sent, and the whole pump is reported as failed.
  if (!ImportTank(run, ini, sink, v.tankId)) {
    // The fixed words take 34 characters and each number at most 11, so the longest text is 56
    // characters and fits with its closing zero byte.
    char reason[80];
    snprintf(reason, sizeof reason, "the tank %d of hose %d is not imported",
             static_cast<int>(v.tankId), h);
    // The section name is built anew from n, since after the tank import the current section of
    // the run may be a different one.
    sink.Skipped(SectionName("Pump%02d", n).c_str(), reason);
    return HoseStep::kFailed;
  }
  run.SelectSection(ini, "Pump%02d", static_cast<int>(n));

  // Number and pump come from the place h and the section n, not from keys of their own. The hose
  // read from Hose2ID in [Pump03] is sent as number 2 of pump 3.
  v.number = h;
  v.pumpId = n;
  v.physicalNumber = ini.ReadInt(key("PhysicalNumber"));
  v.reader = ReadShort(ini, key("Reader"));
  v.price1 = ini.ReadDecimal(key("Price1"));
  v.price2 = ini.ReadDecimal(key("Price2"));
  v.enabled = ReadShort(ini, key("Enabled"));

  // The mark follows a successful write; a failed one returns before it.
  if (!sink.Write(hose)) return HoseStep::kFailed;
  sink.Mark("*");
  return HoseStep::kWritten;
}

}  // namespace

int ExportPumps(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetPumpsCount failed.", GetPumpsCount(&count))) return -1;
  // The count is asked for first, so a failing library call is reported and returns -1 even in a
  // version-only run. Pumps have no firmware key to add, so such a run ends here with success.
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Pumps", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportPump(run, ini, ordinal); });
}

// The pump identifier sent is n, the number in the section name; "Number" travels as the
// pump's number property.
bool ImportPump(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Pump%02d", static_cast<int>(n));
  PumpRecord pump;
  pump.n = n;
  PumpValues& v = pump.v;
  v.number = ini.ReadInt("Number");
  // Leaves before the pump or any of its hoses and tanks is sent. Hoses under a section without a
  // usable Number are therefore not imported.
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *v.name.Out() = ReadBstr(ini, "Name");
  v.physicalNumber = ReadShort(ini, "PhysicalNumber");
  v.side = ReadShort(ini, "Side");
  v.address = ReadShort(ini, "Address");
  v.slot = ini.ReadInt("Slot");
  v.priceLevel1 = ReadShort(ini, "PriceLevel1");
  v.priceLevel2 = ReadShort(ini, "PriceLevel2");
  v.priceDspFormat = ReadShort(ini, "PriceDspFormat");
  v.volumeDspFormat = ReadShort(ini, "VolumeDspFormat");
  v.valueDspFormat = ReadShort(ini, "ValueDspFormat");
  v.pumpType = ReadShort(ini, "PumpType");
  // The port is passed on as an identifier and is not imported from here, unlike the tanks of the
  // hoses.
  v.portId = ini.ReadInt("PortID");
  v.attendantId = ini.ReadInt("AttendantID");
  v.authMode = ReadShort(ini, "AuthMode");
  v.stackMode = ReadShort(ini, "StackMode");
  v.prepayAllowed = ReadShort(ini, "PrepayAllowed");
  v.preauthAllowed = ReadShort(ini, "PreauthAllowed");
  v.muxSlotZigBeeId = ini.ReadInt("MuxSlotZigBeeID");
  v.priceControl = ReadShort(ini, "PriceControl");
  v.hasPreset = ReadShort(ini, "HasPreset");
  // The pump goes first because its hoses are sent with its identifier. If it is not written, no
  // hose is tried.
  if (!sink.Write(pump)) return false;

  // Each written hose leaves the pump's section current again, which the next round relies on.
  // With hose 1 written and Hose2ID at 0, the second round breaks and the pump counts as imported.
  // A failed hose returns false, while the pump and the hoses before it have already been sent.
  for (int h = 1; h <= kMaxImportedHoses; ++h) {
    HoseStep step = ImportHose(run, ini, sink, n, h);
    if (step == HoseStep::kNoMoreHoses) break;
    if (step == HoseStep::kFailed) return false;
  }
  return true;
}
