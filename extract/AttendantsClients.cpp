// Attendants and card clients: the export blocks that write [AttendantNN] and [ClientNNN],
// and their importers. A card client may name a parent (a card client, an attendant or a
// product, by card type) that is imported before the client itself.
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

int ExportAttendant(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t attendantId = -1;
  int32_t result = GetAttendantByOrdinal(ordinal, &attendantId);
  if (!run.CheckResult("GetAttendantByOrdinal failed.", result)) return -1;

  int32_t number = 0;
  CBstr name, shortName, password, tag, idNumber;
  int16_t shiftAStart = 0, shiftAEnd = 0, shiftBStart = 0, shiftBEnd = 0;
  int16_t type = 0;
  result = GetAttendantPropertiesEx2(attendantId, &number, name.Out(), shortName.Out(),
                                     password.Out(), tag.Out(), idNumber.Out(), &shiftAStart,
                                     &shiftAEnd, &shiftBStart, &shiftBEnd, &type);
  if (!run.CheckResult("GetAttendantPropertiesEx failed.", result)) return -1;

  run.SelectSection(ini, "Attendant%02d", static_cast<int>(attendantId));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutText(run, ini, "ShortName", shortName.Get());
  PutText(run, ini, "Password", password.Get());
  PutText(run, ini, "Tag", tag.Get());
  PutText(run, ini, "IDNumber", idNumber.Get());
  PutInt(ini, "ShiftAStart", shiftAStart);
  PutInt(ini, "ShiftAEnd", shiftAEnd);
  PutInt(ini, "ShiftBStart", shiftBStart);
  PutInt(ini, "ShiftBEnd", shiftBEnd);
  // One field, shown under both names.
  PutInt(ini, "Enabled", type);
  PutInt(ini, "Type", type);
  return 0;
}

int ExportCardClient(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t clientId = -1;
  if (!run.CheckResult("GetCardClient failed.", GetCardClientByOrdinal(ordinal, &clientId))) {
    return -1;
  }

  int32_t number = 0;
  CBstr name, tag, plate, idNumber, shortName, password, odoSerialNo;
  int16_t enabled = 0, priceLevel = 0, gradeType = 0, cardType = 0, limitType = 0;
  int16_t entryType = 0;
  double limitValue = 0.0, expirationDate = 0.0, odometer = 0.0;
  int32_t parentId = -1;
  int32_t factor = 0;
  int32_t result = GetCardClientPropertiesEx4(
      clientId, &number, name.Out(), tag.Out(), &enabled, &priceLevel, plate.Out(),
      idNumber.Out(), shortName.Out(), password.Out(), &gradeType, &cardType, &limitType,
      &limitValue, &entryType, &expirationDate, &parentId, odoSerialNo.Out(), &odometer,
      &factor);
  if (!run.CheckResult("GetCardClientPropertiesEx4 failed.", result)) return -1;

  run.SelectSection(ini, "Client%03d", static_cast<int>(clientId));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutText(run, ini, "Tag", tag.Get());
  PutInt(ini, "Enabled", enabled);
  PutInt(ini, "PriceLevel", priceLevel);
  PutText(run, ini, "Plate", plate.Get());
  PutText(run, ini, "IDNumber", idNumber.Get());
  PutText(run, ini, "ShortName", shortName.Get());
  PutText(run, ini, "Password", password.Get());
  PutInt(ini, "GradeType", gradeType);
  PutInt(ini, "CardType", cardType);
  PutInt(ini, "LimitType", limitType);
  PutDecimals(ini, "LimitValue", limitValue, 3);
  PutInt(ini, "EntryType", entryType);
  PutDecimals(ini, "ExpirationDate", expirationDate, 5);
  PutInt(ini, "ParentID", parentId);
  PutText(run, ini, "VQOdoSerialNo", odoSerialNo.Get());
  PutDecimals(ini, "Odometer", odometer, 1);
  PutInt(ini, "Factor", factor);
  return 0;
}

// The attendant's values in the order of the write call; the file shows type both as
// "Enabled" and as "Type", and the import sends "Type" (or "Enabled" when Type is 0).
struct AttendantValues {
  int32_t number = 0;
  CBstr name, shortName, password, tag, idNumber;
  int16_t shiftAStart = 0, shiftAEnd = 0, shiftBStart = 0, shiftBEnd = 0;
  int16_t type = 0;

  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Text("ShortName", shortName.Get());
    f.Text("Password", password.Get());
    f.Text("Tag", tag.Get());
    f.Text("IDNumber", idNumber.Get());
    f.Short("ShiftAStart", shiftAStart);
    f.Short("ShiftAEnd", shiftAEnd);
    f.Short("ShiftBStart", shiftBStart);
    f.Short("ShiftBEnd", shiftBEnd);
    f.Short("Type", type);
  }
};

struct AttendantRecord : CRecordCall {
  int32_t n = 0;
  AttendantValues v;

  std::string Identity() const override { return "attendant " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Attendant%02d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  int32_t Send() const override {
    return SetAttendantPropertiesEx2(n, v.number, v.name.Get(), v.shortName.Get(),
                                     v.password.Get(), v.tag.Get(), v.idNumber.Get(),
                                     v.shiftAStart, v.shiftAEnd, v.shiftBStart, v.shiftBEnd,
                                     v.type);
  }
  const char* SendFailed() const override { return "SetAttendantPropertiesEx2 failed."; }
  int32_t Read(CFields& held) const override {
    AttendantValues h;
    int32_t result = GetAttendantPropertiesEx2(n, &h.number, h.name.Out(), h.shortName.Out(),
                                               h.password.Out(), h.tag.Out(), h.idNumber.Out(),
                                               &h.shiftAStart, &h.shiftAEnd, &h.shiftBStart,
                                               &h.shiftBEnd, &h.type);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetAttendantPropertiesEx failed."; }
};

// How the export writes the card client's reals: LimitValue "%.3f", ExpirationDate "%.5f",
// Odometer "%.1f".
constexpr int kLimitDecimals = 3;
constexpr int kDateDecimals = 5;
constexpr int kOdometerDecimals = 1;

struct ClientValues {
  int32_t number = 0;
  CBstr name, tag, plate, idNumber, shortName, password, odoSerialNo;
  int16_t enabled = 0, priceLevel = 0, gradeType = 0, cardType = 0, limitType = 0;
  int16_t entryType = 0;
  double limitValue = 0.0, expirationDate = 0.0, odometer = 0.0;
  int32_t parentId = -1;
  int32_t factor = 0;

  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Text("Tag", tag.Get());
    f.Short("Enabled", enabled);
    f.Short("PriceLevel", priceLevel);
    f.Text("Plate", plate.Get());
    f.Text("IDNumber", idNumber.Get());
    f.Text("ShortName", shortName.Get());
    f.Text("Password", password.Get());
    f.Short("GradeType", gradeType);
    f.Short("CardType", cardType);
    f.Short("LimitType", limitType);
    f.Real("LimitValue", limitValue, kLimitDecimals);
    f.Short("EntryType", entryType);
    f.Real("ExpirationDate", expirationDate, kDateDecimals);
    f.Int("ParentID", parentId);
    f.Text("VQOdoSerialNo", odoSerialNo.Get());
    f.Real("Odometer", odometer, kOdometerDecimals);
    f.Int("Factor", factor, factor == 0 ? 1 : factor);  // a factor of 0 is sent as 1
  }
};

struct ClientRecord : CRecordCall {
  int32_t n = 0;
  ClientValues v;

  std::string Identity() const override { return "client " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Client%03d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  int32_t Send() const override {
    return SetCardClientPropertiesEx4(
        n, v.number, v.name.Get(), v.tag.Get(), v.enabled, v.priceLevel, v.plate.Get(),
        v.idNumber.Get(), v.shortName.Get(), v.password.Get(), v.gradeType, v.cardType,
        v.limitType, v.limitValue, v.entryType, v.expirationDate, v.parentId,
        v.odoSerialNo.Get(), v.odometer, v.factor);
  }
  const char* SendFailed() const override { return "SetCardClientPropertiesEx4 failed."; }
  int32_t Read(CFields& held) const override {
    ClientValues h;
    int32_t result = GetCardClientPropertiesEx4(
        n, &h.number, h.name.Out(), h.tag.Out(), &h.enabled, &h.priceLevel, h.plate.Out(),
        h.idNumber.Out(), h.shortName.Out(), h.password.Out(), &h.gradeType, &h.cardType,
        &h.limitType, &h.limitValue, &h.entryType, &h.expirationDate, &h.parentId,
        h.odoSerialNo.Out(), &h.odometer, &h.factor);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetCardClientPropertiesEx4 failed."; }
};

// The card clients whose import is under way, outermost first. A parent chain that comes back
// to one of them would never end, and a valid chain is a few links long, so both a loop and a
// chain deeper than the stack stop the import of the whole chain with a message.
constexpr int kMaxParentChain = 32;
int32_t clientsInProgress[kMaxParentChain];
int clientsInProgressCount = 0;
// What stopped the chain under way, for the outermost ImportClient to report: a chain longer
// than kMaxParentChain, or the client it came back to (-1: none).
bool chainTooLong = false;
int32_t chainLoopsAt = -1;

bool ClientInProgress(int32_t n) {
  for (int i = 0; i < clientsInProgressCount; ++i) {
    if (clientsInProgress[i] == n) return true;
  }
  return false;
}

bool ImportParent(CRun& run, CIniFile& ini, CImportSink& sink, int16_t cardType, int32_t parentId) {
  switch (cardType) {
    case 4:
    case 6:
      return ImportClient(run, ini, sink, parentId);
    case 5:
      return ImportAttendant(run, ini, sink, parentId);
    case 7:
    case 8:
      return ImportProduct(run, ini, sink, parentId);
    default:
      return true;
  }
}

bool ImportClientSection(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Client%03d", static_cast<int>(n));
  ClientRecord client;
  client.n = n;
  ClientValues& v = client.v;
  v.number = ini.ReadInt("Number");
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  // Every key is read before the parent's import moves the file to another section.
  *v.name.Out() = ReadBstr(ini, "Name");
  *v.tag.Out() = ReadBstr(ini, "Tag");
  v.enabled = ReadShort(ini, "Enabled");
  v.priceLevel = ReadShort(ini, "PriceLevel");
  *v.plate.Out() = ReadBstr(ini, "Plate");
  *v.idNumber.Out() = ReadBstr(ini, "IDNumber");
  *v.shortName.Out() = ReadBstr(ini, "ShortName");
  *v.password.Out() = ReadBstr(ini, "Password");
  v.gradeType = ReadShort(ini, "GradeType");
  v.cardType = ReadShort(ini, "CardType");
  v.limitType = ReadShort(ini, "LimitType");
  v.limitValue = ini.ReadDecimal("LimitValue");
  v.entryType = ReadShort(ini, "EntryType");
  v.expirationDate = ini.ReadDecimal("ExpirationDate");
  v.parentId = ini.ReadInt("ParentID");
  *v.odoSerialNo.Out() = ReadBstr(ini, "VQOdoSerialNo");
  v.odometer = ini.ReadDecimal("Odometer");
  v.factor = ini.ReadInt("Factor");
  if (v.factor == 0) v.factor = 1;

  if (!ImportParent(run, ini, sink, v.cardType, v.parentId)) {
    // A chain that loops or runs too deep has a message of its own (ImportClient).
    if (chainTooLong || chainLoopsAt >= 0) return false;
    char reason[80];
    snprintf(reason, sizeof reason, "its parent %d (card type %d) is not imported",
             static_cast<int>(v.parentId), static_cast<int>(v.cardType));
    return sink.Skipped(SectionName("Client%03d", n).c_str(), reason);
  }
  return sink.Write(client);
}

}  // namespace

int ExportAttendants(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetAttendantsCount failed.", GetAttendantsCount(&count))) return -1;
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Attendants", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) {
                         return ExportAttendant(run, ini, ordinal);
                       });
}

int ExportCardClients(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetCardClientsCount failed.", GetCardClientsCount(&count))) return -1;
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Clients", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) {
                         return ExportCardClient(run, ini, ordinal);
                       });
}

// "Type" is sent; a Type of 0 (or none) gives way to "Enabled", the same field's other name.
bool ImportAttendant(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Attendant%02d", static_cast<int>(n));
  AttendantRecord attendant;
  attendant.n = n;
  AttendantValues& v = attendant.v;
  v.number = ini.ReadInt("Number");
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *v.name.Out() = ReadBstr(ini, "Name");
  *v.shortName.Out() = ReadBstr(ini, "ShortName");
  *v.password.Out() = ReadBstr(ini, "Password");
  *v.tag.Out() = ReadBstr(ini, "Tag");
  *v.idNumber.Out() = ReadBstr(ini, "IDNumber");
  v.shiftAStart = ReadShort(ini, "ShiftAStart");
  v.shiftAEnd = ReadShort(ini, "ShiftAEnd");
  v.shiftBStart = ReadShort(ini, "ShiftBStart");
  v.shiftBEnd = ReadShort(ini, "ShiftBEnd");
  int16_t enabled = ReadShort(ini, "Enabled");
  v.type = ReadShort(ini, "Type");
  if (v.type == 0) v.type = enabled;
  return sink.Write(attendant);
}

// A card client's parent chain is imported from the top down. A chain that leads back to a
// client already under way (a client naming itself, two naming each other) or that runs
// deeper than kMaxParentChain is reported once, for the client whose import met it (the one
// the driver asked for): that is the client not imported, and nothing of its chain is written.
bool ImportClient(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  if (ClientInProgress(n)) {
    chainLoopsAt = n;
    return false;
  }
  if (clientsInProgressCount == kMaxParentChain) {
    chainTooLong = true;
    return false;
  }
  clientsInProgress[clientsInProgressCount++] = n;
  bool imported = ImportClientSection(run, ini, sink, n);
  --clientsInProgressCount;
  if (clientsInProgressCount > 0) return imported;

  char message[96] = "";
  if (chainTooLong) {
    snprintf(message, sizeof message,
             "Client %03d: parent chain longer than %d clients, not imported.",
             static_cast<int>(n), kMaxParentChain);
  } else if (chainLoopsAt == n) {
    snprintf(message, sizeof message, "Client %03d: parent chain loops back to it, not imported.",
             static_cast<int>(n));
  } else if (chainLoopsAt >= 0) {
    snprintf(message, sizeof message,
             "Client %03d: parent chain loops back to client %03d, not imported.",
             static_cast<int>(n), static_cast<int>(chainLoopsAt));
  }
  if (message[0] != '\0') sink.Refused(message);
  chainTooLong = false;
  chainLoopsAt = -1;
  return imported;
}
