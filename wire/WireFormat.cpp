#include "WireFormat.h"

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

using vq::channel::PutU16;
using vq::channel::PutU32;
using vq::channel::PutU64;
using vq::channel::PutU8;

// Bounded reader over one body; every Get fails once the end is reached.
using CReader = vq::channel::CLeReader;

bool EncodeValue(const WireValue& v, std::vector<uint8_t>& out) {
  switch (v.type) {
    case 'i':
      PutU8(out, 'i');
      PutU32(out, static_cast<uint32_t>(static_cast<int32_t>(v.integer)));
      return true;
    case 'h':
      PutU8(out, 'h');
      PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(v.integer)));
      return true;
    case 'q':
      PutU8(out, 'q');
      PutU64(out, static_cast<uint64_t>(v.integer));
      return true;
    case 'd': {
      uint64_t bits = 0;
      std::memcpy(&bits, &v.real, sizeof bits);
      PutU8(out, 'd');
      PutU64(out, bits);
      return true;
    }
    case 's':
      if (v.isNull) {
        PutU8(out, 'n');
        return true;
      }
      if (v.text.size() > kWireMaxText) return false;
      PutU8(out, 's');
      PutU32(out, static_cast<uint32_t>(v.text.size()));
      for (char16_t c : v.text) PutU16(out, static_cast<uint16_t>(c));
      return true;
    default:
      return false;
  }
}

}  // namespace

bool WireEncode(const WireMessage& message, std::vector<uint8_t>& out) {
  if (message.values.size() > kWireMaxFields) return false;
  if (message.kind != kWireRequest && message.kind != kWireResponse) return false;
  std::vector<uint8_t> body;
  body.push_back('V');
  body.push_back('Q');
  PutU8(body, message.kind);
  PutU16(body, message.call);
  PutU32(body, message.sequence);
  if (message.kind == kWireResponse) PutU32(body, static_cast<uint32_t>(message.result));
  PutU8(body, static_cast<uint8_t>(message.values.size()));
  for (const WireValue& v : message.values) {
    if (!EncodeValue(v, body)) return false;
    if (body.size() > kWireMaxBody) return false;
  }
  PutU32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

WireStatus WireDecode(const uint8_t* body, size_t size, WireMessage& message) {
  if (body == nullptr || size == 0 || size > kWireMaxBody) return WireStatus::Malformed;
  CReader r(body, size);
  uint8_t m1 = 0, m2 = 0, kind = 0, count = 0;
  uint16_t call = 0;
  uint32_t sequence = 0, result = 0;
  if (!r.U8(m1) || !r.U8(m2) || m1 != 'V' || m2 != 'Q') return WireStatus::Malformed;
  if (!r.U8(kind) || (kind != kWireRequest && kind != kWireResponse)) return WireStatus::Malformed;
  if (!r.U16(call) || !r.U32(sequence)) return WireStatus::Malformed;
  if (kind == kWireResponse && !r.U32(result)) return WireStatus::Malformed;
  if (!r.U8(count) || count > kWireMaxFields) return WireStatus::Malformed;

  std::vector<WireValue> values;
  values.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    uint8_t tag = 0;
    if (!r.U8(tag)) return WireStatus::Malformed;
    WireValue v;
    switch (tag) {
      case 'i': {
        uint32_t x = 0;
        if (!r.U32(x)) return WireStatus::Malformed;
        v = WireValue::Int32(static_cast<int32_t>(x));
        break;
      }
      case 'h': {
        uint16_t x = 0;
        if (!r.U16(x)) return WireStatus::Malformed;
        v = WireValue::Int16(static_cast<int16_t>(x));
        break;
      }
      case 'q': {
        uint64_t x = 0;
        if (!r.U64(x)) return WireStatus::Malformed;
        v = WireValue::Int64(x);
        break;
      }
      case 'd': {
        uint64_t x = 0;
        if (!r.U64(x)) return WireStatus::Malformed;
        double d = 0;
        std::memcpy(&d, &x, sizeof d);
        v = WireValue::Real(d);
        break;
      }
      case 'n':
        v = WireValue::NullText();
        break;
      case 's': {
        uint32_t units = 0;
        if (!r.U32(units) || units > kWireMaxText) return WireStatus::Malformed;
        if (r.Left() / 2 < units) return WireStatus::Malformed;
        v.type = 's';
        v.text.resize(units);
        for (uint32_t k = 0; k < units; ++k) {
          uint16_t c = 0;
          r.U16(c);
          v.text[k] = static_cast<char16_t>(c);
        }
        break;
      }
      default:
        return WireStatus::Malformed;
    }
    values.push_back(std::move(v));
  }
  if (r.Left() != 0) return WireStatus::Malformed;

  message.kind = kind;
  message.call = call;
  message.sequence = sequence;
  message.result = static_cast<int32_t>(result);
  message.values = std::move(values);
  return WireStatus::Ok;
}

int WirePeekFrame(const uint8_t* data, size_t size, uint32_t* bodySize) {
  if (size < 4) return 0;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(data[i]) << (8 * i);
  if (n == 0 || n > kWireMaxBody) return -1;
  *bodySize = n;
  return 1;
}

bool WireMatches(const std::vector<WireValue>& values, const char* signature) {
  size_t n = std::strlen(signature);
  if (values.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (values[i].type != signature[i]) return false;
  }
  return true;
}
