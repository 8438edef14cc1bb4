// Attendants and card clients: the export blocks that write [AttendantNN] and [ClientNNN],
// and their importers. A card client may name a parent (a card client, an attendant or a
// product, by card type) that is imported before the client itself.
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

int ExportAttendant(CIniFile& ini, int32_t ordinal) {
  int32_t attendantId = -1;
  int32_t result = GetAttendantByOrdinal(ordinal, &attendantId);
  if (!CheckResult("GetAttendantByOrdinal failed.", result)) return -1;

  int32_t number = 0;
  CBstr name, shortName, password, tag, idNumber;
  int16_t shiftAStart = 0, shiftAEnd = 0, shiftBStart = 0, shiftBEnd = 0;
  int16_t type = 0;
  result = GetAttendantPropertiesEx2(attendantId, &number, name.Out(), shortName.Out(),
                                     password.Out(), tag.Out(), idNumber.Out(), &shiftAStart,
                                     &shiftAEnd, &shiftBStart, &shiftBEnd, &type);
  if (!CheckResult("GetAttendantPropertiesEx failed.", result)) return -1;

  SelectSection(ini, "Attendant%02d", static_cast<int>(attendantId));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutText(ini, "ShortName", shortName.Get());
  PutText(ini, "Password", password.Get());
  PutText(ini, "Tag", tag.Get());
  PutText(ini, "IDNumber", idNumber.Get());
  PutInt(ini, "ShiftAStart", shiftAStart);
  PutInt(ini, "ShiftAEnd", shiftAEnd);
  PutInt(ini, "ShiftBStart", shiftBStart);
  PutInt(ini, "ShiftBEnd", shiftBEnd);
  // One field, shown under both names.
  PutInt(ini, "Enabled", type);
  PutInt(ini, "Type", type);
  return 0;
}

int ExportCardClient(CIniFile& ini, int32_t ordinal) {
  int32_t clientId = -1;
  if (!CheckResult("GetCardClient failed.", GetCardClientByOrdinal(ordinal, &clientId))) {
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
  if (!CheckResult("GetCardClientPropertiesEx4 failed.", result)) return -1;

  SelectSection(ini, "Client%03d", static_cast<int>(clientId));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutText(ini, "Tag", tag.Get());
  PutInt(ini, "Enabled", enabled);
  PutInt(ini, "PriceLevel", priceLevel);
  PutText(ini, "Plate", plate.Get());
  PutText(ini, "IDNumber", idNumber.Get());
  PutText(ini, "ShortName", shortName.Get());
  PutText(ini, "Password", password.Get());
  PutInt(ini, "GradeType", gradeType);
  PutInt(ini, "CardType", cardType);
  PutInt(ini, "LimitType", limitType);
  PutValue(ini, "LimitValue", "%.3f", limitValue);
  PutInt(ini, "EntryType", entryType);
  PutValue(ini, "ExpirationDate", "%.5f", expirationDate);
  PutInt(ini, "ParentID", parentId);
  PutText(ini, "VQOdoSerialNo", odoSerialNo.Get());
  PutValue(ini, "Odometer", "%.1f", odometer);
  PutInt(ini, "Factor", factor);
  return 0;
}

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

bool ImportParent(CIniFile& ini, int16_t cardType, int32_t parentId) {
  switch (cardType) {
    case 4:
    case 6:
      return ImportClient(ini, parentId);
    case 5:
      return ImportAttendant(ini, parentId);
    case 7:
    case 8:
      return ImportProduct(ini, parentId);
    default:
      return true;
  }
}

bool ImportClientSection(CIniFile& ini, int32_t n) {
  SelectSection(ini, "Client%03d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  // Every key is read before the parent's import moves the file to another section.
  CBstr name(ReadBstr(ini, "Name"));
  CBstr tag(ReadBstr(ini, "Tag"));
  int16_t enabled = ReadShort(ini, "Enabled");
  int16_t priceLevel = ReadShort(ini, "PriceLevel");
  CBstr plate(ReadBstr(ini, "Plate"));
  CBstr idNumber(ReadBstr(ini, "IDNumber"));
  CBstr shortName(ReadBstr(ini, "ShortName"));
  CBstr password(ReadBstr(ini, "Password"));
  int16_t gradeType = ReadShort(ini, "GradeType");
  int16_t cardType = ReadShort(ini, "CardType");
  int16_t limitType = ReadShort(ini, "LimitType");
  double limitValue = ini.ReadDecimal("LimitValue");
  int16_t entryType = ReadShort(ini, "EntryType");
  double expirationDate = ini.ReadDecimal("ExpirationDate");
  int32_t parentId = ini.ReadInt("ParentID");
  CBstr odoSerialNo(ReadBstr(ini, "VQOdoSerialNo"));
  double odometer = ini.ReadDecimal("Odometer");
  int32_t factor = ini.ReadInt("Factor");
  if (factor == 0) factor = 1;

  if (!ImportParent(ini, cardType, parentId)) return false;

  int32_t result = SetCardClientPropertiesEx4(
      n, number, name.Get(), tag.Get(), enabled, priceLevel, plate.Get(), idNumber.Get(),
      shortName.Get(), password.Get(), gradeType, cardType, limitType, limitValue, entryType,
      expirationDate, parentId, odoSerialNo.Get(), odometer, factor);
  return CheckResult("SetCardClientPropertiesEx4 failed.", result);
}

}  // namespace

int ExportAttendants(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetAttendantsCount failed.", GetAttendantsCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Attendants", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportAttendant(ini, ordinal); });
}

int ExportCardClients(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetCardClientsCount failed.", GetCardClientsCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Clients", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportCardClient(ini, ordinal); });
}

// "Type" is sent; a Type of 0 (or none) gives way to "Enabled", the same field's other name.
bool ImportAttendant(CIniFile& ini, int32_t n) {
  SelectSection(ini, "Attendant%02d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CBstr name(ReadBstr(ini, "Name"));
  CBstr shortName(ReadBstr(ini, "ShortName"));
  CBstr password(ReadBstr(ini, "Password"));
  CBstr tag(ReadBstr(ini, "Tag"));
  CBstr idNumber(ReadBstr(ini, "IDNumber"));
  int16_t shiftAStart = ReadShort(ini, "ShiftAStart");
  int16_t shiftAEnd = ReadShort(ini, "ShiftAEnd");
  int16_t shiftBStart = ReadShort(ini, "ShiftBStart");
  int16_t shiftBEnd = ReadShort(ini, "ShiftBEnd");
  int16_t enabled = ReadShort(ini, "Enabled");
  int16_t type = ReadShort(ini, "Type");
  if (type == 0) type = enabled;

  int32_t result = SetAttendantPropertiesEx2(n, number, name.Get(), shortName.Get(),
                                             password.Get(), tag.Get(), idNumber.Get(),
                                             shiftAStart, shiftAEnd, shiftBStart, shiftBEnd, type);
  return CheckResult("SetAttendantPropertiesEx2 failed.", result);
}

// A card client's parent chain is imported from the top down. A chain that leads back to a
// client already under way (a client naming itself, two naming each other) or that runs
// deeper than kMaxParentChain is reported once, for the client whose import met it (the one
// the driver asked for): that is the client not imported, and nothing of its chain is written.
bool ImportClient(CIniFile& ini, int32_t n) {
  if (ClientInProgress(n)) {
    chainLoopsAt = n;
    return false;
  }
  if (clientsInProgressCount == kMaxParentChain) {
    chainTooLong = true;
    return false;
  }
  clientsInProgress[clientsInProgressCount++] = n;
  bool imported = ImportClientSection(ini, n);
  --clientsInProgressCount;
  if (clientsInProgressCount > 0) return imported;

  if (chainTooLong) {
    printf("Client %03d: parent chain longer than %d clients, not imported.\n",
           static_cast<int>(n), kMaxParentChain);
    CountFailure();
  } else if (chainLoopsAt == n) {
    printf("Client %03d: parent chain loops back to it, not imported.\n", static_cast<int>(n));
    CountFailure();
  } else if (chainLoopsAt >= 0) {
    printf("Client %03d: parent chain loops back to client %03d, not imported.\n",
           static_cast<int>(n), static_cast<int>(chainLoopsAt));
    CountFailure();
  }
  chainTooLong = false;
  chainLoopsAt = -1;
  return imported;
}
