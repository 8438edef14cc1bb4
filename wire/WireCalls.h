// The calls that travel between libVQClient.so and the server: number, name and the field
// signatures of request and response (WireFormat.h letters). Both sides check every message
// against this table; the server's fault options name calls by these names.
#pragma once

#include <cstddef>
#include <cstdint>

// The wire protocol's version, sent with the logon; the server refuses any other.
constexpr int32_t kWireProtocolVersion = 1;

enum WireCall : uint16_t {
  kCallClientLogonEx = 1,
  kCallSetClientType,
  kCallClientLogoff,
  kCallServerVersion,
  kCallGetPortsCount,
  kCallGetPortByOrdinal,
  kCallGetPortProperties,
  kCallSetPortProperties,
  kCallGetZB2GConfig,
  kCallGetDeviceDetails,
  kCallGetZigBeeCount,
  kCallGetZigBeeByOrdinal,
  kCallGetZigBeeProperties,
  kCallSetZigBeeProperties,
  kCallGetGradesCount,
  kCallGetGradeByOrdinal,
  kCallGetGradePropertiesEx,
  kCallSetGradePropertiesEx,
  kCallGetGradePrice,
  kCallSetGradePrice,
  kCallGetTanksCount,
  kCallGetTankByOrdinal,
  kCallGetTankPropertiesEx2,
  kCallSetTankPropertiesEx2,
  kCallGetPumpsCount,
  kCallGetPumpByOrdinal,
  kCallGetPumpPropertiesEx,
  kCallSetPumpPropertiesEx,
  kCallGetPumpHosesCount,
  kCallGetPumpHoseByNumber,
  kCallGetHosePropertiesEx2,
  kCallSetHosePropertiesEx2,
  kCallGetSensorsCount,
  kCallGetSensorByOrdinal,
  kCallGetSensorPropertiesEx,
  kCallSetSensorPropertiesEx,
  kCallGetProductsCount,
  kCallGetProductByOrdinal,
  kCallGetProductProperties,
  kCallSetProductProperties,
  kCallGetAttendantsCount,
  kCallGetAttendantByOrdinal,
  kCallGetAttendantPropertiesEx2,
  kCallSetAttendantPropertiesEx2,
  kCallGetCardClientsCount,
  kCallGetCardClientByOrdinal,
  kCallGetCardClientPropertiesEx4,
  kCallSetCardClientPropertiesEx4,
  kCallEnd
};

struct WireCallInfo {
  uint16_t call;
  const char* name;
  const char* request;   // signature of the request's fields
  const char* response;  // signature of a successful response's fields
};

namespace wire_detail {
// The table, call kCall... at index kCall... - 1 (WireCalls.cpp).
extern const WireCallInfo kCalls[kCallEnd - 1];
}  // namespace wire_detail

// The entry of a call number, or null for a number that is no call. Inline: every request and
// every answer is checked against its entry.
inline const WireCallInfo* WireFindCall(uint16_t call) {
  if (call < 1 || call >= kCallEnd) return nullptr;
  return &wire_detail::kCalls[call - 1];
}
// The entry of a call name (letter case ignored), or null.
const WireCallInfo* WireFindCallByName(const char* name);
// The whole table, kCallEnd - 1 entries in call-number order.
const WireCallInfo* WireCallTable(size_t* count);

// The text of a result code (VQClient.h), without a final period; writes at most size bytes
// including the terminator into text.
void WireResultText(int32_t code, char* text, size_t size);
