// The exported calls: each checks its arguments, hands its fields to the session and, on
// success, fills its outputs. Outputs are filled only once every one of them can be: text
// outputs are made first, so a failure leaves every output as the caller preset it.
#include "VQClient.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CSession.h"
#include "WireCalls.h"
#include "WireFormat.h"

namespace {

const WCHAR kDllVersion[] = TEXT("VQClient 1.0");

// The one lock that makes the exported calls usable from several threads. It is held for a whole
// exchange with the server, so a second caller waits until the first has its answer or its
// time-out.
std::mutex& SessionLock() {
  static std::mutex lock;
  return lock;
}

// The process's only session, built at first use. CSession does no locking itself, so touch it
// only while holding SessionLock.
CSession& Session() {
  static CSession session;
  return session;
}

// An input field, made from a value of its exact width; a text is borrowed from the caller.
WireArg In(int32_t v) { return {'i', v, 0.0, nullptr, 0}; }
// The overload chosen by the argument's type sets the wire letter, and CSession compares the
// letters with the call's request signature. Passing an int32_t where the signature has 'h'
// therefore ends in VQ_E_BAD_ARGUMENT before anything is sent.
WireArg In(int16_t v) { return {'h', v, 0.0, nullptr, 0}; }
[[maybe_unused]] WireArg In(uint64_t v) { return {'q', static_cast<int64_t>(v), 0.0, nullptr, 0}; }
WireArg In(double v) { return {'d', 0, v, nullptr, 0}; }
// The length comes from the BSTR's own count, not from a search for a terminator, so zeros inside
// the text are kept. A null BSTR gives a null pointer with length 0, while an empty one keeps its
// non-null pointer.
WireArg In(BSTR s) {
  return {'s', 0, 0.0, reinterpret_cast<const char16_t*>(s), s != nullptr ? SysStringLen(s) : 0};
}

// A call's input fields, in request order, made where the session reads them.
template <typename... A>
std::array<WireArg, sizeof...(A)> Args(A... values) {
  // A call with too many parameters stops the build here instead of failing at run time.
  static_assert(sizeof...(A) <= kWireMaxFields, "one frame's fields at most");
  // Each value picks its In overload by type, and the braces keep the order of the parameters.
  // With no values the array is empty, which the session accepts only for a call whose request
  // signature is empty.
  return {In(values)...};
}

// The wire letter of an output's type (0 for a type that no field has).
template <typename T>
constexpr char kOutType = '\0';
// These letters must agree with those of the In overloads. An output type without a specialisation
// keeps '\0' and is stopped by the static_assert in DeliverAt.
template <>
constexpr char kOutType<int32_t> = 'i';
template <>
constexpr char kOutType<int16_t> = 'h';
template <>
constexpr char kOutType<uint64_t> = 'q';
template <>
constexpr char kOutType<double> = 'd';
template <>
constexpr char kOutType<BSTR> = 's';

BSTR MakeBstr(const std::u16string& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// A BSTR of a text field's units, or null when there is no memory.
BSTR MakeBstr(const WireField& field) {
  // A null source allocates room for the units and a terminator without filling it; WireCopyUnits
  // then writes the units. The copy is needed because the field lies in the session's receive
  // buffer, which later calls reuse.
  BSTR made = SysAllocStringLen(nullptr, field.length);
  if (made != nullptr) WireCopyUnits(field, reinterpret_cast<char16_t*>(made));
  return made;
}

// Makes the BSTR of a text output (left null for a null text); other outputs make nothing.
template <typename T>
bool MakeText(const WireField&, BSTR&) {
  // Numbers need no memory, so they report success and let the chain in DeliverAt go on to the
  // next field.
  return true;
}
template <>
bool MakeText<BSTR>(const WireField& f, BSTR& text) {
  // A null text is a success: the caller gets a null BSTR, which stays distinct from an allocated
  // empty one. False therefore means only that memory ran out.
  if (f.isNull) return true;
  text = MakeBstr(f);
  return text != nullptr;
}

// Stores a decoded field in its output; a text output takes the BSTR made for it.
void Put(const WireField& f, BSTR, int32_t* to) { *to = static_cast<int32_t>(f.integer); }
void Put(const WireField& f, BSTR, int16_t* to) { *to = static_cast<int16_t>(f.integer); }
// The same 64 bits read as unsigned: an integer of -1 becomes 18446744073709551615.
void Put(const WireField& f, BSTR, uint64_t* to) { *to = static_cast<uint64_t>(f.integer); }
void Put(const WireField& f, BSTR, double* to) { *to = f.real; }
// Ownership passes to the caller, who frees the text with SysFreeString. The old value of *to is
// overwritten without being freed, so it must not be a BSTR the caller still needs to release.
void Put(const WireField&, BSTR text, BSTR* to) { *to = text; }

// Writes the decoded fields to the outputs, or nothing at all. The outputs' types are known
// here, so each field goes straight to its output; the texts are made first, since any of
// them may fail for want of memory.
template <typename... T, size_t... I>
int32_t DeliverAt(const WireView& answer, std::index_sequence<I...>, T*... outputs) {
  constexpr size_t kCount = sizeof...(T);
  static_assert(((kOutType<T> != '\0') && ...), "every output has a wire type");
  // The count is tested first, so no field beyond the decoded ones is looked at. After that every
  // letter must match its output: GetZB2GConfig wants q, i, q, q, and an answer of q, i, q, i is
  // refused with all outputs untouched. The connection stays open in this case, since the frame
  // itself was read whole.
  if (answer.count != kCount || !((answer.fields[I].type == kOutType<T>) && ...)) {
    return VQ_E_MALFORMED;
  }
  BSTR texts[kCount] = {};  // null for a null text and for a number
  // The chain stops at the first text that cannot be made, leaving the later entries null.
  if (!(MakeText<T>(answer.fields[I], texts[I]) && ...)) {
    // SysFreeString ignores null, so the whole array can go through it. In GetPortProperties, for
    // example, if serialNo (entry 4) fails, name (entry 1) is released here and the number entries
    // are null.
    for (BSTR made : texts) SysFreeString(made);
    return VQ_E_OUT_OF_MEMORY;
  }
  (Put(answer.fields[I], texts[I], outputs), ...);
  // Nothing after the texts can fail, which is what makes the delivery all or nothing.
  return VQ_OK;
}

template <typename... T>
int32_t Deliver(const WireView& answer, T*... outputs) {
  // Calls without outputs, such as the Set calls, are handled apart because the texts array in
  // DeliverAt cannot have length zero. Their answer must carry no fields at all.
  if constexpr (sizeof...(T) == 0) {
    return answer.count == 0 ? VQ_OK : VQ_E_MALFORMED;
  } else {
    return DeliverAt(answer, std::index_sequence_for<T...>{}, outputs...);
  }
}

// One call to the server: inputs in request order, outputs in response order.
template <size_t N, typename... T>
int32_t Invoke(uint16_t call, const std::array<WireArg, N>& inputs, T*... outputs) {
  // Every output is required: one null pointer refuses the call before the lock is taken or
  // anything is sent. With no outputs the fold is false and the call goes on.
  if (((outputs == nullptr) || ...)) return VQ_E_BAD_ARGUMENT;
  // Held until Deliver has returned, not just for the exchange: answer points at the session's own
  // view, which the next call would overwrite.
  std::lock_guard<std::mutex> guard(SessionLock());
  const WireView* answer = nullptr;
  int32_t r = Session().Call(call, inputs.data(), N, &answer);
  // Covers failures of the connection and results the server sent back. answer is still null then,
  // and the outputs keep what the caller put in them.
  if (r != VQ_OK) return r;
  return Deliver(*answer, outputs...);
}

}  // namespace

// ---- Session -----------------------------------------------------------------------------

int32_t ClientLogonEx(int32_t clientId, int32_t interfaceLevel, BSTR server, int32_t callPort,
                      int32_t eventsPort, int32_t callTimeoutMs, int32_t eventsMask,
                      int32_t options, int32_t eventQueueSize) {
  // The call port must fit in 16 bits, and the time-out must be positive because it bounds the
  // connect and every later call. The other numbers, eventsPort among them, are sent on unchecked.
  if (server == nullptr || callPort < 1 || callPort > 65535 || callTimeoutMs <= 0) {
    return VQ_E_BAD_ARGUMENT;
  }
  UINT length = SysStringLen(server);
  if (length == 0 || length > 255) return VQ_E_BAD_ARGUMENT;
  std::string host;
  // Only 0x21 to 0x7E pass, so the cast to char loses nothing, and a leading or trailing blank is
  // refused as well. A zero inside the BSTR would otherwise cut the name short once Logon reads it
  // as a C string.
  for (UINT i = 0; i < length; ++i) {
    WCHAR c = server[i];
    // Host names and dotted addresses are plain ASCII; anything else names no host.
    if (c == 0 || c > 0x7E || c <= 0x20) return VQ_E_HOST_NOT_FOUND;
    host.push_back(static_cast<char>(c));
  }
  // The protocol version goes first, then the caller's values in the order of the logon's request
  // signature. The server name and callPort are not among the fields: they only say where to
  // connect.
  const auto args = Args(kWireProtocolVersion, clientId, interfaceLevel, eventsPort,
                         callTimeoutMs, eventsMask, options, eventQueueSize);
  std::lock_guard<std::mutex> guard(SessionLock());
  // Logon ends a session that is still open before it resolves the new host, so a failed logon
  // leaves no session, not the old one. The cast of the port is exact after the range check above.
  return Session().Logon(host.c_str(), static_cast<uint16_t>(callPort), callTimeoutMs,
                         args.data(), args.size());
}

int32_t SetClientType(int32_t clientType) {
  return Invoke(kCallSetClientType, Args(clientType));
}

int32_t ClientLogoff() {
  std::lock_guard<std::mutex> guard(SessionLock());
  // Goes to the session directly because Invoke only exchanges frames, while Logoff also closes
  // the connection whatever the server answers. An error here still means that the session is
  // gone; a new logon is needed before the next call.
  return Session().Logoff();
}

int32_t DllVersion(BSTR* version) {
  // Answered from this library alone: no lock, no session and no logon are needed.
  if (version == nullptr) return VQ_E_BAD_ARGUMENT;
  // The array's length less its terminator: "VQClient 1.0" has 12 characters in an array of 13, so
  // 12 are copied and SysAllocStringLen adds its own terminator.
  BSTR text = SysAllocStringLen(kDllVersion, sizeof kDllVersion / sizeof kDllVersion[0] - 1);
  if (text == nullptr) return VQ_E_OUT_OF_MEMORY;
  *version = text;
  return VQ_OK;
}

// Unlike DllVersion this asks the server, so it returns VQ_E_NOT_LOGGED_ON without a session.
int32_t ServerVersion(BSTR* version) { return Invoke(kCallServerVersion, Args(), version); }

int32_t ResultString(int32_t code, BSTR* text) {
  // Made locally like DllVersion, so a code can be put into words even when the logon itself has
  // failed.
  if (text == nullptr) return VQ_E_BAD_ARGUMENT;
  char narrow[96];
  WireResultText(code, narrow, sizeof narrow);
  std::u16string wide;
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (const char* p = narrow; *p != 0; ++p) wide.push_back(static_cast<unsigned char>(*p));
  BSTR made = MakeBstr(wide);
  if (made == nullptr) return VQ_E_OUT_OF_MEMORY;
  *text = made;
  return VQ_OK;
}

// ---- Ports -------------------------------------------------------------------------------

int32_t GetPortsCount(int32_t* count) { return Invoke(kCallGetPortsCount, Args(), count); }

// The ordinal goes out as given, with no range check here. The count and each look-up by ordinal
// are separate exchanges with the lock released between them, so another thread's call may come in
// the middle of a listing.
int32_t GetPortByOrdinal(int32_t ordinal, int32_t* portId) {
  return Invoke(kCallGetPortByOrdinal, Args(ordinal), portId);
}

int32_t GetPortProperties(int32_t portId, int32_t* number, BSTR* name, int32_t* protocolId,
                          int16_t* deviceType, BSTR* serialNo) {
  // The outputs must stand in the order of the response fields, since each is matched with the
  // field at its own position.
  return Invoke(kCallGetPortProperties, Args(portId),
                number, name, protocolId, deviceType, serialNo);
}

int32_t SetPortProperties(int32_t portId, int32_t number, BSTR name, int16_t protocolId,
                          int16_t deviceType, BSTR serialNo) {
  // protocolId is an int16_t here and travels as 'h', although GetPortProperties delivers it as an
  // int32_t from an 'i' field. Making the two alike would break the match with one of the
  // signatures.
  return Invoke(kCallSetPortProperties,
                Args(portId, number, name, protocolId, deviceType, serialNo));
}

int32_t GetZB2GConfig(int32_t portId, uint64_t* panId, int32_t* channels, uint64_t* keyA,
                      uint64_t* keyB) {
  return Invoke(kCallGetZB2GConfig, Args(portId), panId, channels, keyA, keyB);
}

int32_t GetDeviceDetails(int32_t portId, int32_t zigBeeId, BSTR* hardwareVersion,
                         BSTR* bootVersion, BSTR* firmwareVersion) {
  // Both inputs are 'i' fields, so swapping them would pass every type check; only the order
  // written here keeps them apart.
  return Invoke(kCallGetDeviceDetails, Args(portId, zigBeeId),
                hardwareVersion, bootVersion, firmwareVersion);
}

// ---- ZigBee devices ----------------------------------------------------------------------

int32_t GetZigBeeCount(int32_t* count) { return Invoke(kCallGetZigBeeCount, Args(), count); }

int32_t GetZigBeeByOrdinal(int32_t ordinal, int32_t* zigBeeId) {
  return Invoke(kCallGetZigBeeByOrdinal, Args(ordinal), zigBeeId);
}

int32_t GetZigBeeProperties(int32_t zigBeeId, int32_t* number, BSTR* name, int16_t* deviceType,
                            BSTR* serialNumber, BSTR* nodeIdentifier, int32_t* portId) {
  return Invoke(kCallGetZigBeeProperties, Args(zigBeeId),
                number, name, deviceType, serialNumber, nodeIdentifier, portId);
}

int32_t SetZigBeeProperties(int32_t zigBeeId, int32_t number, BSTR name, int16_t deviceType,
                            BSTR serialNumber, BSTR nodeIdentifier, int32_t portId) {
  // The id comes first, then the properties in the order in which GetZigBeeProperties delivers
  // them. A text given as null is sent as a null text, not left out, so the number of fields stays
  // the same.
  return Invoke(kCallSetZigBeeProperties,
                Args(zigBeeId, number, name, deviceType, serialNumber, nodeIdentifier, portId));
}

// ---- Grades ------------------------------------------------------------------------------

int32_t GetGradesCount(int32_t* count) { return Invoke(kCallGetGradesCount, Args(), count); }

int32_t GetGradeByOrdinal(int32_t ordinal, int32_t* gradeId) {
  return Invoke(kCallGetGradeByOrdinal, Args(ordinal), gradeId);
}

int32_t GetGradePropertiesEx(int32_t gradeId, int32_t* number, BSTR* name, BSTR* shortName,
                             BSTR* code, int16_t* gradeType) {
  // All three texts are made before the number is stored, so running out of memory on code leaves
  // number and name untouched too.
  return Invoke(kCallGetGradePropertiesEx, Args(gradeId), number, name, shortName, code, gradeType);
}

int32_t SetGradePropertiesEx(int32_t gradeId, int32_t number, BSTR name, BSTR shortName,
                             BSTR code, int16_t gradeType) {
  // Travels as i, i, s, s, s, h. The three texts share a letter, so neither the compiler nor the
  // signature check notices if two of them change places.
  return Invoke(kCallSetGradePropertiesEx, Args(gradeId, number, name, shortName, code, gradeType));
}

int32_t GetGradePrice(int32_t gradeId, int16_t level, double* price) {
  // level is an int16_t and travels as 'h'. The parameter's type does the narrowing, so a plain
  // int variable must not be passed to Args in its place.
  return Invoke(kCallGetGradePrice, Args(gradeId, level), price);
}

int32_t SetGradePrice(int32_t gradeId, int16_t level, double price) {
  return Invoke(kCallSetGradePrice, Args(gradeId, level, price));
}

// ---- Tanks -------------------------------------------------------------------------------

int32_t GetTanksCount(int32_t* count) { return Invoke(kCallGetTanksCount, Args(), count); }

int32_t GetTankByOrdinal(int32_t ordinal, int32_t* tankId) {
  return Invoke(kCallGetTankByOrdinal, Args(ordinal), tankId);
}

int32_t GetTankPropertiesEx2(int32_t tankId, int32_t* number, BSTR* name, int32_t* grade,
                             int16_t* type, double* capacity, double* diameter, double* real1,
                             double* real2, double* real3, double* real4, double* real5,
                             double* real6, double* real7, double* real8, int32_t* tankGauge,
                             int16_t* probe, int32_t* gaugeAlarmsMask, int32_t* slotZigBeeId,
                             int16_t* probeType, int32_t* probeSerialNo) {
  // The ten doubles from capacity to real8 stand side by side with the same letter. The check in
  // DeliverAt cannot tell them apart, so a slip in their order would deliver wrong values with
  // VQ_OK.
  return Invoke(kCallGetTankPropertiesEx2, Args(tankId),
                number, name, grade, type, capacity, diameter, real1, real2, real3, real4,
                real5, real6, real7, real8, tankGauge, probe, gaugeAlarmsMask, slotZigBeeId,
                probeType, probeSerialNo);
}

int32_t SetTankPropertiesEx2(int32_t tankId, int32_t number, BSTR name, int32_t grade,
                             int16_t type, double capacity, double diameter, double real1,
                             double real2, double real3, double real4, double real5,
                             double real6, double real7, double real8, int32_t tankGauge,
                             int16_t probe, int32_t gaugeAlarmsMask, int32_t slotZigBeeId,
                             int16_t probeType, int32_t probeSerialNo) {
  // Twenty-one fields: the id and the same twenty properties that GetTankPropertiesEx2 delivers,
  // in the same order. A field added to one list needs its place in the other and in both wire
  // signatures.
  return Invoke(kCallSetTankPropertiesEx2,
                Args(tankId, number, name, grade, type, capacity, diameter, real1, real2, real3,
                     real4, real5, real6, real7, real8, tankGauge, probe, gaugeAlarmsMask,
                     slotZigBeeId, probeType, probeSerialNo));
}

// ---- Pumps -------------------------------------------------------------------------------

int32_t GetPumpsCount(int32_t* count) { return Invoke(kCallGetPumpsCount, Args(), count); }

int32_t GetPumpByOrdinal(int32_t ordinal, int32_t* pumpId) {
  return Invoke(kCallGetPumpByOrdinal, Args(ordinal), pumpId);
}

int32_t GetPumpPropertiesEx(int32_t pumpId, int32_t* number, BSTR* name,
                            int16_t* physicalNumber, int16_t* side, int16_t* address,
                            int16_t* priceLevel1, int16_t* priceLevel2, int16_t* priceDspFormat,
                            int16_t* volumeDspFormat, int16_t* valueDspFormat,
                            int16_t* pumpType, int32_t* portId, int32_t* attendantId,
                            int16_t* authMode, int16_t* stackMode, int16_t* prepayAllowed,
                            int16_t* preauthAllowed, int32_t* slot, int32_t* muxSlotZigBeeId,
                            int16_t* priceControl, int16_t* hasPreset) {
  // Nine int16_t outputs follow each other from physicalNumber to pumpType, all with the letter
  // 'h', so only their order here ties each to its field.
  return Invoke(kCallGetPumpPropertiesEx, Args(pumpId),
                number, name, physicalNumber, side, address, priceLevel1, priceLevel2,
                priceDspFormat, volumeDspFormat, valueDspFormat, pumpType, portId,
                attendantId, authMode, stackMode, prepayAllowed, preauthAllowed, slot,
                muxSlotZigBeeId, priceControl, hasPreset);
}

int32_t SetPumpPropertiesEx(int32_t pumpId, int32_t number, BSTR name, int16_t physicalNumber,
                            int16_t side, int16_t address, int16_t priceLevel1,
                            int16_t priceLevel2, int16_t priceDspFormat,
                            int16_t volumeDspFormat, int16_t valueDspFormat, int16_t pumpType,
                            int32_t portId, int32_t attendantId, int16_t authMode,
                            int16_t stackMode, int16_t prepayAllowed, int16_t preauthAllowed,
                            int32_t slot, int32_t muxSlotZigBeeId, int16_t priceControl,
                            int16_t hasPreset) {
  // With 22 fields this is the longest request in the file: kWireMaxFields cannot go below 22
  // without stopping the build in Args.
  return Invoke(kCallSetPumpPropertiesEx,
                Args(pumpId, number, name, physicalNumber, side, address, priceLevel1, priceLevel2,
                     priceDspFormat, volumeDspFormat, valueDspFormat, pumpType, portId,
                     attendantId, authMode, stackMode, prepayAllowed, preauthAllowed, slot,
                     muxSlotZigBeeId, priceControl, hasPreset));
}

// ---- Hoses -------------------------------------------------------------------------------

int32_t GetPumpHosesCount(int32_t pumpId, int32_t* count) {
  return Invoke(kCallGetPumpHosesCount, Args(pumpId), count);
}

int32_t GetPumpHoseByNumber(int32_t pumpId, int32_t number, int32_t* hoseId) {
  // Looks a hose up by its number on a pump, not by ordinal. The pump goes first; both are 'i'
  // fields, so a swap would not be noticed by the signature check.
  return Invoke(kCallGetPumpHoseByNumber, Args(pumpId, number), hoseId);
}

int32_t GetHosePropertiesEx2(int32_t hoseId, int32_t* number, int32_t* pumpId, int32_t* tankId,
                             int32_t* physicalNumber, double* real1, double* real2,
                             double* real3, double* real4, int16_t* reader, double* price1,
                             double* price2, int16_t* enabled) {
  // The answer must read i, i, i, i, d, d, d, d, h, d, d, h. The 'h' of reader parts the four
  // reals from the two prices, so a missing or extra real is refused as malformed.
  return Invoke(kCallGetHosePropertiesEx2, Args(hoseId),
                number, pumpId, tankId, physicalNumber, real1, real2, real3, real4, reader,
                price1, price2, enabled);
}

int32_t SetHosePropertiesEx2(int32_t hoseId, int32_t number, int32_t pumpId, int32_t tankId,
                             int32_t physicalNumber, double real1, double real2, double real3,
                             double real4, int16_t reader, double price1, double price2,
                             int16_t enabled) {
  // The thirteen fields are hoseId and the twelve properties of GetHosePropertiesEx2 in the same
  // order. pumpId and tankId are neighbours of one type and must not be swapped.
  return Invoke(kCallSetHosePropertiesEx2,
                Args(hoseId, number, pumpId, tankId, physicalNumber, real1, real2, real3, real4,
                     reader, price1, price2, enabled));
}

// ---- Sensors -----------------------------------------------------------------------------

int32_t GetSensorsCount(int32_t* count) { return Invoke(kCallGetSensorsCount, Args(), count); }

int32_t GetSensorByOrdinal(int32_t ordinal, int32_t* sensorId) {
  return Invoke(kCallGetSensorByOrdinal, Args(ordinal), sensorId);
}

int32_t GetSensorPropertiesEx(int32_t sensorId, int32_t* number, BSTR* name, int32_t* portId,
                              int16_t* type, int16_t* address, int16_t* sensorNo,
                              int32_t* slotZigBeeId, int32_t* sensorSerialNo) {
  // portId, an int32_t, stands between name and the three int16_t outputs; the order follows the
  // response, not the one used for pumps or ZigBee devices.
  return Invoke(kCallGetSensorPropertiesEx, Args(sensorId),
                number, name, portId, type, address, sensorNo, slotZigBeeId, sensorSerialNo);
}

int32_t SetSensorPropertiesEx(int32_t sensorId, int32_t number, BSTR name, int32_t portId,
                              int16_t type, int16_t address, int16_t sensorNo,
                              int32_t slotZigBeeId, int32_t sensorSerialNo) {
  // Sends every property each time, so a caller who wants to change one passes the others as
  // GetSensorPropertiesEx gave them.
  return Invoke(kCallSetSensorPropertiesEx,
                Args(sensorId, number, name, portId, type, address, sensorNo, slotZigBeeId,
                     sensorSerialNo));
}

// ---- Products ----------------------------------------------------------------------------

int32_t GetProductsCount(int32_t* count, int32_t groupFilter, int32_t reserved1,
                         int32_t reserved2, int32_t reserved3, int32_t reserved4,
                         int32_t enabledFilter) {
  // count comes first in the parameters but is the output; the six inputs after it form the
  // request. The reserved values are sent as given, since the signature counts them as fields.
  return Invoke(kCallGetProductsCount,
                Args(groupFilter, reserved1, reserved2, reserved3, reserved4, enabledFilter),
                count);
}

int32_t GetProductByOrdinal(int32_t ordinal, int32_t* productId, int32_t groupFilter,
                            int32_t reserved1, int32_t reserved2, int32_t reserved3,
                            int32_t reserved4, int32_t enabledFilter) {
  // productId is the output although it stands second among the parameters. The request is the
  // ordinal followed by the same six fields that GetProductsCount sends.
  return Invoke(kCallGetProductByOrdinal,
                Args(ordinal, groupFilter, reserved1, reserved2, reserved3, reserved4,
                     enabledFilter),
                productId);
}

int32_t GetProductProperties(int32_t productId, int32_t* number, BSTR* name, BSTR* tag,
                             int16_t* enabled, BSTR* shortName, BSTR* barcode, double* price1,
                             double* price2, int32_t* productGroup) {
  // Four of the nine outputs are texts (name, tag, shortName, barcode), and each one that is not
  // null becomes a BSTR the caller must free.
  return Invoke(kCallGetProductProperties, Args(productId),
                number, name, tag, enabled, shortName, barcode, price1, price2, productGroup);
}

int32_t SetProductProperties(int32_t productId, int32_t number, BSTR name, BSTR tag,
                             int16_t enabled, BSTR shortName, BSTR barcode, double price1,
                             double price2, int32_t productGroup) {
  // Ten fields, with enabled ('h') between the two pairs of texts. A text moved across it is
  // caught by the signature check; two swapped within a pair are not.
  return Invoke(kCallSetProductProperties,
                Args(productId, number, name, tag, enabled, shortName, barcode, price1, price2,
                     productGroup));
}

// ---- Attendants --------------------------------------------------------------------------

int32_t GetAttendantsCount(int32_t* count) {
  return Invoke(kCallGetAttendantsCount, Args(), count);
}

int32_t GetAttendantByOrdinal(int32_t ordinal, int32_t* attendantId) {
  return Invoke(kCallGetAttendantByOrdinal, Args(ordinal), attendantId);
}

int32_t GetAttendantPropertiesEx2(int32_t attendantId, int32_t* number, BSTR* name,
                                  BSTR* shortName, BSTR* password, BSTR* tag, BSTR* idNumber,
                                  int16_t* shiftAStart, int16_t* shiftAEnd,
                                  int16_t* shiftBStart, int16_t* shiftBEnd, int16_t* type) {
  // Five texts in a row come after the number. If idNumber, the last, cannot be made, the four
  // before it are released and the caller receives none of them.
  return Invoke(kCallGetAttendantPropertiesEx2, Args(attendantId),
                number, name, shortName, password, tag, idNumber, shiftAStart, shiftAEnd,
                shiftBStart, shiftBEnd, type);
}

int32_t SetAttendantPropertiesEx2(int32_t attendantId, int32_t number, BSTR name,
                                  BSTR shortName, BSTR password, BSTR tag, BSTR idNumber,
                                  int16_t shiftAStart, int16_t shiftAEnd, int16_t shiftBStart,
                                  int16_t shiftBEnd, int16_t type) {
  // The shift limits are sent as plain int16_t values with no check here that a start comes before
  // its end.
  return Invoke(kCallSetAttendantPropertiesEx2,
                Args(attendantId, number, name, shortName, password, tag, idNumber, shiftAStart,
                     shiftAEnd, shiftBStart, shiftBEnd, type));
}

// ---- Card clients ------------------------------------------------------------------------

int32_t GetCardClientsCount(int32_t* count) {
  return Invoke(kCallGetCardClientsCount, Args(), count);
}

int32_t GetCardClientByOrdinal(int32_t ordinal, int32_t* clientId) {
  return Invoke(kCallGetCardClientByOrdinal, Args(ordinal), clientId);
}

int32_t GetCardClientPropertiesEx4(int32_t clientId, int32_t* number, BSTR* name, BSTR* tag,
                                   int16_t* enabled, int16_t* priceLevel, BSTR* plate,
                                   BSTR* idNumber, BSTR* shortName, BSTR* password,
                                   int16_t* gradeType, int16_t* cardType, int16_t* limitType,
                                   double* limitValue, int16_t* entryType,
                                   double* expirationDate, int32_t* parentId,
                                   BSTR* odoSerialNo, double* odometer, int32_t* factor) {
  // The order of the texts differs from the attendants': tag follows name, and shortName and
  // password come after idNumber. expirationDate is handed over as the raw double of the field,
  // with no conversion to a date.
  return Invoke(kCallGetCardClientPropertiesEx4, Args(clientId),
                number, name, tag, enabled, priceLevel, plate, idNumber, shortName, password,
                gradeType, cardType, limitType, limitValue, entryType, expirationDate,
                parentId, odoSerialNo, odometer, factor);
}

int32_t SetCardClientPropertiesEx4(int32_t clientId, int32_t number, BSTR name, BSTR tag,
                                   int16_t enabled, int16_t priceLevel, BSTR plate,
                                   BSTR idNumber, BSTR shortName, BSTR password,
                                   int16_t gradeType, int16_t cardType, int16_t limitType,
                                   double limitValue, int16_t entryType, double expirationDate,
                                   int32_t parentId, BSTR odoSerialNo, double odometer,
                                   int32_t factor) {
  // Twenty fields: the id and the nineteen properties in the order of GetCardClientPropertiesEx4.
  // The caller's BSTRs are only borrowed until the call returns and stay the caller's to free.
  return Invoke(kCallSetCardClientPropertiesEx4,
                Args(clientId, number, name, tag, enabled, priceLevel, plate, idNumber, shortName,
                     password, gradeType, cardType, limitType, limitValue, entryType,
                     expirationDate, parentId, odoSerialNo, odometer, factor));
}
