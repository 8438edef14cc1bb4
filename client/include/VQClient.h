// VQClient: the client library of the controller server VQServer (libVQClient.so).
//
// This header is the one place the interface is written down. Every call has C linkage and
// default visibility, so the names are exported undecorated and another library of the same
// name and interface (a vendor's port, a test double) can take this one's place through the
// ordinary library search path.
//
// Conventions of every call:
// - The result is a 32-bit code: VQ_OK (0) is success; any other is a failure whose text
//   ResultString gives. A code the server sends back passes through unchanged.
// - Widths are exact: int32_t for 32-bit values and identifiers, int16_t for 16-bit values,
//   uint64_t for the 64-bit ZigBee network values (PanID, KeyA, KeyB: bit patterns, shown in
//   hexadecimal), double for reals, BSTR for texts.
// - Texts are OLE Automation strings (SysAllocStringLen of libVQPlatform.so). An input BSTR
//   stays the caller's. An output BSTR is made by the library and freed by the caller with
//   SysFreeString; a text the server holds as null comes back as a null BSTR, an empty text as
//   an empty (non-null) BSTR. A null input BSTR travels to the server as null.
// - A read takes the identifier and the address of each field; a write takes the identifier
//   and each field by value, in the same order. Every output pointer must be non-null
//   (VQ_E_BAD_ARGUMENT otherwise, nothing sent).
// - On failure no output is touched: the variables keep what the caller preset in them.
// - Identifiers run from 1. Ordinals run from 1 to the count, over the identifiers in
//   ascending order. A read of an unknown identifier or ordinal gives VQ_E_UNKNOWN_RECORD; a
//   write to an unknown identifier creates the record (the server refuses identifiers below 1
//   with VQ_E_BAD_ARGUMENT).
// - Every call that reaches the server finishes within the call time-out given to the logon
//   (VQ_E_TIMEOUT otherwise). Calls may come from several threads; they are served one at a
//   time.
//
// Argument bytes, as the board's 32-bit calling convention counts them (4 per pointer, int32,
// int16 stack slot and BSTR; 8 per double); the decorated export names on the board are
// "_" name "@" bytes. They are given at each property call below, and summed up here:
//   GetTankPropertiesEx2 84, SetTankPropertiesEx2 124, GetSensorPropertiesEx 36,
//   SetSensorPropertiesEx 36, GetAttendantPropertiesEx2 48, SetAttendantPropertiesEx2 48,
//   GetCardClientPropertiesEx4 80, SetCardClientPropertiesEx4 92.
//
// The header compiles as C (C11) as well as C++, so the library and its users may be written in
// either. It needs only the platform's base types and BSTR (vq/oleauto.h).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#define VQCLIENT_API extern "C" __attribute__((visibility("default")))
#else
#include <stdint.h>
#define VQCLIENT_API __attribute__((visibility("default")))
#endif

#include "vq/oleauto.h"

// Result codes. 1 to 99 are the server's own codes (it sends them back; the library passes
// them through); 100 and up are found by the library itself. ResultString gives the texts;
// a code outside this table reads "Call failed by the server (code N)". Every value fits an
// int32_t (the enumeration's type is int in C and C++ alike).
enum {
  VQ_OK = 0,                     // "Success"
  VQ_E_FAILED = 1,               // "Call failed by the server"
  VQ_E_UNKNOWN_RECORD = 2,       // "Unknown record"
  VQ_E_BAD_ARGUMENT = 3,         // "Bad argument"
  VQ_E_UNKNOWN_CALL = 4,         // "Call not supported by the server"
  VQ_E_SAVE_FAILED = 5,          // "Server could not save its state"
  VQ_E_NOT_LOGGED_ON = 100,      // "Not logged on"
  VQ_E_CONNECTION_REFUSED = 101, // "Connection refused by the server"
  VQ_E_TIMEOUT = 102,            // "No answer from the server within the call time-out"
  VQ_E_CONNECTION_LOST = 103,    // "Connection to the server lost"
  VQ_E_MALFORMED = 104,          // "Malformed response from the server"
  VQ_E_OUT_OF_MEMORY = 105,      // "Out of memory"
  VQ_E_HOST_NOT_FOUND = 106,     // "Server name not found"
  VQ_E_NETWORK = 107,            // "Network error"
};

// ---- Session -----------------------------------------------------------------------------

// Connects to the server and logs on. server: a host name (resolved to IPv4) or a dotted IPv4
// address. The system passes clientId 110, interfaceLevel 5, callPort 5123, eventsPort 5124,
// callTimeoutMs 10000, eventsMask 0, options 0, eventQueueSize 1024.
// - callPort 1..65535, callTimeoutMs above 0, server non-null and non-empty; otherwise
//   VQ_E_BAD_ARGUMENT.
// - clientId, interfaceLevel, eventsMask, options and eventQueueSize travel to the server,
//   which records them (and shows them in its log). eventsPort is kept for the events
//   connection, which this library does not open: it keeps no events, so none are lost.
// - The whole logon (name look-up, connect, hand-shake) ends within callTimeoutMs.
// - A logon while logged on ends the old session first.
// Arguments: 36 bytes.
VQCLIENT_API int32_t ClientLogonEx(int32_t clientId, int32_t interfaceLevel, BSTR server,
                                   int32_t callPort, int32_t eventsPort, int32_t callTimeoutMs,
                                   int32_t eventsMask, int32_t options, int32_t eventQueueSize);

// Tells the server what kind of client this is (the system passes 0x5EA17C0D). Any value is
// accepted and recorded by the server. Arguments: 4 bytes.
VQCLIENT_API int32_t SetClientType(int32_t clientType);

// Ends the session and closes the connection, also when the server does not answer.
// VQ_E_NOT_LOGGED_ON when there is no session. Arguments: 0 bytes.
VQCLIENT_API int32_t ClientLogoff(void);

// The library's own version text ("VQClient 1.0"); no session needed. Arguments: 4 bytes.
VQCLIENT_API int32_t DllVersion(BSTR* version);

// The server's version text. Arguments: 4 bytes.
VQCLIENT_API int32_t ServerVersion(BSTR* version);

// The text of a result code, without a final period (callers print "%s - %s.\n"); no
// session needed. Arguments: 8 bytes.
VQCLIENT_API int32_t ResultString(int32_t code, BSTR* text);

// ---- Ports -------------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetPortsCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetPortByOrdinal(int32_t ordinal, int32_t* portId);
// Arguments: 24 bytes.
VQCLIENT_API int32_t GetPortProperties(int32_t portId, int32_t* number, BSTR* name,
                                       int32_t* protocolId, int16_t* deviceType,
                                       BSTR* serialNo);
// ProtocolID travels as 16 bits here; the server keeps it sign-extended, so a later
// GetPortProperties gives it back as the same signed number. Arguments: 24 bytes.
VQCLIENT_API int32_t SetPortProperties(int32_t portId, int32_t number, BSTR name,
                                       int16_t protocolId, int16_t deviceType, BSTR serialNo);
// The port's ZigBee network settings. channels: bit n set = IEEE 802.15.4 channel n (11..26
// in use). Arguments: 20 bytes.
VQCLIENT_API int32_t GetZB2GConfig(int32_t portId, uint64_t* panId, int32_t* channels,
                                   uint64_t* keyA, uint64_t* keyB);
// Details of a device: the port's own device (zigBeeId -1) or a ZigBee device that sits on
// that port (VQ_E_UNKNOWN_RECORD when the device is unknown or its PortID is another port).
// The texts are the device's hardware version, boot version and firmware version.
// Arguments: 20 bytes.
VQCLIENT_API int32_t GetDeviceDetails(int32_t portId, int32_t zigBeeId, BSTR* hardwareVersion,
                                      BSTR* bootVersion, BSTR* firmwareVersion);

// ---- ZigBee devices ----------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetZigBeeCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetZigBeeByOrdinal(int32_t ordinal, int32_t* zigBeeId);
// Arguments: 28 bytes.
VQCLIENT_API int32_t GetZigBeeProperties(int32_t zigBeeId, int32_t* number, BSTR* name,
                                         int16_t* deviceType, BSTR* serialNumber,
                                         BSTR* nodeIdentifier, int32_t* portId);
// Arguments: 28 bytes.
VQCLIENT_API int32_t SetZigBeeProperties(int32_t zigBeeId, int32_t number, BSTR name,
                                         int16_t deviceType, BSTR serialNumber,
                                         BSTR nodeIdentifier, int32_t portId);

// ---- Grades ------------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetGradesCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetGradeByOrdinal(int32_t ordinal, int32_t* gradeId);
// Arguments: 24 bytes.
VQCLIENT_API int32_t GetGradePropertiesEx(int32_t gradeId, int32_t* number, BSTR* name,
                                          BSTR* shortName, BSTR* code, int16_t* gradeType);
// Arguments: 24 bytes.
VQCLIENT_API int32_t SetGradePropertiesEx(int32_t gradeId, int32_t number, BSTR name,
                                          BSTR shortName, BSTR code, int16_t gradeType);
// level 1..8 (VQ_E_BAD_ARGUMENT otherwise); an unset level reads 0.0. Arguments: 12 bytes.
VQCLIENT_API int32_t GetGradePrice(int32_t gradeId, int16_t level, double* price);
// level 1..8. Arguments: 16 bytes.
VQCLIENT_API int32_t SetGradePrice(int32_t gradeId, int16_t level, double price);

// ---- Tanks -------------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetTanksCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetTankByOrdinal(int32_t ordinal, int32_t* tankId);
// grade: the grade's identifier (-1: none). real1..real8: eight further reals the server
// keeps with the tank (the configuration file does not carry them).
// Arguments: 4 (id) + 20 pointers x 4 = 84 bytes.
VQCLIENT_API int32_t GetTankPropertiesEx2(int32_t tankId, int32_t* number, BSTR* name,
                                          int32_t* grade, int16_t* type, double* capacity,
                                          double* diameter, double* real1, double* real2,
                                          double* real3, double* real4, double* real5,
                                          double* real6, double* real7, double* real8,
                                          int32_t* tankGauge, int16_t* probe,
                                          int32_t* gaugeAlarmsMask, int32_t* slotZigBeeId,
                                          int16_t* probeType, int32_t* probeSerialNo);
// Arguments: 4 (id) + 4 number + 4 name + 4 grade + 4 type + 10 doubles x 8
// + 6 x 4 (tankGauge .. probeSerialNo) = 124 bytes.
VQCLIENT_API int32_t SetTankPropertiesEx2(int32_t tankId, int32_t number, BSTR name,
                                          int32_t grade, int16_t type, double capacity,
                                          double diameter, double real1, double real2,
                                          double real3, double real4, double real5,
                                          double real6, double real7, double real8,
                                          int32_t tankGauge, int16_t probe,
                                          int32_t gaugeAlarmsMask, int32_t slotZigBeeId,
                                          int16_t probeType, int32_t probeSerialNo);

// ---- Pumps -------------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetPumpsCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetPumpByOrdinal(int32_t ordinal, int32_t* pumpId);
// Fields in parameter order (positions 2..22; note Slot at 19). Arguments: 88 bytes.
VQCLIENT_API int32_t GetPumpPropertiesEx(int32_t pumpId, int32_t* number, BSTR* name,
                                         int16_t* physicalNumber, int16_t* side,
                                         int16_t* address, int16_t* priceLevel1,
                                         int16_t* priceLevel2, int16_t* priceDspFormat,
                                         int16_t* volumeDspFormat, int16_t* valueDspFormat,
                                         int16_t* pumpType, int32_t* portId,
                                         int32_t* attendantId, int16_t* authMode,
                                         int16_t* stackMode, int16_t* prepayAllowed,
                                         int16_t* preauthAllowed, int32_t* slot,
                                         int32_t* muxSlotZigBeeId, int16_t* priceControl,
                                         int16_t* hasPreset);
// Arguments: 88 bytes.
VQCLIENT_API int32_t SetPumpPropertiesEx(int32_t pumpId, int32_t number, BSTR name,
                                         int16_t physicalNumber, int16_t side, int16_t address,
                                         int16_t priceLevel1, int16_t priceLevel2,
                                         int16_t priceDspFormat, int16_t volumeDspFormat,
                                         int16_t valueDspFormat, int16_t pumpType,
                                         int32_t portId, int32_t attendantId, int16_t authMode,
                                         int16_t stackMode, int16_t prepayAllowed,
                                         int16_t preauthAllowed, int32_t slot,
                                         int32_t muxSlotZigBeeId, int16_t priceControl,
                                         int16_t hasPreset);

// ---- Hoses -------------------------------------------------------------------------------

// The hoses whose pump identifier is pumpId (VQ_E_UNKNOWN_RECORD for an unknown pump).
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetPumpHosesCount(int32_t pumpId, int32_t* count);
// number 1..count: the pump's number-th hose in ascending order of hose numbers (then of
// identifiers), so hoses numbered 1, 2 and 4 are reached with 1, 2 and 3; the hose's own
// number comes from GetHosePropertiesEx2. Arguments: 12 bytes.
VQCLIENT_API int32_t GetPumpHoseByNumber(int32_t pumpId, int32_t number, int32_t* hoseId);
// Outputs positions 2..13: hose number, pump identifier, tank identifier, physical number,
// four further reals the server keeps with the hose (not in the configuration file), reader,
// price 1, price 2, enabled. Arguments: 52 bytes.
VQCLIENT_API int32_t GetHosePropertiesEx2(int32_t hoseId, int32_t* number, int32_t* pumpId,
                                          int32_t* tankId, int32_t* physicalNumber,
                                          double* real1, double* real2, double* real3,
                                          double* real4, int16_t* reader, double* price1,
                                          double* price2, int16_t* enabled);
// Positions 1..13 by value; the hose joins the pump pumpId.
// Arguments: 5 x 4 + 4 doubles x 8 + 4 reader + 2 doubles x 8 + 4 enabled = 76 bytes.
VQCLIENT_API int32_t SetHosePropertiesEx2(int32_t hoseId, int32_t number, int32_t pumpId,
                                          int32_t tankId, int32_t physicalNumber, double real1,
                                          double real2, double real3, double real4,
                                          int16_t reader, double price1, double price2,
                                          int16_t enabled);

// ---- Sensors -----------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetSensorsCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetSensorByOrdinal(int32_t ordinal, int32_t* sensorId);
// Arguments: 4 (id) + 8 pointers x 4 = 36 bytes.
VQCLIENT_API int32_t GetSensorPropertiesEx(int32_t sensorId, int32_t* number, BSTR* name,
                                           int32_t* portId, int16_t* type, int16_t* address,
                                           int16_t* sensorNo, int32_t* slotZigBeeId,
                                           int32_t* sensorSerialNo);
// Arguments: 4 (id) + 8 values x 4 = 36 bytes.
VQCLIENT_API int32_t SetSensorPropertiesEx(int32_t sensorId, int32_t number, BSTR name,
                                           int32_t portId, int16_t type, int16_t address,
                                           int16_t sensorNo, int32_t slotZigBeeId,
                                           int32_t sensorSerialNo);

// ---- Products ----------------------------------------------------------------------------

// The six filter values select the products counted and reached by ordinal; the system
// passes -1, 0, 0, 0, 0, -1, which selects every product:
// - groupFilter: -1 every product group, otherwise only products of that ProductGroup;
// - reserved1..reserved4: must be 0 (VQ_E_BAD_ARGUMENT otherwise);
// - enabledFilter: -1 enabled or not, otherwise only products whose Enabled equals it.
// Ordinals run over the selected products' identifiers in ascending order.
// Arguments: 28 bytes.
VQCLIENT_API int32_t GetProductsCount(int32_t* count, int32_t groupFilter, int32_t reserved1,
                                      int32_t reserved2, int32_t reserved3, int32_t reserved4,
                                      int32_t enabledFilter);
// Arguments: 32 bytes.
VQCLIENT_API int32_t GetProductByOrdinal(int32_t ordinal, int32_t* productId,
                                         int32_t groupFilter, int32_t reserved1,
                                         int32_t reserved2, int32_t reserved3,
                                         int32_t reserved4, int32_t enabledFilter);
// Arguments: 40 bytes.
VQCLIENT_API int32_t GetProductProperties(int32_t productId, int32_t* number, BSTR* name,
                                          BSTR* tag, int16_t* enabled, BSTR* shortName,
                                          BSTR* barcode, double* price1, double* price2,
                                          int32_t* productGroup);
// Arguments: 48 bytes.
VQCLIENT_API int32_t SetProductProperties(int32_t productId, int32_t number, BSTR name,
                                          BSTR tag, int16_t enabled, BSTR shortName,
                                          BSTR barcode, double price1, double price2,
                                          int32_t productGroup);

// ---- Attendants --------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetAttendantsCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetAttendantByOrdinal(int32_t ordinal, int32_t* attendantId);
// type: position 12, which the configuration file shows both as Enabled and as Type.
// Arguments: 4 (id) + 11 pointers x 4 = 48 bytes.
VQCLIENT_API int32_t GetAttendantPropertiesEx2(int32_t attendantId, int32_t* number,
                                               BSTR* name, BSTR* shortName, BSTR* password,
                                               BSTR* tag, BSTR* idNumber, int16_t* shiftAStart,
                                               int16_t* shiftAEnd, int16_t* shiftBStart,
                                               int16_t* shiftBEnd, int16_t* type);
// Arguments: 4 (id) + 11 values x 4 = 48 bytes.
VQCLIENT_API int32_t SetAttendantPropertiesEx2(int32_t attendantId, int32_t number, BSTR name,
                                               BSTR shortName, BSTR password, BSTR tag,
                                               BSTR idNumber, int16_t shiftAStart,
                                               int16_t shiftAEnd, int16_t shiftBStart,
                                               int16_t shiftBEnd, int16_t type);

// ---- Card clients ------------------------------------------------------------------------

// Arguments: 4 bytes.
VQCLIENT_API int32_t GetCardClientsCount(int32_t* count);
// Arguments: 8 bytes.
VQCLIENT_API int32_t GetCardClientByOrdinal(int32_t ordinal, int32_t* clientId);
// expirationDate: OLE Automation date (days since 30 December 1899). parentId names, by
// cardType: 4 and 6 a card client, 5 an attendant, 7 and 8 a product; -1 none.
// Arguments: 4 (id) + 19 pointers x 4 = 80 bytes.
VQCLIENT_API int32_t GetCardClientPropertiesEx4(int32_t clientId, int32_t* number, BSTR* name,
                                                BSTR* tag, int16_t* enabled,
                                                int16_t* priceLevel, BSTR* plate,
                                                BSTR* idNumber, BSTR* shortName,
                                                BSTR* password, int16_t* gradeType,
                                                int16_t* cardType, int16_t* limitType,
                                                double* limitValue, int16_t* entryType,
                                                double* expirationDate, int32_t* parentId,
                                                BSTR* odoSerialNo, double* odometer,
                                                int32_t* factor);
// Arguments: 4 (id) + 16 values x 4 + 3 doubles x 8 (limitValue, expirationDate, odometer)
// = 92 bytes.
VQCLIENT_API int32_t SetCardClientPropertiesEx4(int32_t clientId, int32_t number, BSTR name,
                                                BSTR tag, int16_t enabled, int16_t priceLevel,
                                                BSTR plate, BSTR idNumber, BSTR shortName,
                                                BSTR password, int16_t gradeType,
                                                int16_t cardType, int16_t limitType,
                                                double limitValue, int16_t entryType,
                                                double expirationDate, int32_t parentId,
                                                BSTR odoSerialNo, double odometer,
                                                int32_t factor);

// VQClient.h complete
