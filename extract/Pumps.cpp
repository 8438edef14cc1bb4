// Pumps with their hoses: the export block that writes one [PumpNN] per pump, the hoses as
// numbered keys after the pump's own, and the importer that writes the pump and then each
// hose, bringing the hose's tank (and through it the grade) in first.
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// A pump takes at most this many hoses on import, numbered 1 to 8 without a gap.
constexpr int kMaxImportedHoses = 8;

// Hose prices at or below this are not written (and come back as 0.0).
constexpr double kLowestWrittenPrice = 0.1;

int ExportHose(CIniFile& ini, int32_t pumpId, int32_t ordinal) {
  int32_t hoseId = -1;
  int32_t result = GetPumpHoseByNumber(pumpId, ordinal, &hoseId);
  if (!CheckResult("GetPumpHoseByNumber failed.", result)) return -1;

  int32_t number = 0;
  int32_t hosePumpId = -1;
  int32_t tankId = -1;
  int32_t physicalNumber = 0;
  double real1 = 0.0, real2 = 0.0, real3 = 0.0, real4 = 0.0;  // not carried by the file
  int16_t reader = 0;
  double price1 = 0.0, price2 = 0.0;
  int16_t enabled = 0;
  result = GetHosePropertiesEx2(hoseId, &number, &hosePumpId, &tankId, &physicalNumber, &real1,
                                &real2, &real3, &real4, &reader, &price1, &price2, &enabled);
  if (!CheckResult("GetHosePropertiesEx2 failed.", result)) return -1;

  // The keys carry the hose's own number, which may have gaps (1, 2, 4).
  const int h = static_cast<int>(number);
  char key[kKeyNameSize];
  PutInt(ini, KeyName(key, "Hose%dID", h), hoseId);
  PutInt(ini, KeyName(key, "Hose%dTank", h), tankId);
  PutInt(ini, KeyName(key, "Hose%dPhysicalNumber", h), physicalNumber);
  PutInt(ini, KeyName(key, "Hose%dReader", h), reader);
  if (price1 > kLowestWrittenPrice) PutValue(ini, KeyName(key, "Hose%dPrice1", h), "%0.3f", price1);
  if (price2 > kLowestWrittenPrice) PutValue(ini, KeyName(key, "Hose%dPrice2", h), "%0.3f", price2);
  PutInt(ini, KeyName(key, "Hose%dEnabled", h), enabled);
  return 0;
}

int ExportPump(CIniFile& ini, int32_t ordinal) {
  int32_t pumpId = -1;
  if (!CheckResult("GetPumpByOrdinal failed.", GetPumpByOrdinal(ordinal, &pumpId))) return -1;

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
  if (!CheckResult("GetPumpProperties failed.", result)) return -1;

  // File order: Slot stands sixth here, nineteenth in the call.
  SelectSection(ini, "Pump%02d", static_cast<int>(pumpId));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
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
  if (!CheckResult("GetPumpHosesCount failed.", GetPumpHosesCount(pumpId, &hoses))) return -1;
  for (int32_t h = 1; h <= hoses; ++h) {
    if (ExportHose(ini, pumpId, h) != 0) return -1;
  }
  return 0;
}

// Hose h of pump n: its tank first, then the hose itself. The section of the pump is chosen
// again after the tank import, which reads other sections.
enum class HoseStep { kWritten, kNoMoreHoses, kFailed };

HoseStep ImportHose(CIniFile& ini, int32_t n, int h) {
  char key[kKeyNameSize];
  int32_t hoseId = ini.ReadInt(KeyName(key, "Hose%dID", h));
  if (hoseId < 1) return HoseStep::kNoMoreHoses;
  int32_t tankId = ini.ReadInt(KeyName(key, "Hose%dTank", h));
  if (tankId < 1) return HoseStep::kNoMoreHoses;

  if (!ImportTank(ini, tankId)) return HoseStep::kFailed;
  SelectSection(ini, "Pump%02d", static_cast<int>(n));

  int32_t physicalNumber = ini.ReadInt(KeyName(key, "Hose%dPhysicalNumber", h));
  int16_t reader = ReadShort(ini, KeyName(key, "Hose%dReader", h));
  double price1 = ini.ReadDecimal(KeyName(key, "Hose%dPrice1", h));
  double price2 = ini.ReadDecimal(KeyName(key, "Hose%dPrice2", h));
  int16_t enabled = ReadShort(ini, KeyName(key, "Hose%dEnabled", h));

  int32_t result = SetHosePropertiesEx2(hoseId, h, n, tankId, physicalNumber, 0.0, 0.0, 0.0,
                                        0.0, reader, price1, price2, enabled);
  if (!CheckResult("SetHosePropertiesEx2 failed.", result)) return HoseStep::kFailed;
  fputs("*", stdout);
  return HoseStep::kWritten;
}

}  // namespace

int ExportPumps(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetPumpsCount failed.", GetPumpsCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Pumps", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportPump(ini, ordinal); });
}

// The pump identifier sent is n, the number in the section name; "Number" travels as the
// pump's number property.
bool ImportPump(CIniFile& ini, int32_t n) {
  SelectSection(ini, "Pump%02d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CBstr name(ReadBstr(ini, "Name"));
  int16_t physicalNumber = ReadShort(ini, "PhysicalNumber");
  int16_t side = ReadShort(ini, "Side");
  int16_t address = ReadShort(ini, "Address");
  int32_t slot = ini.ReadInt("Slot");
  int16_t priceLevel1 = ReadShort(ini, "PriceLevel1");
  int16_t priceLevel2 = ReadShort(ini, "PriceLevel2");
  int16_t priceDspFormat = ReadShort(ini, "PriceDspFormat");
  int16_t volumeDspFormat = ReadShort(ini, "VolumeDspFormat");
  int16_t valueDspFormat = ReadShort(ini, "ValueDspFormat");
  int16_t pumpType = ReadShort(ini, "PumpType");
  int32_t portId = ini.ReadInt("PortID");
  int32_t attendantId = ini.ReadInt("AttendantID");
  int16_t authMode = ReadShort(ini, "AuthMode");
  int16_t stackMode = ReadShort(ini, "StackMode");
  int16_t prepayAllowed = ReadShort(ini, "PrepayAllowed");
  int16_t preauthAllowed = ReadShort(ini, "PreauthAllowed");
  int32_t muxSlotZigBeeId = ini.ReadInt("MuxSlotZigBeeID");
  int16_t priceControl = ReadShort(ini, "PriceControl");
  int16_t hasPreset = ReadShort(ini, "HasPreset");

  int32_t result = SetPumpPropertiesEx(
      n, number, name.Get(), physicalNumber, side, address, priceLevel1, priceLevel2,
      priceDspFormat, volumeDspFormat, valueDspFormat, pumpType, portId, attendantId, authMode,
      stackMode, prepayAllowed, preauthAllowed, slot, muxSlotZigBeeId, priceControl, hasPreset);
  if (!CheckResult("SetPumpPropertiesEx failed.", result)) return false;

  for (int h = 1; h <= kMaxImportedHoses; ++h) {
    HoseStep step = ImportHose(ini, n, h);
    if (step == HoseStep::kNoMoreHoses) break;
    if (step == HoseStep::kFailed) return false;
  }
  return true;
}
