/*
 * Answers one decoded request against the station. ServeCall refuses unknown call numbers and
 * sessions not logged on, then looks the call up in a table resolved once from kBindings: a call
 * with a row there goes to Generic, which counts, lists, reads or writes records by field index,
 * and the rest go to Special. Both collect the answer as pointers in CAnswerFields, so it has to
 * be used before the station changes again. Writes report their kind to the station's index, which
 * later lookups by ordinal, pump or filter read. CheckBindings compares the table with the call
 * signatures.
 */
#include "Dispatcher.h"

#include <algorithm>
#include <cstring>

#include "VQClient.h"
#include "WireCalls.h"

namespace {

// Count and ByOrdinal need just the kind of a row; Get and Set also use its field list.
enum class Op { Count, ByOrdinal, Get, Set };

struct Binding {
  uint16_t call;
  Op op;
  int kind;
  const char* fields;  // blank-separated field names, in the call's order
};

// The Get and Set calls of a kind share one list, so both carry the same fields in the same order.
// That order is the order on the wire: moving a name here changes the meaning of the positions for
// the client.
#define PORT_PROPS "Number Name ProtocolID DeviceType SerialNo"
#define ZIGBEE_PROPS "Number Name DeviceType SerialNumber NodeIdentifier PortID"
#define GRADE_PROPS "Number Name ShortName Code GradeType"
// Adjacent literals are joined into one string, so a piece that is followed by another ends in a
// blank. Without it Real7 and Real8 would become a single name that no field has.
#define TANK_PROPS                                                                      \
  "Number Name Grade Type Capacity Diameter Real1 Real2 Real3 Real4 Real5 Real6 Real7 " \
  "Real8 TankGauge Probe GaugeAlarmsMask SlotZigBeeID ProbeType ProbeSerialNo"
#define PUMP_PROPS                                                                         \
  "Number Name PhysicalNumber Side Address PriceLevel1 PriceLevel2 PriceDspFormat "        \
  "VolumeDspFormat ValueDspFormat PumpType PortID AttendantID AuthMode StackMode "         \
  "PrepayAllowed PreauthAllowed Slot MuxSlotZigBeeID PriceControl HasPreset"
#define HOSE_PROPS \
  "Number PumpID TankID PhysicalNumber Real1 Real2 Real3 Real4 Reader Price1 Price2 Enabled"
#define SENSOR_PROPS "Number Name PortID Type Address SensorNo SlotZigBeeID SensorSerialNo"
#define PRODUCT_PROPS "Number Name Tag Enabled ShortName Barcode Price1 Price2 ProductGroup"
#define ATTENDANT_PROPS \
  "Number Name ShortName Password Tag IDNumber ShiftAStart ShiftAEnd ShiftBStart ShiftBEnd Type"
#define CLIENT_PROPS                                                                     \
  "Number Name Tag Enabled PriceLevel Plate IDNumber ShortName Password GradeType "      \
  "CardType LimitType LimitValue EntryType ExpirationDate ParentID VQOdoSerialNo "      \
  "Odometer Factor"

// A call without a row here falls to Special. Hoses have no count or ordinal row because they are
// reached through their pump there.
const Binding kBindings[] = {
    {kCallGetPortsCount, Op::Count, kPort, ""},
    {kCallGetPortByOrdinal, Op::ByOrdinal, kPort, ""},
    {kCallGetPortProperties, Op::Get, kPort, PORT_PROPS},
    {kCallSetPortProperties, Op::Set, kPort, PORT_PROPS},
    {kCallGetZB2GConfig, Op::Get, kPort, "PanID Channels KeyA KeyB"},
    {kCallGetZigBeeCount, Op::Count, kZigBee, ""},
    {kCallGetZigBeeByOrdinal, Op::ByOrdinal, kZigBee, ""},
    {kCallGetZigBeeProperties, Op::Get, kZigBee, ZIGBEE_PROPS},
    {kCallSetZigBeeProperties, Op::Set, kZigBee, ZIGBEE_PROPS},
    {kCallGetGradesCount, Op::Count, kGrade, ""},
    {kCallGetGradeByOrdinal, Op::ByOrdinal, kGrade, ""},
    {kCallGetGradePropertiesEx, Op::Get, kGrade, GRADE_PROPS},
    {kCallSetGradePropertiesEx, Op::Set, kGrade, GRADE_PROPS},
    {kCallGetTanksCount, Op::Count, kTank, ""},
    {kCallGetTankByOrdinal, Op::ByOrdinal, kTank, ""},
    {kCallGetTankPropertiesEx2, Op::Get, kTank, TANK_PROPS},
    {kCallSetTankPropertiesEx2, Op::Set, kTank, TANK_PROPS},
    {kCallGetPumpsCount, Op::Count, kPump, ""},
    {kCallGetPumpByOrdinal, Op::ByOrdinal, kPump, ""},
    {kCallGetPumpPropertiesEx, Op::Get, kPump, PUMP_PROPS},
    {kCallSetPumpPropertiesEx, Op::Set, kPump, PUMP_PROPS},
    {kCallGetHosePropertiesEx2, Op::Get, kHose, HOSE_PROPS},
    {kCallSetHosePropertiesEx2, Op::Set, kHose, HOSE_PROPS},
    {kCallGetSensorsCount, Op::Count, kSensor, ""},
    {kCallGetSensorByOrdinal, Op::ByOrdinal, kSensor, ""},
    {kCallGetSensorPropertiesEx, Op::Get, kSensor, SENSOR_PROPS},
    {kCallSetSensorPropertiesEx, Op::Set, kSensor, SENSOR_PROPS},
    {kCallGetProductProperties, Op::Get, kProduct, PRODUCT_PROPS},
    {kCallSetProductProperties, Op::Set, kProduct, PRODUCT_PROPS},
    {kCallGetAttendantsCount, Op::Count, kAttendant, ""},
    {kCallGetAttendantByOrdinal, Op::ByOrdinal, kAttendant, ""},
    {kCallGetAttendantPropertiesEx2, Op::Get, kAttendant, ATTENDANT_PROPS},
    {kCallSetAttendantPropertiesEx2, Op::Set, kAttendant, ATTENDANT_PROPS},
    {kCallGetCardClientsCount, Op::Count, kCardClient, ""},
    {kCallGetCardClientByOrdinal, Op::ByOrdinal, kCardClient, ""},
    {kCallGetCardClientPropertiesEx4, Op::Get, kCardClient, CLIENT_PROPS},
    {kCallSetCardClientPropertiesEx4, Op::Set, kCardClient, CLIENT_PROPS},
};

// The field indices of a binding, resolved once from its names.
struct Resolved {
  const Binding* binding = nullptr;
  std::vector<size_t> fields;
  bool ok = true;
};

// The table is indexed by call number, so a row's call must be below kCallEnd. Calls without a row
// keep a null binding, which is how ServeCall tells them apart. The static is built on first use,
// and C++ lets one thread build it while others wait.
const std::vector<Resolved>& ResolvedBindings() {
  static const std::vector<Resolved> table = [] {
    std::vector<Resolved> t(kCallEnd);
    for (const Binding& b : kBindings) {
      Resolved r;
      r.binding = &b;
      std::string names = b.fields;
      size_t pos = 0;
      while (pos < names.size()) {
        // For "Number Name" the first pass cuts 0 to 6 and moves pos to 7; the second finds no
        // blank, takes end as 11 and sets pos to 12, which ends the loop.
        size_t end = names.find(' ', pos);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        int f = FindField(b.kind, name.c_str());
        // An unknown name adds no index, which would shift the later fields by one wire position,
        // so ok is cleared for CheckBindings to report the row.
        if (f < 0) r.ok = false;
        else r.fields.push_back(static_cast<size_t>(f));
      }
      t[b.call] = std::move(r);
    }
    return t;
  }();
  return table;
}

// A wire field stored into a field of a record: a 16-bit value may widen into a 32-bit field
// (the port's ProtocolID is written as 16 bits and read as 32).
void Store(WireValue& to, const WireField& from, char fieldType) {
  // The type comes from the schema, not from the wire, so a 16-bit value is held as the 32-bit
  // field it was stored into.
  to.type = fieldType;
  to.integer = from.integer;
  to.real = from.real;
  to.isNull = from.isNull;
  if (from.type == 's') {
    WireTextOf(from, to.text);
  } else {
    // The target may be a copy of an older record, so its text is emptied instead of being left
    // behind.
    to.text.clear();
  }
}

// The identifier at an ordinal (1..count) of a kind, or nullptr.
const int32_t* AtOrdinal(CStation& station, int kind, int64_t ordinal) {
  // With identifiers 3, 5 and 9, ordinal 2 gives 5, while 0 and 4 give nullptr. The pointer goes
  // into the index's own list and holds until that list is rebuilt.
  const std::vector<int32_t>& ids = station.index.Ids(kind, station.records[kind]);
  if (ordinal < 1 || static_cast<uint64_t>(ordinal) > ids.size()) return nullptr;
  return &ids[static_cast<size_t>(ordinal - 1)];
}

// Field 0 of the request is the ordinal or identifier, and for Set the values follow from field 1
// in the order of r.fields. No field count is tested here: the caller has already matched the
// request to its signature.
int32_t Generic(CStation& station, ClientSession& session, const Resolved& r,
                const WireView& request, CAnswerFields& out, bool* wrote) {
  const Binding& b = *r.binding;
  auto& records = station.records[b.kind];
  switch (b.op) {
    case Op::Count:
      out.AddInt32(static_cast<int32_t>(records.size()));
      return VQ_OK;
    case Op::ByOrdinal: {
      const int32_t* id = AtOrdinal(station, b.kind, request.fields[0].integer);
      if (id == nullptr) return VQ_E_UNKNOWN_RECORD;
      out.AddInt32(*id);
      return VQ_OK;
    }
    case Op::Get: {
      const Record* rec = station.Find(b.kind, static_cast<int32_t>(request.fields[0].integer));
      if (rec == nullptr) return VQ_E_UNKNOWN_RECORD;
      // Adds pointers to the stored values, so a read copies no text.
      for (size_t f : r.fields) out.Add((*rec)[f]);
      return VQ_OK;
    }
    case Op::Set: {
      int32_t id = static_cast<int32_t>(request.fields[0].integer);
      if (id < 1) return VQ_E_BAD_ARGUMENT;
      // One search serves both purposes: it shows whether the identifier exists and, if not, gives
      // the place where emplace_hint inserts it.
      auto at = records.lower_bound(id);
      const bool exists = at != records.end() && at->first == id;
      // A new record starts from the defaults; a changed one from a copy of what it holds,
      // made in the session's spare record so that its memory is reused.
      Record fresh;
      Record& rec = exists ? session.spare : fresh;
      if (exists) rec = at->second;
      else rec = NewRecord(b.kind);
      const KindDef& def = KindInfo(b.kind);
      for (size_t i = 0; i < r.fields.size(); ++i) {
        Store(rec[r.fields[i]], request.fields[i + 1], def.fields[r.fields[i]].type);
      }
      // The record was built aside, so a refused reference returns here with the station
      // unchanged.
      int32_t c = station.CheckReferences(b.kind, id, rec);
      if (c != VQ_OK) return c;
      // The swap leaves the old record in session.spare, whose memory the next write of this
      // session reuses.
      if (exists) std::swap(at->second, rec);
      else records.emplace_hint(at, id, std::move(rec));
      // Overwriting a record leaves the count as it was, so the index would go on giving old
      // answers, such as a hose under its former pump, without this call.
      station.Changed(b.kind);
      *wrote = true;
      return VQ_OK;
    }
  }
  return VQ_E_FAILED;
}

// The products that the six filter values select, in identifier order; false for reserved
// values other than 0.
bool ProductsSelected(CStation& station, const WireField* v, size_t first,
                      const std::vector<int32_t>** ids) {
  // From first on, the six values are the group, four reserved ones and the enabled filter, so the
  // loop covers first + 1 to first + 4.
  for (size_t i = first + 1; i < first + 5; ++i) {
    if (v[i].integer != 0) return false;
  }
  *ids = &station.index.Products(v[first].integer, v[first + 5].integer, station.records[kProduct]);
  return true;
}

int32_t Special(CStation& station, ClientSession& session, const WireView& request,
                CAnswerFields& out, bool* wrote) {
  const WireField* in = request.fields;
  switch (request.call) {
    case kCallClientLogonEx:
      // The version is tested before anything is stored, so a refused logon leaves the session as
      // it was.
      if (in[0].integer != kWireProtocolVersion) return VQ_E_BAD_ARGUMENT;
      session.loggedOn = true;
      session.clientId = static_cast<int32_t>(in[1].integer);
      session.interfaceLevel = static_cast<int32_t>(in[2].integer);
      return VQ_OK;
    case kCallSetClientType:
      session.clientType = static_cast<int32_t>(in[0].integer);
      return VQ_OK;
    case kCallClientLogoff:
      // The other session values stay, but further calls are refused until a new logon succeeds.
      session.loggedOn = false;
      return VQ_OK;
    case kCallServerVersion:
      // The version is a plain string and not a WireValue that could be borrowed, so a value is
      // made for the answer.
      out.Add(WireValue::Text(station.serverVersion.data(), station.serverVersion.size()));
      return VQ_OK;
    case kCallGetDeviceDetails: {
      int32_t port = static_cast<int32_t>(in[0].integer);
      int32_t device = static_cast<int32_t>(in[1].integer);
      const Record* p = station.Find(kPort, port);
      if (p == nullptr) return VQ_E_UNKNOWN_RECORD;
      int kind = kPort;
      const Record* r = p;
      // Device -1 asks about the port itself. Any other device must exist and have this port as
      // its PortID, or the answer is the same as for a missing record.
      if (device != -1) {
        r = station.Find(kZigBee, device);
        if (r == nullptr || FieldInt(kZigBee, *r, "PortID") != port) return VQ_E_UNKNOWN_RECORD;
        kind = kZigBee;
      }
      // Row 0 holds the field indices for a port, row 1 those for a ZigBee device; the order
      // within a row is the order of the answer.
      static const int kVersions[2][3] = {
          {FindField(kPort, "HardwareVersion"), FindField(kPort, "BootVersion"),
           FindField(kPort, "FirmwareVersion")},
          {FindField(kZigBee, "HardwareVersion"), FindField(kZigBee, "BootVersion"),
           FindField(kZigBee, "FirmwareVersion")}};
      for (int f : kVersions[kind == kPort ? 0 : 1]) out.Add((*r)[static_cast<size_t>(f)]);
      return VQ_OK;
    }
    case kCallGetGradePrice:
    case kCallSetGradePrice: {
      int32_t grade = static_cast<int32_t>(in[0].integer);
      int64_t level = in[1].integer;
      if (level < 1 || level > 8) return VQ_E_BAD_ARGUMENT;
      auto it = station.records[kGrade].find(grade);
      if (it == station.records[kGrade].end()) return VQ_E_UNKNOWN_RECORD;
      static const int kPrice1 = FindField(kGrade, "Price1");
      // Counts on the grade's eight price fields standing side by side in the schema: level 3 is
      // the field two after Price1. The range test above keeps the index within them.
      size_t f = static_cast<size_t>(kPrice1) + static_cast<size_t>(level - 1);
      if (request.call == kCallGetGradePrice) {
        out.Add(it->second[f]);
      } else {
        // A price names no other record, so no reference check is needed before the stored value
        // is replaced.
        it->second[f] = WireValue::Real(in[2].real);
        station.Changed(kGrade);
        *wrote = true;
      }
      return VQ_OK;
    }
    case kCallGetPumpHosesCount:
    case kCallGetPumpHoseByNumber: {
      int32_t pump = static_cast<int32_t>(in[0].integer);
      // Tested first so that a pump without hoses answers 0 while an unknown pump is an error.
      if (station.Find(kPump, pump) == nullptr) return VQ_E_UNKNOWN_RECORD;
      const std::vector<int32_t>& hoses = station.index.HosesOf(pump, station.records[kHose]);
      if (request.call == kCallGetPumpHosesCount) {
        out.AddInt32(static_cast<int32_t>(hoses.size()));
        return VQ_OK;
      }
      int64_t n = in[1].integer;
      // n is a place in the pump's sorted list, not the Number field: with hoses numbered 1 and 3,
      // n = 2 gives the one numbered 3.
      if (n < 1 || static_cast<uint64_t>(n) > hoses.size()) return VQ_E_UNKNOWN_RECORD;
      out.AddInt32(hoses[static_cast<size_t>(n - 1)]);
      return VQ_OK;
    }
    case kCallGetProductsCount:
    case kCallGetProductByOrdinal: {
      bool count = request.call == kCallGetProductsCount;
      const std::vector<int32_t>* selected = nullptr;
      // The filter starts at field 0 in a count request, but at field 1 in an ordinal request,
      // whose field 0 is the ordinal.
      if (!ProductsSelected(station, in, count ? 0 : 1, &selected)) return VQ_E_BAD_ARGUMENT;
      const std::vector<int32_t>& ids = *selected;
      if (count) {
        out.AddInt32(static_cast<int32_t>(ids.size()));
        return VQ_OK;
      }
      int64_t n = in[0].integer;
      if (n < 1 || static_cast<uint64_t>(n) > ids.size()) return VQ_E_UNKNOWN_RECORD;
      out.AddInt32(ids[static_cast<size_t>(n - 1)]);
      return VQ_OK;
    }
    default:
      return VQ_E_UNKNOWN_CALL;
  }
}

}  // namespace

int32_t ServeCall(CStation& station, ClientSession& session, const WireView& request,
                  CAnswerFields& out, bool* wrote) {
  *wrote = false;
  out.Clear();
  // This bound must come before the table lookup below, which does not check its index.
  if (request.call >= kCallEnd) return VQ_E_UNKNOWN_CALL;
  if (!session.loggedOn && request.call != kCallClientLogonEx) return VQ_E_NOT_LOGGED_ON;
  const Resolved& r = ResolvedBindings()[request.call];
  int32_t code = r.binding != nullptr ? Generic(station, session, r, request, out, wrote)
                                      : Special(station, session, request, out, wrote);
  // A handler may fail after it has added fields; clearing them here means that a failed call
  // never returns part of an answer.
  if (code != VQ_OK) {
    out.Clear();
    *wrote = false;
  }
  return code;
}

// Stops at the first row that disagrees and puts its call name in error. It reads only static
// tables, so one run before serving is enough.
bool CheckBindings(std::string& error) {
  const std::vector<Resolved>& table = ResolvedBindings();
  for (const Binding& b : kBindings) {
    const Resolved& r = table[b.call];
    const WireCallInfo* info = WireFindCall(b.call);
    std::string name = info != nullptr ? info->name : "?";
    if (info == nullptr || !r.ok) {
      error = name + ": unknown field in its binding";
      return false;
    }
    std::string fields;
    // Spells the row's field types as a signature. Fields of types i, s and i give "isi", which a
    // Get must have as its response, while a Set must request "iisi", with the identifier in
    // front.
    for (size_t f : r.fields) fields += KindInfo(b.kind).fields[f].type;
    std::string expected;
    switch (b.op) {
      case Op::Count:
        if (std::strcmp(info->request, "") != 0 || std::strcmp(info->response, "i") != 0) {
          error = name + ": not a count call";
          return false;
        }
        continue;
      case Op::ByOrdinal:
        if (std::strcmp(info->request, "i") != 0 || std::strcmp(info->response, "i") != 0) {
          error = name + ": not an ordinal call";
          return false;
        }
        continue;
      case Op::Get:
        if (std::string("i") != info->request || fields != info->response) {
          error = name + ": fields " + fields + " but response " + info->response;
          return false;
        }
        continue;
      case Op::Set: {
        std::string request = info->request;
        // A Set call must also have an empty response signature, since Generic adds no fields for
        // it.
        if (request.size() != fields.size() + 1 || request[0] != 'i' || info->response[0] != 0) {
          error = name + ": fields " + fields + " but request " + request;
          return false;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
          char w = request[i + 1];
          // The one difference allowed is a 16-bit h on the wire for an i field, which Store
          // widens; the reverse is refused.
          if (w != fields[i] && !(w == 'h' && fields[i] == 'i')) {
            error = name + ": fields " + fields + " but request " + request;
            return false;
          }
        }
        continue;
      }
    }
  }
  return true;
}
