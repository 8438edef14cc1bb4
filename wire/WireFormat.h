// The wire format between libVQClient.so and the server stand-in: length-prefixed frames that
// carry one request or one response each, made of typed fields. Both sides decode strictly:
// a frame of the wrong size or shape is refused as a whole, never half-read.
//
// Frame: u32 body length (1..kWireMaxBody, little-endian), then the body:
//   "VQ"           two magic bytes
//   u8 kind        1 request, 2 response
//   u16 call       the call's number (WireCalls.h)
//   u32 sequence   chosen by the client, echoed by the server
//   i32 result     responses only: 0 or a result code; a failed response carries no field
//   u8 count       number of fields, then each field: a tag byte and its payload
//     'i' i32   'h' i16   'q' u64   'd' IEEE double (its 64 bits)
//     's' text: u32 count of UTF-16 units, then the units     'n' null text (no payload)
// All numbers are little-endian. The body ends exactly after the last field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kWireMaxBody = 1u << 20;  // 1 MiB
constexpr size_t kWireMaxFields = 64;
constexpr uint32_t kWireMaxText = 65535;     // UTF-16 units of one text
constexpr uint8_t kWireRequest = 1;
constexpr uint8_t kWireResponse = 2;

// One typed field. type is a signature letter: 'i', 'h', 'q', 'd' or 's' (a text; isNull tells
// a null text from an empty one).
struct WireValue {
  char type = 'i';
  int64_t integer = 0;  // 'i' and 'h' sign-extended; 'q' the 64-bit pattern
  double real = 0.0;
  bool isNull = false;
  std::u16string text;

  static WireValue Int32(int32_t v);
  static WireValue Int16(int16_t v);
  static WireValue Int64(uint64_t v);
  static WireValue Real(double v);
  static WireValue Text(const char16_t* text, size_t length);  // null text when text is null
  static WireValue NullText();
};

struct WireMessage {
  uint8_t kind = kWireRequest;
  uint16_t call = 0;
  uint32_t sequence = 0;
  int32_t result = 0;  // responses only
  std::vector<WireValue> values;
};

// Outcome of decoding one body.
enum class WireStatus { Ok, Malformed };

// Appends the whole frame (prefix and body) to out. False, with out unchanged, when the frame
// would exceed kWireMaxBody or carry more than kWireMaxFields fields or a longer text.
bool WireEncode(const WireMessage& message, std::vector<uint8_t>& out);

// Decodes one body (without the prefix). Any defect (bad magic or kind, unknown tag, a field
// running past the end, bytes left over, too many fields) gives Malformed.
WireStatus WireDecode(const uint8_t* body, size_t size, WireMessage& message);

// Reads the length prefix at data. 0: fewer than 4 bytes yet; -1: the length is 0 or above
// kWireMaxBody; otherwise 1 and *bodySize is set.
int WirePeekFrame(const uint8_t* data, size_t size, uint32_t* bodySize);

// True when the values have exactly the types of signature ("ish..."), a text matching 's'
// whether null or not.
bool WireMatches(const std::vector<WireValue>& values, const char* signature);
