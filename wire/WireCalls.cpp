/*
 * Answers two questions from constant tables: which fields a call's request and response carry,
 * and what a result code says in words. A call number indexes the call table directly, through the
 * inline lookup in the header, while a call name is found by walking the same rows. Result codes
 * are searched one by one, and a code without a row still gets a text. Nothing here changes at run
 * time, so a returned entry can be kept without copying it.
 */
#include "WireCalls.h"

#include <cctype>
#include <cstdio>

#include "VQClient.h"

namespace {

// The loop stops at the first difference or at the end of the shorter name, so the last comparison
// is true only when both names ended together: "Get" against "GetPortsCount" stops at 0 against
// 'P' and gives false.
bool SameNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// Pump fields: number, name, physical number .. pump type (9 x 16-bit), port, attendant,
// four 16-bit modes, slot, mux slot, price control, has preset.
#define PUMP_FIELDS "is" "hhhhhhhhh" "ii" "hhhh" "ii" "hh"
// Macros, because adjacent string literals join: "i" TANK_FIELDS is one leading 'i' plus these 20
// letters, 21 fields. The Get response and the Set request thus change together.
#define TANK_FIELDS "isih" "dd" "dddddddd" "ihiihi"
#define HOSE_FIELDS "iiii" "dddd" "h" "dd" "h"
#define CLIENT_FIELDS "isshhsssshhhdhdisdi"

}  // namespace

namespace wire_detail {

// The rows must follow the enum's order, since WireFindCall takes row call - 1 without comparing
// the number: kCallGetPortProperties is 7 and must be row 6.
const WireCallInfo kCalls[] = {
    {kCallClientLogonEx, "ClientLogonEx", "iiiiiiii", ""},
    {kCallSetClientType, "SetClientType", "i", ""},
    {kCallClientLogoff, "ClientLogoff", "", ""},
    {kCallServerVersion, "ServerVersion", "", "s"},
    {kCallGetPortsCount, "GetPortsCount", "", "i"},
    {kCallGetPortByOrdinal, "GetPortByOrdinal", "i", "i"},
    {kCallGetPortProperties, "GetPortProperties", "i", "isihs"},
    {kCallSetPortProperties, "SetPortProperties", "iishhs", ""},
    {kCallGetZB2GConfig, "GetZB2GConfig", "i", "qiqq"},
    {kCallGetDeviceDetails, "GetDeviceDetails", "ii", "sss"},
    {kCallGetZigBeeCount, "GetZigBeeCount", "", "i"},
    {kCallGetZigBeeByOrdinal, "GetZigBeeByOrdinal", "i", "i"},
    {kCallGetZigBeeProperties, "GetZigBeeProperties", "i", "ishssi"},
    {kCallSetZigBeeProperties, "SetZigBeeProperties", "iishssi", ""},
    {kCallGetGradesCount, "GetGradesCount", "", "i"},
    {kCallGetGradeByOrdinal, "GetGradeByOrdinal", "i", "i"},
    {kCallGetGradePropertiesEx, "GetGradePropertiesEx", "i", "isssh"},
    {kCallSetGradePropertiesEx, "SetGradePropertiesEx", "iisssh", ""},
    {kCallGetGradePrice, "GetGradePrice", "ih", "d"},
    {kCallSetGradePrice, "SetGradePrice", "ihd", ""},
    {kCallGetTanksCount, "GetTanksCount", "", "i"},
    {kCallGetTankByOrdinal, "GetTankByOrdinal", "i", "i"},
    {kCallGetTankPropertiesEx2, "GetTankPropertiesEx2", "i", TANK_FIELDS},
    {kCallSetTankPropertiesEx2, "SetTankPropertiesEx2", "i" TANK_FIELDS, ""},
    {kCallGetPumpsCount, "GetPumpsCount", "", "i"},
    {kCallGetPumpByOrdinal, "GetPumpByOrdinal", "i", "i"},
    {kCallGetPumpPropertiesEx, "GetPumpPropertiesEx", "i", PUMP_FIELDS},
    {kCallSetPumpPropertiesEx, "SetPumpPropertiesEx", "i" PUMP_FIELDS, ""},
    {kCallGetPumpHosesCount, "GetPumpHosesCount", "i", "i"},
    {kCallGetPumpHoseByNumber, "GetPumpHoseByNumber", "ii", "i"},
    {kCallGetHosePropertiesEx2, "GetHosePropertiesEx2", "i", HOSE_FIELDS},
    {kCallSetHosePropertiesEx2, "SetHosePropertiesEx2", "i" HOSE_FIELDS, ""},
    {kCallGetSensorsCount, "GetSensorsCount", "", "i"},
    {kCallGetSensorByOrdinal, "GetSensorByOrdinal", "i", "i"},
    {kCallGetSensorPropertiesEx, "GetSensorPropertiesEx", "i", "isihhhii"},
    {kCallSetSensorPropertiesEx, "SetSensorPropertiesEx", "iisihhhii", ""},
    {kCallGetProductsCount, "GetProductsCount", "iiiiii", "i"},
    {kCallGetProductByOrdinal, "GetProductByOrdinal", "iiiiiii", "i"},
    {kCallGetProductProperties, "GetProductProperties", "i", "isshssddi"},
    {kCallSetProductProperties, "SetProductProperties", "iisshssddi", ""},
    {kCallGetAttendantsCount, "GetAttendantsCount", "", "i"},
    {kCallGetAttendantByOrdinal, "GetAttendantByOrdinal", "i", "i"},
    {kCallGetAttendantPropertiesEx2, "GetAttendantPropertiesEx2", "i", "isssss" "hhhhh"},
    {kCallSetAttendantPropertiesEx2, "SetAttendantPropertiesEx2", "iisssss" "hhhhh", ""},
    {kCallGetCardClientsCount, "GetCardClientsCount", "", "i"},
    {kCallGetCardClientByOrdinal, "GetCardClientByOrdinal", "i", "i"},
    {kCallGetCardClientPropertiesEx4, "GetCardClientPropertiesEx4", "i", CLIENT_FIELDS},
    {kCallSetCardClientPropertiesEx4, "SetCardClientPropertiesEx4", "i" CLIENT_FIELDS, ""},
};

// Calls are numbered from 1 and kCallEnd is 49, one past the last, which makes 48 rows. Only the
// count is checked here; two swapped rows would still compile.
static_assert(sizeof kCalls / sizeof kCalls[0] == kCallEnd - 1, "one entry per call");

}  // namespace wire_detail

namespace {

using wire_detail::kCalls;

struct ResultEntry {
  int32_t code;
  const char* text;
};

const ResultEntry kResults[] = {
    {VQ_OK, "Success"},
    {VQ_E_FAILED, "Call failed by the server"},
    {VQ_E_UNKNOWN_RECORD, "Unknown record"},
    {VQ_E_BAD_ARGUMENT, "Bad argument"},
    {VQ_E_UNKNOWN_CALL, "Call not supported by the server"},
    {VQ_E_SAVE_FAILED, "Server could not save its state"},
    {VQ_E_NOT_LOGGED_ON, "Not logged on"},
    {VQ_E_CONNECTION_REFUSED, "Connection refused by the server"},
    {VQ_E_TIMEOUT, "No answer from the server within the call time-out"},
    {VQ_E_CONNECTION_LOST, "Connection to the server lost"},
    {VQ_E_MALFORMED, "Malformed response from the server"},
    {VQ_E_OUT_OF_MEMORY, "Out of memory"},
    {VQ_E_HOST_NOT_FOUND, "Server name not found"},
    {VQ_E_NETWORK, "Network error"},
};

}  // namespace

// The result points into the static table, so the caller must not free it.
const WireCallInfo* WireFindCallByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const WireCallInfo& c : kCalls) {
    if (SameNoCase(c.name, name)) return &c;
  }
  return nullptr;
}

// count is written unconditionally and must not be null.
const WireCallInfo* WireCallTable(size_t* count) {
  *count = sizeof kCalls / sizeof kCalls[0];
  return kCalls;
}

void WireResultText(int32_t code, char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  for (const ResultEntry& e : kResults) {
    if (e.code == code) {
      // snprintf cuts a text that is too long and still terminates it.
      std::snprintf(text, size, "%s", e.text);
      return;
    }
  }
  // A code without a row keeps its number in the text, so it can still be told apart.
  std::snprintf(text, size, "Call failed by the server (code %d)", static_cast<int>(code));
}
