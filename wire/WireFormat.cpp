/*
 * Turns messages into length-prefixed frames and frame bodies back into typed fields. The three
 * encoders differ only in how they reach a field; they share one routine that measures the whole
 * frame before it writes any of it. Decoding has one parser, which checks a body and leaves its
 * texts in place, and the copying decoder builds its own values from that result. No state is kept
 * between calls, but a view borrows the body's bytes and must not outlive them.
 */
#include "WireFormat.h"

#include <bit>
#include <cstring>

#include "channel/LittleEndian.h"

WireValue WireValue::Int32(int32_t v) {
  WireValue w;
  w.type = 'i';
  w.integer = v;
  return w;
}

WireValue WireValue::Int16(int16_t v) {
  WireValue w;
  w.type = 'h';
  w.integer = v;
  return w;
}

// A value of 2^63 or more becomes negative in the signed member; PutNumber converts it back, so
// all 64 bits survive.
WireValue WireValue::Int64(uint64_t v) {
  WireValue w;
  w.type = 'q';
  w.integer = static_cast<int64_t>(v);
  return w;
}

WireValue WireValue::Real(double v) {
  WireValue w;
  w.type = 'd';
  w.real = v;
  return w;
}

// Only the pointer decides between null and empty: a null pointer gives a null text whatever the
// length, a valid pointer with length 0 an empty one.
WireValue WireValue::Text(const char16_t* text, size_t length) {
  WireValue w;
  w.type = 's';
  if (text == nullptr) {
    w.isNull = true;
  } else {
    w.text.assign(text, length);
  }
  return w;
}

WireValue WireValue::NullText() { return Text(nullptr, 0); }

namespace {

// On such a host, UTF-16 units lie in memory as they do on the wire, so texts can be copied whole;
// other hosts convert unit by unit.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The bytes every body begins with: "VQ", kind, call, sequence (a response's result and the
// field count follow).
constexpr size_t kHeaderBytes = 2 + 1 + 2 + 4;

using vq::channel::LoadLe;
using vq::channel::StoreLe;

// The bytes of one field on the wire (its tag included), or 0 for a field that cannot go:
// an unknown type or a text above kWireMaxText.
size_t TextBytes(const char16_t* units, size_t length) {
  // A null text is its 'n' tag alone.
  if (units == nullptr) return 1;
  // The tag and the u32 count take 5 bytes and each unit 2, so three units need 5 + 6 = 11.
  return length > kWireMaxText ? 0 : 5 + 2 * length;
}

// The bytes of a number field by its letter, 0 for any other letter: one look-up where a
// switch would branch on every field.
struct NumberBytes {
  // Letters not set below stay 0, 's' among them, so texts must be sized before this table is
  // asked.
  uint8_t bytes[256] = {};
  constexpr NumberBytes() {
    bytes[static_cast<uint8_t>('i')] = 5;
    bytes[static_cast<uint8_t>('h')] = 3;
    bytes[static_cast<uint8_t>('q')] = 9;
    bytes[static_cast<uint8_t>('d')] = 9;
  }
};
constexpr NumberBytes kNumberBytes;

// The cast keeps a negative char from indexing before the array.
size_t FieldBytes(char type) { return kNumberBytes.bytes[static_cast<uint8_t>(type)]; }

size_t FieldBytes(const WireValue& v) {
  if (v.type != 's') return FieldBytes(v.type);
  // isNull has to be asked first, because data() of an empty string is not null and would count as
  // an empty text.
  return v.isNull ? 1 : TextBytes(v.text.data(), v.text.size());
}

size_t FieldBytes(const WireArg& a) {
  return a.type == 's' ? TextBytes(a.text, a.length) : FieldBytes(a.type);
}

// Writes exactly the bytes FieldBytes counted and returns the position after them. The default
// branch is 'd' alone, since EncodeFrame has already refused unknown letters.
uint8_t* PutNumber(uint8_t* p, char type, int64_t integer, double real) {
  *p++ = static_cast<uint8_t>(type);
  switch (type) {
    case 'i':
      StoreLe(p, static_cast<uint32_t>(static_cast<int32_t>(integer)), 4);
      return p + 4;
    case 'h':
      // Only the low 16 bits travel: 0x12345 goes out as 0x2345.
      StoreLe(p, static_cast<uint16_t>(static_cast<int16_t>(integer)), 2);
      return p + 2;
    case 'q':
      StoreLe(p, static_cast<uint64_t>(integer), 8);
      return p + 8;
    default: {
      uint64_t bits = 0;
      // Copying the bits keeps the double exact, NaN payloads and negative zero included.
      std::memcpy(&bits, &real, sizeof bits);
      StoreLe(p, bits, 8);
      return p + 8;
    }
  }
}

uint8_t* PutText(uint8_t* p, const char16_t* units, size_t length) {
  if (units == nullptr) {
    *p = 'n';
    return p + 1;
  }
  *p++ = 's';
  StoreLe(p, static_cast<uint32_t>(length), 4);
  p += 4;
  if constexpr (kLittleEndianHost) {
    if (length != 0) std::memcpy(p, units, 2 * length);
  } else {
    for (size_t i = 0; i < length; ++i) StoreLe(p + 2 * i, static_cast<uint16_t>(units[i]), 2);
  }
  return p + 2 * length;
}

uint8_t* PutField(uint8_t* p, const WireValue& v) {
  if (v.type != 's') return PutNumber(p, v.type, v.integer, v.real);
  return PutText(p, v.isNull ? nullptr : v.text.data(), v.text.size());
}

uint8_t* PutField(uint8_t* p, const WireArg& a) {
  if (a.type != 's') return PutNumber(p, a.type, a.integer, a.real);
  return PutText(p, a.text, a.length);
}

// One frame of count fields, field(i) giving each: sized first, then written in one go.
template <typename FieldAt>
bool EncodeFrame(uint8_t kind, uint16_t call, uint32_t sequence, int32_t result, size_t count,
                 FieldAt field, std::vector<uint8_t>& out) {
  if (count > kWireMaxFields) return false;
  if (kind != kWireRequest && kind != kWireResponse) return false;
  // The last byte is the field count, so a body without fields is 9 + 1 = 10 bytes in a request
  // and 9 + 4 + 1 = 14 in a response.
  size_t body = kHeaderBytes + (kind == kWireResponse ? 4 : 0) + 1;
  // At most kWireMaxFields fields of at most 5 + 2 * kWireMaxText bytes: the sum cannot
  // overflow, so the limit is checked once, on the whole.
  for (size_t i = 0; i < count; ++i) {
    size_t n = FieldBytes(field(i));
    // Every refusal comes before out is resized, which is what leaves it unchanged on failure.
    if (n == 0) return false;
    body += n;
  }
  if (body > kWireMaxBody) return false;
  // Frames are appended, so one buffer can hold several. The write pointer is taken after resize,
  // which may move the storage.
  const size_t start = out.size();
  out.resize(start + 4 + body);
  uint8_t* p = out.data() + start;
  // The prefix counts the body without its own 4 bytes: a request without fields has prefix 10 and
  // takes 14 bytes.
  StoreLe(p, body, 4);
  p[4] = 'V';
  p[5] = 'Q';
  p[6] = kind;
  StoreLe(p + 7, call, 2);
  StoreLe(p + 9, sequence, 4);
  p += 13;
  if (kind == kWireResponse) {
    StoreLe(p, static_cast<uint32_t>(result), 4);
    p += 4;
  }
  *p++ = static_cast<uint8_t>(count);
  // field(i) is asked a second time here and must give the same field as in the sizing loop, or
  // the writes would not fit the space made.
  for (size_t i = 0; i < count; ++i) p = PutField(p, field(i));
  return true;
}

}  // namespace

bool WireEncode(const WireMessage& message, std::vector<uint8_t>& out) {
  const std::vector<WireValue>& values = message.values;
  return EncodeFrame(message.kind, message.call, message.sequence, message.result, values.size(),
                     [&values](size_t i) -> const WireValue& { return values[i]; }, out);
}

bool WireEncodeArgs(uint8_t kind, uint16_t call, uint32_t sequence, int32_t result,
                    const WireArg* args, size_t count, std::vector<uint8_t>& out) {
  return EncodeFrame(kind, call, sequence, result, count,
                     [args](size_t i) -> const WireArg& { return args[i]; }, out);
}

// Each of the count addresses is dereferenced, so none may be null.
bool WireEncodeValues(uint8_t kind, uint16_t call, uint32_t sequence, int32_t result,
                      const WireValue* const* values, size_t count, std::vector<uint8_t>& out) {
  return EncodeFrame(kind, call, sequence, result, count,
                     [values](size_t i) -> const WireValue& { return *values[i]; }, out);
}

// On Malformed the view may be partly overwritten; its contents count only after Ok.
WireStatus WireDecodeView(const uint8_t* body, size_t size, WireView& view) {
  if (body == nullptr || size == 0 || size > kWireMaxBody) return WireStatus::Malformed;
  if (size < kHeaderBytes + 1 || body[0] != 'V' || body[1] != 'Q') return WireStatus::Malformed;
  const uint8_t kind = body[2];
  if (kind != kWireRequest && kind != kWireResponse) return WireStatus::Malformed;
  size_t pos = kHeaderBytes;
  uint32_t result = 0;
  if (kind == kWireResponse) {
    // size is at least 10 and pos is 9, so the subtraction cannot wrap. The result and the count
    // byte must both fit.
    if (size - pos < 4 + 1) return WireStatus::Malformed;
    result = static_cast<uint32_t>(LoadLe(body + pos, 4));
    pos += 4;
  }
  const size_t count = body[pos++];
  if (count > kWireMaxFields) return WireStatus::Malformed;

  for (size_t i = 0; i < count; ++i) {
    if (pos == size) return WireStatus::Malformed;
    const uint8_t tag = body[pos++];
    const size_t left = size - pos;
    WireField& f = view.fields[i];
    // A view may be reused, so each field is cleared of what an earlier body left in it.
    f.isNull = false;
    f.integer = 0;
    f.real = 0.0;
    f.text = nullptr;
    f.length = 0;
    switch (tag) {
      case 'i':
        if (left < 4) return WireStatus::Malformed;
        // The step through int32_t extends the sign: bytes FF FF FF FF give -1, not 4294967295.
        f.integer = static_cast<int32_t>(static_cast<uint32_t>(LoadLe(body + pos, 4)));
        pos += 4;
        break;
      case 'h':
        if (left < 2) return WireStatus::Malformed;
        f.integer = static_cast<int16_t>(static_cast<uint16_t>(LoadLe(body + pos, 2)));
        pos += 2;
        break;
      case 'q':
        if (left < 8) return WireStatus::Malformed;
        f.integer = static_cast<int64_t>(LoadLe(body + pos, 8));
        pos += 8;
        break;
      case 'd': {
        if (left < 8) return WireStatus::Malformed;
        uint64_t bits = LoadLe(body + pos, 8);
        std::memcpy(&f.real, &bits, sizeof bits);
        pos += 8;
        break;
      }
      case 'n':
        f.isNull = true;
        break;
      case 's': {
        if (left < 4) return WireStatus::Malformed;
        const uint32_t units = static_cast<uint32_t>(LoadLe(body + pos, 4));
        pos += 4;
        // Halving the bytes left avoids doubling an unchecked count: with 7 bytes left, 3 units
        // fit and 4 are refused.
        if (units > kWireMaxText || (size - pos) / 2 < units) return WireStatus::Malformed;
        f.text = body + pos;
        f.length = units;
        pos += 2 * static_cast<size_t>(units);
        break;
      }
      default:
        return WireStatus::Malformed;
    }
    // A null text takes the letter 's', so signatures need no letter of their own for it.
    f.type = tag == 'n' ? 's' : static_cast<char>(tag);
    view.types[i] = f.type;
  }
  if (pos != size) return WireStatus::Malformed;
  // The terminator lets WireMatches compare the letters as a string; the array has one place more
  // than kWireMaxFields for it.
  view.types[count] = 0;
  view.kind = kind;
  view.call = static_cast<uint16_t>(LoadLe(body + 3, 2));
  view.sequence = static_cast<uint32_t>(LoadLe(body + 5, 4));
  view.result = static_cast<int32_t>(result);
  view.count = count;
  return WireStatus::Ok;
}

void WireCopyUnits(const WireField& field, char16_t* units) {
  if (field.text == nullptr || field.length == 0) return;
  if constexpr (kLittleEndianHost) {
    // The units may lie at an odd address, so they are copied as bytes and not read through a
    // char16_t pointer.
    std::memcpy(units, field.text, 2 * static_cast<size_t>(field.length));
  } else {
    for (uint32_t k = 0; k < field.length; ++k) {
      units[k] = static_cast<char16_t>(LoadLe(field.text + 2 * k, 2));
    }
  }
}

void WireTextOf(const WireField& field, std::u16string& text) {
  text.resize(field.isNull ? 0 : field.length);
  if (!text.empty()) WireCopyUnits(field, text.data());
}

WireValue WireValueOf(const WireField& field) {
  WireValue v;
  v.type = field.type;
  if (field.type == 's') {
    v.isNull = field.isNull;
    WireTextOf(field, v.text);
  } else if (field.type == 'd') {
    v.real = field.real;
  } else {
    v.integer = field.integer;
  }
  return v;
}

// The message is filled only after the whole body has passed, so on Malformed it keeps its old
// contents.
WireStatus WireDecode(const uint8_t* body, size_t size, WireMessage& message) {
  WireView view;
  if (WireDecodeView(body, size, view) != WireStatus::Ok) return WireStatus::Malformed;
  std::vector<WireValue> values;
  values.reserve(view.count);
  for (size_t i = 0; i < view.count; ++i) values.push_back(WireValueOf(view.fields[i]));
  message.kind = view.kind;
  message.call = view.call;
  message.sequence = view.sequence;
  message.result = view.result;
  message.values = std::move(values);
  return WireStatus::Ok;
}

bool WireMatches(const std::vector<WireValue>& values, const char* signature) {
  size_t n = std::strlen(signature);
  if (values.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (values[i].type != signature[i]) return false;
  }
  return true;
}

bool WireMatches(const WireView& view, const char* signature) {
  // One comparison covers number, order and types of the fields, since a missing or extra field
  // shifts the terminator.
  return std::strcmp(view.types, signature) == 0;
}
