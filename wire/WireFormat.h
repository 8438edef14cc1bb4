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

// One field of a body decoded in place: numbers as WireValue holds them, a text left where it
// lies in the body (its units little-endian, 2 bytes each, not aligned).
struct WireField {
  char type = 'i';
  bool isNull = false;
  int64_t integer = 0;
  double real = 0.0;
  const uint8_t* text = nullptr;  // 's' (not null): the first unit's low byte
  uint32_t length = 0;            // 's': the count of units
};

// A body decoded in place: valid as long as the body's bytes stay where they are.
struct WireView {
  uint8_t kind = kWireRequest;
  uint16_t call = 0;
  uint32_t sequence = 0;
  int32_t result = 0;  // responses only
  size_t count = 0;
  char types[kWireMaxFields + 1] = {};  // the fields' letters, terminated; a null text is 's'
  WireField fields[kWireMaxFields];
};

// A field to send, borrowed from the caller: a text points at its units (null: a null text).
// A plain aggregate (no defaults), so that an array of them costs nothing until it is filled.
struct WireArg {
  char type;
  int64_t integer;
  double real;
  const char16_t* text;
  size_t length;
};

// Decodes one body (without the prefix) in place, with the checks of WireDecode.
WireStatus WireDecodeView(const uint8_t* body, size_t size, WireView& view);
// A decoded field as a value of its own (a text copied out of the body).
WireValue WireValueOf(const WireField& field);
// Copies the units of a text field into text (empty for a null text).
void WireTextOf(const WireField& field, std::u16string& text);
// Copies the units of a text field to units (room for field.length).
void WireCopyUnits(const WireField& field, char16_t* units);

// Appends the whole frame (prefix and body) to out. False, with out unchanged, when the frame
// would exceed kWireMaxBody or carry more than kWireMaxFields fields or a longer text.
bool WireEncode(const WireMessage& message, std::vector<uint8_t>& out);
// The same from fields borrowed from the caller, written straight into out (sized once):
// count arguments, or count values given by their addresses. result goes out in responses
// only.
bool WireEncodeArgs(uint8_t kind, uint16_t call, uint32_t sequence, int32_t result,
                    const WireArg* args, size_t count, std::vector<uint8_t>& out);
bool WireEncodeValues(uint8_t kind, uint16_t call, uint32_t sequence, int32_t result,
                      const WireValue* const* values, size_t count, std::vector<uint8_t>& out);

// Decodes one body (without the prefix). Any defect (bad magic or kind, unknown tag, a field
// running past the end, bytes left over, too many fields) gives Malformed.
WireStatus WireDecode(const uint8_t* body, size_t size, WireMessage& message);

// Reads the length prefix at data. 0: fewer than 4 bytes yet; -1: the length is 0 or above
// kWireMaxBody; otherwise 1 and *bodySize is set. Inline: both sides look at every frame.
inline int WirePeekFrame(const uint8_t* data, size_t size, uint32_t* bodySize) {
  if (size < 4) return 0;
  const uint32_t n = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  if (n == 0 || n > kWireMaxBody) return -1;
  *bodySize = n;
  return 1;
}

// True when the values have exactly the types of signature ("ish..."), a text matching 's'
// whether null or not.
bool WireMatches(const std::vector<WireValue>& values, const char* signature);
// The same for a body decoded in place.
bool WireMatches(const WireView& view, const char* signature);
