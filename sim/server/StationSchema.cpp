/*
 * Holds the tables that describe the record kinds, and the lookups that turn a word into a kind, a
 * key into a field index and a kind into a blank record. A field's place in its table is also its
 * index in a Record, and a kind's place in kKinds is its Kind value, so the order of entries is
 * part of the meaning. The tables are constant; the lookups scan them from the start and keep no
 * state.
 */
#include "StationSchema.h"

#include <cctype>

namespace {

// The third member asks for hexadecimal: Channels is written as 0x00108800. Keys of type 'q' are
// written that way whatever the flag says.
const FieldDef kPortFields[] = {
    {"Number", 'i', false},          {"Name", 's', false},        {"ProtocolID", 'i', false},
    {"DeviceType", 'h', false},      {"SerialNo", 's', false},    {"PanID", 'q', true},
    {"Channels", 'i', true},         {"KeyA", 'q', true},         {"KeyB", 'q', true},
    {"HardwareVersion", 's', false}, {"BootVersion", 's', false}, {"FirmwareVersion", 's', false},
};

// The key here is SerialNumber, while a port has SerialNo; each is refused in the other's record.
const FieldDef kZigBeeFields[] = {
    {"Number", 'i', false},         {"Name", 's', false},           {"DeviceType", 'h', false},
    {"SerialNumber", 's', false},   {"NodeIdentifier", 's', false}, {"PortID", 'i', false},
    {"HardwareVersion", 's', false}, {"BootVersion", 's', false},   {"FirmwareVersion", 's', false},
};

// The eight prices are separate fields at indexes 5 to 12.
const FieldDef kGradeFields[] = {
    {"Number", 'i', false}, {"Name", 's', false},   {"ShortName", 's', false},
    {"Code", 's', false},   {"GradeType", 'h', false}, {"Price1", 'd', false},
    {"Price2", 'd', false}, {"Price3", 'd', false}, {"Price4", 'd', false},
    {"Price5", 'd', false}, {"Price6", 'd', false}, {"Price7", 'd', false},
    {"Price8", 'd', false},
};

// GaugeAlarmsMask is a 32-bit mask, so 1 is written as 0x00000001.
const FieldDef kTankFields[] = {
    {"Number", 'i', false},       {"Name", 's', false},         {"Grade", 'i', false},
    {"Type", 'h', false},         {"Capacity", 'd', false},     {"Diameter", 'd', false},
    {"Real1", 'd', false},        {"Real2", 'd', false},        {"Real3", 'd', false},
    {"Real4", 'd', false},        {"Real5", 'd', false},        {"Real6", 'd', false},
    {"Real7", 'd', false},        {"Real8", 'd', false},        {"TankGauge", 'i', false},
    {"Probe", 'h', false},        {"GaugeAlarmsMask", 'i', true}, {"SlotZigBeeID", 'i', false},
    {"ProbeType", 'h', false},    {"ProbeSerialNo", 'i', false},
};

// PortID, AttendantID and MuxSlotZigBeeID are 32 bits wide, like record identifiers; 'h' fields
// end at 32767.
const FieldDef kPumpFields[] = {
    {"Number", 'i', false},          {"Name", 's', false},
    {"PhysicalNumber", 'h', false},  {"Side", 'h', false},
    {"Address", 'h', false},         {"PriceLevel1", 'h', false},
    {"PriceLevel2", 'h', false},     {"PriceDspFormat", 'h', false},
    {"VolumeDspFormat", 'h', false}, {"ValueDspFormat", 'h', false},
    {"PumpType", 'h', false},        {"PortID", 'i', false},
    {"AttendantID", 'i', false},     {"AuthMode", 'h', false},
    {"StackMode", 'h', false},       {"PrepayAllowed", 'h', false},
    {"PreauthAllowed", 'h', false},  {"Slot", 'i', false},
    {"MuxSlotZigBeeID", 'i', false}, {"PriceControl", 'h', false},
    {"HasPreset", 'h', false},
};

// PhysicalNumber is 32 bits here but 16 in a pump: the decimal 40000 is accepted for a hose and
// refused for a pump.
const FieldDef kHoseFields[] = {
    {"Number", 'i', false}, {"PumpID", 'i', false}, {"TankID", 'i', false},
    {"PhysicalNumber", 'i', false}, {"Real1", 'd', false}, {"Real2", 'd', false},
    {"Real3", 'd', false},  {"Real4", 'd', false},  {"Reader", 'h', false},
    {"Price1", 'd', false}, {"Price2", 'd', false}, {"Enabled", 'h', false},
};

const FieldDef kSensorFields[] = {
    {"Number", 'i', false},   {"Name", 's', false},         {"PortID", 'i', false},
    {"Type", 'h', false},     {"Address", 'h', false},      {"SensorNo", 'h', false},
    {"SlotZigBeeID", 'i', false}, {"SensorSerialNo", 'i', false},
};

const FieldDef kProductFields[] = {
    {"Number", 'i', false},  {"Name", 's', false},    {"Tag", 's', false},
    {"Enabled", 'h', false}, {"ShortName", 's', false}, {"Barcode", 's', false},
    {"Price1", 'd', false},  {"Price2", 'd', false},  {"ProductGroup", 'i', false},
};

// IDNumber is a text, so it needs quotes in the file and keeps leading zeros.
const FieldDef kAttendantFields[] = {
    {"Number", 'i', false},      {"Name", 's', false},      {"ShortName", 's', false},
    {"Password", 's', false},    {"Tag", 's', false},       {"IDNumber", 's', false},
    {"ShiftAStart", 'h', false}, {"ShiftAEnd", 'h', false}, {"ShiftBStart", 'h', false},
    {"ShiftBEnd", 'h', false},   {"Type", 'h', false},
};

// ExpirationDate is a real number, so a date written as text is refused.
const FieldDef kCardClientFields[] = {
    {"Number", 'i', false},        {"Name", 's', false},       {"Tag", 's', false},
    {"Enabled", 'h', false},       {"PriceLevel", 'h', false}, {"Plate", 's', false},
    {"IDNumber", 's', false},      {"ShortName", 's', false},  {"Password", 's', false},
    {"GradeType", 'h', false},     {"CardType", 'h', false},   {"LimitType", 'h', false},
    {"LimitValue", 'd', false},    {"EntryType", 'h', false},  {"ExpirationDate", 'd', false},
    {"ParentID", 'i', false},      {"VQOdoSerialNo", 's', false}, {"Odometer", 'd', false},
    {"Factor", 'i', false},
};

// Works on arrays alone: given a pointer, the sizeof division would yield a wrong count.
#define KIND(word, fields) {word, fields, sizeof fields / sizeof fields[0]}

// Rows must follow enum Kind, because KindInfo indexes with it directly. A missing row would leave
// a null word at the end, which SameWord would dereference.
const KindDef kKinds[kKindCount] = {
    KIND("port", kPortFields),       KIND("zigbee", kZigBeeFields),
    KIND("grade", kGradeFields),     KIND("tank", kTankFields),
    KIND("pump", kPumpFields),       KIND("hose", kHoseFields),
    KIND("sensor", kSensorFields),   KIND("product", kProductFields),
    KIND("attendant", kAttendantFields), KIND("client", kCardClientFields),
};

}  // namespace

// The casts matter because tolower is undefined for negative char values, which non-ASCII bytes
// can have.
bool SameWord(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // True when both words ended together; "port" against "ports" compares 0 with 's'.
  return *a == *b;
}

// No range check: kind must be 0 to kKindCount - 1, so callers handle FindKind's -1 first.
const KindDef& KindInfo(int kind) { return kKinds[kind]; }

int FindKind(const char* word) {
  for (int k = 0; k < kKindCount; ++k) {
    if (SameWord(kKinds[k].word, word)) return k;
  }
  return -1;
}

// The result indexes both the kind's field table and its records; kind itself must be valid.
int FindField(int kind, const char* name) {
  const KindDef& def = kKinds[kind];
  for (size_t i = 0; i < def.count; ++i) {
    if (SameWord(def.fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Sets just the type letters; the zero or empty contents come from WireValue's own defaults.
Record NewRecord(int kind) {
  const KindDef& def = kKinds[kind];
  Record r(def.count);
  for (size_t i = 0; i < def.count; ++i) r[i].type = def.fields[i].type;
  return r;
}
