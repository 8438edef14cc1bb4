// The wire format and both decoders in-process: frames round-trip exactly, every defect of a
// body is refused whole, the client's reply decoder tells stale from broken answers, and the
// server's connection serves split and joined frames and ends broken ones.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "CConnection.h"
#include "Dispatcher.h"
#include "VQClient.h"
#include "WireCalls.h"
#include "WireFormat.h"
#include "WireReply.h"

namespace {

// Gives a whole frame: four bytes of length, then the body, which is why the tests pass data() + 4
// to the decoders. It uses EXPECT because ASSERT can only leave a function that returns nothing.
std::vector<uint8_t> Encode(const WireMessage& m) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(WireEncode(m, out));
  return out;
}

// The result keeps its default; a request's body has no place for one, as the byte counts further
// down show.
WireMessage Request(uint16_t call, uint32_t sequence, std::vector<WireValue> values) {
  WireMessage m;
  m.kind = kWireRequest;
  m.call = call;
  m.sequence = sequence;
  m.values = std::move(values);
  return m;
}

// Built on Request, so the two differ only in the kind and the result.
WireMessage Response(uint16_t call, uint32_t sequence, int32_t result,
                     std::vector<WireValue> values) {
  WireMessage m = Request(call, sequence, std::move(values));
  m.kind = kWireResponse;
  m.result = result;
  return m;
}

// The header takes extreme values as well: the highest sequence number and the lowest result, both
// of which would show a lost bit or a wrong sign.
TEST(WireFormat, EveryFieldTypeRoundTripsExactly) {
  const char16_t odd[] = {u'a', 0, 0xD800, 0xFFFF};
  WireMessage m = Response(kCallGetTankPropertiesEx2, 0xFFFFFFFFu, -2147483647 - 1,
                           {WireValue::Int32(-2147483647 - 1), WireValue::Int16(-25536),
                            WireValue::Int64(0xFFFFFFFFFFFFFFFFu), WireValue::Real(-0.0),
                            WireValue::Real(std::numeric_limits<double>::quiet_NaN()),
                            WireValue::Text(u"", 0), WireValue::NullText(),
                            WireValue::Text(odd, 4)});
  std::vector<uint8_t> frame = Encode(m);
  uint32_t size = 0;
  // A return of 1 means that the length could be read and is within the limits. The size it gives
  // is that of the body, without the four length bytes.
  ASSERT_EQ(1, WirePeekFrame(frame.data(), frame.size(), &size));
  ASSERT_EQ(frame.size() - 4, size);
  WireMessage d;
  ASSERT_EQ(WireStatus::Ok, WireDecode(frame.data() + 4, size, d));
  EXPECT_EQ(kWireResponse, d.kind);
  EXPECT_EQ(0xFFFFFFFFu, d.sequence);
  EXPECT_EQ(-2147483647 - 1, d.result);
  ASSERT_EQ(8u, d.values.size());
  EXPECT_EQ(-2147483647 - 1, d.values[0].integer);
  // -25536 has the bits of 40000 (40000 - 65536), so a decoder that does not extend the sign of a
  // 16-bit field would give 40000.
  EXPECT_EQ(-25536, d.values[1].integer);
  EXPECT_EQ('q', d.values[2].type);
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFu, static_cast<uint64_t>(d.values[2].integer));
  // Plain equality cannot test these two reals: -0.0 equals 0.0, and a NaN is not equal even to
  // itself.
  EXPECT_TRUE(std::signbit(d.values[3].real));
  EXPECT_TRUE(std::isnan(d.values[4].real));
  // An empty text and a null text must stay distinct on the wire, so both the flag and the content
  // are checked.
  EXPECT_FALSE(d.values[5].isNull);
  EXPECT_TRUE(d.values[5].text.empty());
  EXPECT_TRUE(d.values[6].isNull);
  EXPECT_EQ(std::u16string(odd, 4), d.values[7].text);
  // The signature has to agree in length and in each letter: the second string lacks the last
  // field, the third has 'i' where the 16-bit field stands.
  EXPECT_TRUE(WireMatches(d.values, "ihqddsss"));
  EXPECT_FALSE(WireMatches(d.values, "ihqddss"));
  EXPECT_FALSE(WireMatches(d.values, "iiqddsss"));
}

TEST(WireFormat, EncoderRefusesWhatTheDecoderWouldRefuse) {
  // Filled beforehand and passed to each refused call in turn, so one comparison at the end shows
  // that none of them appended or cleared anything.
  std::vector<uint8_t> out = {1, 2, 3};
  WireMessage tooMany = Request(kCallGetPortsCount, 1, std::vector<WireValue>(kWireMaxFields + 1));
  EXPECT_FALSE(WireEncode(tooMany, out));
  // One unit over the longest text, refused for the text alone, since the frame itself would be
  // far below its limit.
  std::u16string longText(kWireMaxText + 1, u'x');
  EXPECT_FALSE(WireEncode(Request(1, 1, {WireValue::Text(longText.data(), longText.size())}), out));
  // Sixteen of the longest texts exceed the frame limit.
  std::u16string maxText(kWireMaxText, u'x');
  std::vector<WireValue> big(16, WireValue::Text(maxText.data(), maxText.size()));
  EXPECT_FALSE(WireEncode(Request(1, 1, big), out));
  // The wire knows the types i, h, q, d and s; a value with another letter has no encoding.
  WireValue badType;
  badType.type = 'x';
  EXPECT_FALSE(WireEncode(Request(1, 1, {badType}), out));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), out) << "a refused frame appends nothing";
}

// Request fields whose body is kWireMaxBody + over bytes (over: 0 or 1): seven of the longest
// texts, then a text and a number that make up the rest.
std::vector<WireValue> AtTheLimit(size_t over) {
  // Static, so the long text is built once and shared by the calls that follow.
  static const std::u16string maxText(kWireMaxText, u'z');
  const size_t header = 2 + 1 + 2 + 4 + 1;  // "VQ", kind, call, sequence, count
  // What remains for the last fields. A text takes 5 bytes and 2 for each unit. With a limit of
  // 1048576 and longest texts of 65535 units, seven texts take 917525 bytes, which leaves 131041
  // for over = 0 and 131042 for over = 1.
  size_t left = kWireMaxBody + over - header - 7 * (5 + 2 * maxText.size());
  std::vector<WireValue> values(7, WireValue::Text(maxText.data(), maxText.size()));
  if (left % 2 == 0) {  // a text's bytes are odd: a 16-bit number (3 bytes) makes the sum even
    values.push_back(WireValue::Int16(1));
    left -= 3;
  }
  // The 5 bytes are the text's tag and length. With the numbers above, over = 0 gives 65518 units;
  // over = 1 spends 3 bytes on the number first and gives 65517. Both stay within the longest
  // text.
  const std::u16string rest((left - 5) / 2, u'r');
  values.push_back(WireValue::Text(rest.data(), rest.size()));
  return values;
}

// The borrowed-field encoders (the library's requests, the server's answers) write exactly
// what WireEncode writes, and refuse exactly what it refuses, appending nothing then.
TEST(WireFormat, BorrowedFieldsEncodeAsValuesDo) {
  const char16_t odd[] = {u'a', 0, 0xD800, 0xFFFF};
  const std::u16string maxText(kWireMaxText, u'y'), longText(kWireMaxText + 1, u'x');
  WireValue badType;
  badType.type = 'x';
  // Has each type, with null, empty and longest texts among them, so the encoders are compared on
  // each form a field can take.
  const std::vector<WireValue> every = {
      WireValue::Int32(-2147483647 - 1), WireValue::Int16(-25536), WireValue::Int64(0xFEDCBA9876543210u),
      WireValue::Real(-0.0), WireValue::Real(1e308), WireValue::Text(u"", 0), WireValue::NullText(),
      WireValue::Text(odd, 4), WireValue::Text(maxText.data(), maxText.size())};
  // The flag encodes is the answer expected from all three encoders; the cases come in pairs
  // around a limit where there is one, such as the most fields and one more.
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<WireValue> values;
    bool encodes;
  } cases[] = {
      {"no field", kWireRequest, {}, true},
      {"every type, request", kWireRequest, every, true},
      {"every type, response", kWireResponse, every, true},
      {"the most fields", kWireResponse, std::vector<WireValue>(kWireMaxFields, WireValue::Int16(7)), true},
      {"a field too many", kWireRequest, std::vector<WireValue>(kWireMaxFields + 1), false},
      {"a text too long", kWireResponse, {WireValue::Text(longText.data(), longText.size())}, false},
      {"a body too big", kWireRequest, std::vector<WireValue>(16, WireValue::Text(maxText.data(), maxText.size())), false},
      {"a body of exactly the limit", kWireRequest, AtTheLimit(0), true},
      {"a body a byte above the limit", kWireRequest, AtTheLimit(1), false},
      {"an unknown type", kWireResponse, {WireValue::Int32(1), badType}, false},
      {"an unknown kind", 3, {WireValue::Int32(1)}, false},
  };
  // Stands for frames already waiting in the output: an encoder has to append behind these bytes
  // and leave them alone.
  const std::vector<uint8_t> before = {9, 8, 7};
  for (const Case& c : cases) {
    WireMessage m = Request(kCallGetTankPropertiesEx2, 0x01020304u, c.values);
    m.kind = c.kind;
    // A result other than zero makes its bytes in a response visible; a request gets 0 because it
    // does not carry one.
    m.result = c.kind == kWireResponse ? -77 : 0;
    // The output of WireEncode is the reference that the other two encoders are held to, byte for
    // byte.
    std::vector<uint8_t> expected = before;
    ASSERT_EQ(c.encodes, WireEncode(m, expected)) << c.what;

    // Both lists only borrow from m.values, which therefore has to stay alive and unchanged until
    // the two encoders have run.
    std::vector<WireArg> args;
    std::vector<const WireValue*> refs;
    for (const WireValue& v : m.values) {
      // A null data pointer marks a null text. An empty text still has a pointer from data(), with
      // length 0, so the two stay apart.
      args.push_back({v.type, v.integer, v.real, v.type == 's' && !v.isNull ? v.text.data() : nullptr,
                      v.text.size()});
      refs.push_back(&v);
    }
    std::vector<uint8_t> fromArgs = before, fromRefs = before;
    EXPECT_EQ(c.encodes, WireEncodeArgs(m.kind, m.call, m.sequence, m.result, args.data(), args.size(), fromArgs))
        << c.what;
    EXPECT_EQ(c.encodes, WireEncodeValues(m.kind, m.call, m.sequence, m.result, refs.data(), refs.size(), fromRefs))
        << c.what;
    EXPECT_EQ(expected, fromArgs) << c.what;
    EXPECT_EQ(expected, fromRefs) << c.what;
    // Together with the two comparisons above, this shows that none of the three encoders touched
    // the output of a refused frame.
    if (!c.encodes) {
      EXPECT_EQ(before, fromArgs) << c.what << ": a refused frame appends nothing";
    }
  }
  // The frame at the limit is the largest one the decoder takes.
  std::vector<uint8_t> largest;
  ASSERT_TRUE(WireEncode(Request(kCallGetTankPropertiesEx2, 1, AtTheLimit(0)), largest));
  uint32_t size = 0;
  ASSERT_EQ(1, WirePeekFrame(largest.data(), largest.size(), &size));
  // Ties the limit to the body alone: the frame is four bytes longer than kWireMaxBody and is
  // still accepted.
  EXPECT_EQ(kWireMaxBody, size);
  WireMessage decoded;
  EXPECT_EQ(WireStatus::Ok, WireDecode(largest.data() + 4, size, decoded));
}

// A body decoded in place: numbers as WireDecode gives them, texts pointing into the body;
// a view used again for a shorter body keeps nothing of the longer one.
TEST(WireFormat, ViewDecodesInPlaceAndForgetsTheLastBody) {
  const char16_t odd[] = {u'a', 0, 0xD800, 0xFFFF};
  std::vector<uint8_t> frame = Encode(Response(kCallGetPortProperties, 9, 0,
                                               {WireValue::Int32(-5), WireValue::Text(odd, 4), WireValue::Int16(-2),
                                                WireValue::NullText(), WireValue::Text(u"", 0), WireValue::Real(2.5),
                                                WireValue::Int64(0x8000000000000001u)}));
  // The view's texts point into this buffer, so frame must outlive the view's use and must not be
  // changed or grown meanwhile.
  const uint8_t* body = frame.data() + 4;
  const size_t size = frame.size() - 4;
  WireView view;
  ASSERT_EQ(WireStatus::Ok, WireDecodeView(body, size, view));
  EXPECT_EQ(kWireResponse, view.kind);
  EXPECT_EQ(kCallGetPortProperties, view.call);
  EXPECT_EQ(9u, view.sequence);
  ASSERT_EQ(7u, view.count);
  // The decoder keeps the field letters as a string ending in zero, in wire order, which is what a
  // signature can be compared with.
  EXPECT_STREQ("ishssdq", view.types);
  EXPECT_TRUE(WireMatches(view, "ishssdq"));
  EXPECT_FALSE(WireMatches(view, "ishssd"));
  const WireField& text = view.fields[1];
  // The text has to lie inside the body, which proves that it was not copied. Its length counts
  // 16-bit units while the pointer steps in bytes, hence the factor 2.
  EXPECT_GE(text.text, body);
  EXPECT_LE(text.text + 2 * text.length, body + size);
  // Starts with other content to show that WireTextOf replaces the string, and that it empties it
  // for a null text instead of leaving the last one standing.
  std::u16string units = u"left over";
  WireTextOf(text, units);
  EXPECT_EQ(std::u16string(odd, 4), units);
  WireTextOf(view.fields[3], units);
  EXPECT_TRUE(view.fields[3].isNull);
  EXPECT_TRUE(units.empty());
  EXPECT_FALSE(view.fields[4].isNull);

  // The same body through the copying decoder is the reference for the view.
  WireMessage decoded;
  ASSERT_EQ(WireStatus::Ok, WireDecode(body, size, decoded));
  for (size_t i = 0; i < view.count; ++i) {
    WireValue v = WireValueOf(view.fields[i]);
    const WireValue& d = decoded.values[i];
    EXPECT_EQ(d.type, v.type) << i;
    // The integer and the real are compared for each type, so the member a field does not use has
    // to hold the same value in both decoders too.
    EXPECT_EQ(d.integer, v.integer) << i;
    EXPECT_EQ(0, std::memcmp(&d.real, &v.real, sizeof d.real)) << i;
    EXPECT_EQ(d.isNull, v.isNull) << i;
    EXPECT_EQ(d.text, v.text) << i;
  }

  std::vector<uint8_t> shorter = Encode(Request(kCallGetPortByOrdinal, 10, {WireValue::Int32(3)}));
  ASSERT_EQ(WireStatus::Ok, WireDecodeView(shorter.data() + 4, shorter.size() - 4, view));
  EXPECT_EQ(kWireRequest, view.kind);
  EXPECT_EQ(0, view.result);
  ASSERT_EQ(1u, view.count);
  // The longer body left seven letters in the view. This one must end after the first, or a
  // signature check would still see the old fields.
  EXPECT_STREQ("i", view.types);
  EXPECT_EQ(3, view.fields[0].integer);
  // A body that fails leaves the view as the last good one left it.
  shorter.pop_back();
  EXPECT_EQ(WireStatus::Malformed, WireDecodeView(shorter.data() + 4, shorter.size() - 4, view));
}

TEST(WireFormat, MalformedBodiesAreRefusedWhole) {
  std::vector<uint8_t> good = Encode(Request(kCallGetPortByOrdinal, 7, {WireValue::Int32(3)}));
  // Offsets for the edits below: magic at 0 and 1, kind at 2, call at 3, sequence at 5, count at
  // 9, the field's tag at 10 and its value from 11 to 14.
  std::vector<uint8_t> body(good.begin() + 4, good.end());
  ASSERT_EQ(15u, body.size());  // VQ, kind, call, sequence, count, 'i' + 4
  WireMessage d;
  ASSERT_EQ(WireStatus::Ok, WireDecode(body.data(), body.size(), d));

  struct Case {
    const char* what;
    // Changes a copy of the good body in one respect. Edits that resize to 10 keep the header with
    // its count of 1 and put another field behind it; the resize to 9 cuts off the count itself.
    std::function<void(std::vector<uint8_t>&)> edit;
  } cases[] = {
      {"bad magic", [](auto& b) { b[0] = 'X'; }},
      {"bad kind", [](auto& b) { b[2] = 3; }},
      {"kind 0", [](auto& b) { b[2] = 0; }},
      {"count above the body", [](auto& b) { b[9] = 2; }},
      {"count above the limit", [](auto& b) { b[9] = kWireMaxFields + 1; }},
      {"unknown tag", [](auto& b) { b[10] = 'x'; }},
      {"a 32-bit field cut short", [](auto& b) { b.pop_back(); }},
      {"a byte left over", [](auto& b) { b.push_back(0); }},
      {"header only", [](auto& b) { b.resize(9); }},
      {"text running past the end", [](auto& b) { b.resize(10); b.insert(b.end(), {'s', 5, 0, 0, 0, 'a', 0}); }},
      {"text of an odd byte count", [](auto& b) { b.resize(10); b.insert(b.end(), {'s', 1, 0, 0, 0, 'a'}); }},
      {"text length overflowing", [](auto& b) { b.resize(10); b.insert(b.end(), {'s', 0xFF, 0xFF, 0xFF, 0xFF}); }},
      {"text above the limit", [](auto& b) { b.resize(10); b.insert(b.end(), {'s', 0x00, 0x00, 0x01, 0x00}); }},
      {"16-bit field cut short", [](auto& b) { b.resize(10); b.insert(b.end(), {'h', 1}); }},
      {"double cut short", [](auto& b) { b.resize(10); b.insert(b.end(), {'d', 1, 2, 3, 4, 5, 6, 7}); }},
      {"64-bit field cut short", [](auto& b) { b.resize(10); b.insert(b.end(), {'q', 1}); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = body;
    c.edit(b);
    WireMessage out;
    // A marker that differs from the call in the body, so a decoder that writes the header before
    // it has checked the fields is found out.
    out.call = 999;
    EXPECT_EQ(WireStatus::Malformed, WireDecode(b.data(), b.size(), out)) << c.what;
    EXPECT_EQ(999, out.call) << c.what << ": nothing is half-filled";
  }
  // No bytes at all must be refused before anything is read through the null pointer.
  EXPECT_EQ(WireStatus::Malformed, WireDecode(nullptr, 0, d));

  uint32_t size = 0;
  // The length is stored with its lowest byte first: huge is 0x00100001, one above the limit of
  // 0x00100000 that max holds.
  const uint8_t zero[4] = {0, 0, 0, 0}, huge[4] = {0x01, 0x00, 0x10, 0x00}, max[4] = {0, 0, 0x10, 0};
  // Three bytes are too few for a length, so the answer is to wait for more. With four, a length
  // of 0 or one above the limit is an error at once, before a body is awaited.
  EXPECT_EQ(0, WirePeekFrame(zero, 3, &size));
  EXPECT_EQ(-1, WirePeekFrame(zero, 4, &size));
  EXPECT_EQ(-1, WirePeekFrame(huge, 4, &size));
  // Only the four length bytes are given here and the answer is still 1, so it does not say that
  // the body has arrived. The caller has to compare what it holds with 4 + size.
  EXPECT_EQ(1, WirePeekFrame(max, 4, &size));
  EXPECT_EQ(kWireMaxBody, size);
}

// The sequence number decides first: an earlier one is stale, a later one broken, and only the
// awaited one is held to the call and its signature. The earlier answer across the wrap lacks its
// field and still counts as stale, but an earlier answer must at least name a known call.
TEST(WireReplyDecoder, AcceptsOnlyTheAwaitedAnswer) {
  struct Case {
    const char* what;
    WireMessage message;
    ReplyStatus expected;
  } cases[] = {
      {"the answer", Response(kCallGetPortsCount, 10, 0, {WireValue::Int32(4)}), ReplyStatus::Ok},
      {"a failure", Response(kCallGetPortsCount, 10, 77, {}), ReplyStatus::Ok},
      {"an earlier answer", Response(kCallGetTanksCount, 9, 0, {WireValue::Int32(4)}), ReplyStatus::Stale},
      {"an earlier answer across the wrap", Response(kCallGetPortsCount, 0xFFFFFFFFu, 0, {}), ReplyStatus::Stale},
      {"an earlier answer to no call", Response(999, 9, 0, {}), ReplyStatus::Malformed},
      {"a later sequence", Response(kCallGetPortsCount, 11, 0, {WireValue::Int32(4)}), ReplyStatus::Malformed},
      {"another call", Response(kCallGetTanksCount, 10, 0, {WireValue::Int32(4)}), ReplyStatus::Malformed},
      {"wrong field type", Response(kCallGetPortsCount, 10, 0, {WireValue::Int16(4)}), ReplyStatus::Malformed},
      {"a failure with a field", Response(kCallGetPortsCount, 10, 1, {WireValue::Int32(4)}), ReplyStatus::Malformed},
      {"a request", Request(kCallGetPortsCount, 10, {WireValue::Int32(4)}), ReplyStatus::Malformed},
  };
  for (const Case& c : cases) {
    WireMessage m = c.message;
    std::vector<uint8_t> frame = Encode(m);
    // Neither a stale nor a broken answer may write the result, so this value must survive both.
    int32_t result = -99;
    std::vector<WireValue> values;
    // Sequence numbers wrap at 32 bits: 0xFFFFFFFF comes just before 0, so with 0 awaited it is an
    // earlier answer although the number is larger.
    uint32_t awaited = c.message.sequence == 0xFFFFFFFFu ? 0u : 10u;
    EXPECT_EQ(c.expected, WireDecodeReply(frame.data() + 4, frame.size() - 4, kCallGetPortsCount,
                                          awaited, &result, values))
        << c.what;
    if (c.expected == ReplyStatus::Ok) {
      // A failure is also Ok for the decoder: the status tells whether the answer could be read,
      // the result what the server said.
      EXPECT_EQ(c.message.result, result) << c.what;
    } else {
      EXPECT_EQ(-99, result) << c.what;
    }
  }
  // Every call's answer of its own signature is accepted.
  size_t n = 0;
  const WireCallInfo* calls = WireCallTable(&n);
  for (size_t i = 0; i < n; ++i) {
    // Call numbers run from 1 without a gap in table order, and both searches must return the
    // table's own entry, hence the comparison of addresses. A call inserted in the middle would
    // renumber those behind it.
    EXPECT_EQ(i + 1, calls[i].call) << calls[i].name;
    EXPECT_EQ(&calls[i], WireFindCall(calls[i].call));
    EXPECT_EQ(&calls[i], WireFindCallByName(calls[i].name));
    std::vector<WireValue> values;
    // Builds an answer from the signature itself, one default value for each letter, so a call
    // added to the table is covered without a change here.
    for (const char* t = calls[i].response; *t != 0; ++t) {
      WireValue v;
      v.type = *t;
      values.push_back(v);
    }
    std::vector<uint8_t> frame = Encode(Response(calls[i].call, 5, 0, values));
    int32_t result = -1;
    std::vector<WireValue> out;
    EXPECT_EQ(ReplyStatus::Ok, WireDecodeReply(frame.data() + 4, frame.size() - 4, calls[i].call, 5,
                                               &result, out))
        << calls[i].name;
  }
  // The two numbers just outside the table: calls start at 1, and kCallEnd is not a call.
  EXPECT_EQ(nullptr, WireFindCall(0));
  EXPECT_EQ(nullptr, WireFindCall(kCallEnd));
  EXPECT_EQ(nullptr, WireFindCallByName("DllVersion")) << "the library answers it alone";
}

// The bindings and the call table are separate descriptions of the same calls. The error text says
// where they part, so it is printed on a failure.
TEST(ServerDispatch, BindingsAgreeWithTheCallTable) {
  std::string error;
  EXPECT_TRUE(CheckBindings(error)) << error;
}

// A server connection fed by hand, with its answers decoded.
class ServerConnection : public ::testing::Test {
 protected:
  // This body runs after connection_ has been built from context_, so the pointers set here reach
  // the connection only because it refers to context_ and does not hold a copy.
  ServerConnection() {
    context_.station = &station_;
    context_.faults = &faults_;
  }
  // Takes the answers out of the connection: it decodes them in order and empties the buffer, so
  // the next call returns only what was written since.
  std::vector<WireMessage> Answers() {
    std::vector<WireMessage> all;
    // A reference to the connection's own buffer, so that the clear below really empties it.
    std::vector<uint8_t>& out = connection_.Output();
    size_t pos = 0;
    uint32_t size = 0;
    while (WirePeekFrame(out.data() + pos, out.size() - pos, &size) == 1) {
      WireMessage m;
      EXPECT_EQ(WireStatus::Ok, WireDecode(out.data() + pos + 4, size, m));
      all.push_back(m);
      pos += 4 + size;
    }
    // A remainder would mean a broken or half-written answer; the server is expected to put only
    // whole frames in its output.
    EXPECT_EQ(pos, out.size());
    out.clear();
    return all;
  }
  // Returns what the connection says: true to go on, false when it has to be ended.
  bool Feed(const std::vector<uint8_t>& bytes) { return connection_.Feed(bytes.data(), bytes.size()); }
  // Takes its own answer out, so a test starts with an empty output. A failed ASSERT leaves only
  // this method, and the test that called it goes on.
  void LogOn() {
    ASSERT_TRUE(Feed(Encode(Request(kCallClientLogonEx, 1,
                                    {WireValue::Int32(kWireProtocolVersion), WireValue::Int32(110),
                                     WireValue::Int32(5), WireValue::Int32(5124),
                                     WireValue::Int32(10000), WireValue::Int32(0),
                                     WireValue::Int32(0), WireValue::Int32(1024)}))));
    auto a = Answers();
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(VQ_OK, a[0].result);
  }

  // The order matters: connection_ is built last and destroyed first, so the station, the fault
  // plan and the context exist for as long as it does.
  CStation station_;
  CFaultPlan faults_;
  ServerContext context_;
  CConnection connection_{context_, 1};
};

// Both requests are well formed, so each gets an answer with its own error and Feed still returns
// true: a client may try to log on after an early call.
TEST_F(ServerConnection, CallsBeforeLogonAndWithTheWrongProtocol) {
  ASSERT_TRUE(Feed(Encode(Request(kCallGetPortsCount, 1, {}))));
  auto a = Answers();
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, a[0].result);
  EXPECT_EQ(1u, a[0].sequence);

  ASSERT_TRUE(Feed(Encode(Request(kCallClientLogonEx, 2,
                                  {WireValue::Int32(99), WireValue::Int32(0), WireValue::Int32(0),
                                   WireValue::Int32(0), WireValue::Int32(0), WireValue::Int32(0),
                                   WireValue::Int32(0), WireValue::Int32(0)}))));
  a = Answers();
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, a[0].result);
}

// Three requests are joined in one buffer: a count, a write that adds a port, and the count again.
// The second count can only be right if they are served in the order they came.
TEST_F(ServerConnection, SplitAndJoinedFramesAreServedInOrder) {
  LogOn();
  std::vector<uint8_t> two = Encode(Request(kCallGetPortsCount, 5, {}));
  const size_t firstSize = two.size();
  std::vector<uint8_t> second = Encode(Request(kCallSetPortProperties, 6,
                                               {WireValue::Int32(3), WireValue::Int32(30),
                                                WireValue::NullText(), WireValue::Int16(-1),
                                                WireValue::Int16(2), WireValue::Text(u"x", 1)}));
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint8_t> third = Encode(Request(kCallGetPortsCount, 7, {}));
  two.insert(two.end(), third.begin(), third.end());
  // One byte at a time: nothing is served before its frame is whole.
  for (size_t i = 0; i < two.size(); ++i) {
    ASSERT_TRUE(connection_.Feed(&two[i], 1));
    // The first frame is 14 bytes, 4 of length and 10 of header without fields, so the output is
    // empty up to i = 12 and holds an answer from i = 13 on. It is not taken out during the loop
    // and so stays filled.
    EXPECT_EQ(i + 1 < firstSize, connection_.Output().empty()) << "after byte " << i;
  }
  auto a = Answers();
  ASSERT_EQ(3u, a.size());
  EXPECT_EQ(5u, a[0].sequence);
  // No port before the write and one after it, which shows that the write took effect between the
  // two counts.
  EXPECT_EQ(0, a[0].values[0].integer);
  EXPECT_EQ(VQ_OK, a[1].result);
  EXPECT_EQ(7u, a[2].sequence);
  EXPECT_EQ(1, a[2].values[0].integer);
  // Looks into the station itself, so the write is checked apart from the server's own reading
  // calls.
  const Record* port = station_.Find(kPort, 3);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(-1, FieldInt(kPort, *port, "ProtocolID"));
}

// A write replaces the fields its call carries and keeps the others (the versions a port's
// set call does not carry); a write the station refuses leaves no trace in the next write.
TEST_F(ServerConnection, WritesKeepWhatTheirCallDoesNotCarry) {
  // Needed for the refusal further down, since a link to a missing grade is only checked in strict
  // mode.
  station_.strict = true;
  Record port = NewRecord(kPort);
  port[static_cast<size_t>(FindField(kPort, "HardwareVersion"))] = WireValue::Text(u"HW-1.2.3-long", 13);
  port[static_cast<size_t>(FindField(kPort, "Name"))] = WireValue::Text(u"old name", 8);
  station_.records[kPort][4] = port;
  LogOn();
  // Each request uses the sequence number 60, which the server accepts: it repeats the number in
  // its answer and does not ask for a rising one. Without an answer an empty message is returned,
  // so the caller does not read past the end.
  auto serve = [this](uint16_t call, std::vector<WireValue> v) {
    EXPECT_TRUE(Feed(Encode(Request(call, 60, std::move(v)))));
    auto a = Answers();
    EXPECT_EQ(1u, a.size());
    return a.empty() ? WireMessage{} : a[0];
  };
  auto setPort = [&](int32_t id, const char16_t* name) {
    return serve(kCallSetPortProperties,
                 {WireValue::Int32(id), WireValue::Int32(id * 10), WireValue::Text(name, std::char_traits<char16_t>::length(name)),
                  WireValue::Int16(-3), WireValue::Int16(2), WireValue::NullText()})
        .result;
  };
  // Port 4 exists and gets a longer name; port 6 does not and is created by the write.
  ASSERT_EQ(VQ_OK, setPort(4, u"a new name longer than before"));
  ASSERT_EQ(VQ_OK, setPort(6, u"new"));
  // The hardware version shows the difference: port 4 keeps the one it had, while port 6 must not
  // inherit it from the write before and has an empty one.
  struct Case {
    int32_t port;
    std::u16string name, hardware;
  } cases[] = {{4, u"a new name longer than before", u"HW-1.2.3-long"}, {6, u"new", u""}};
  for (const Case& c : cases) {
    WireMessage got = serve(kCallGetPortProperties, {WireValue::Int32(c.port)});
    ASSERT_EQ(VQ_OK, got.result) << c.port;
    ASSERT_EQ(5u, got.values.size());
    // The answer leaves out the identifier, so its fields stand one place earlier than in the
    // request that wrote them.
    EXPECT_EQ(c.port * 10, got.values[0].integer);
    EXPECT_EQ(c.name, got.values[1].text) << c.port;
    EXPECT_EQ(-3, got.values[2].integer) << "a 16-bit write read as 32 bits";
    EXPECT_TRUE(got.values[4].isNull);
    WireMessage details = serve(kCallGetDeviceDetails, {WireValue::Int32(c.port), WireValue::Int32(-1)});
    ASSERT_EQ(VQ_OK, details.result) << c.port;
    EXPECT_EQ(c.hardware, details.values[0].text) << c.port;
  }

  // Tank 1 exists; a write naming a missing grade is refused, the next write to it is whole.
  auto tank = [](int32_t grade, const char16_t* name, double capacity) {
    std::vector<WireValue> v = {WireValue::Int32(1), WireValue::Int32(1), WireValue::Text(name, 4),
                                WireValue::Int32(grade), WireValue::Int16(0), WireValue::Real(capacity)};
    for (int i = 0; i < 9; ++i) v.push_back(WireValue::Real(0));
    for (char t : std::string("ihiihi")) v.push_back(t == 'h' ? WireValue::Int16(0) : WireValue::Int32(0));
    return v;
  };
  // Grade -1 names no grade and passes the strict check; grade 9 in the next line names one that
  // is missing.
  ASSERT_EQ(VQ_OK, serve(kCallSetTankPropertiesEx2, tank(-1, u"good", 100)).result);
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, serve(kCallSetTankPropertiesEx2, tank(9, u"bad!", 666)).result);
  WireMessage got = serve(kCallGetTankPropertiesEx2, {WireValue::Int32(1)});
  ASSERT_EQ(VQ_OK, got.result);
  EXPECT_EQ(u"good", got.values[1].text) << "a refused write changes nothing";
  EXPECT_EQ(100.0, got.values[4].real);
  // A third write with other values shows that nothing of the refused one, neither its grade 9 nor
  // its 666, is carried into the record.
  ASSERT_EQ(VQ_OK, serve(kCallSetTankPropertiesEx2, tank(-1, u"next", 200)).result);
  got = serve(kCallGetTankPropertiesEx2, {WireValue::Int32(1)});
  ASSERT_EQ(VQ_OK, got.result);
  EXPECT_EQ(u"next", got.values[1].text);
  EXPECT_EQ(-1, got.values[2].integer);
  EXPECT_EQ(200.0, got.values[4].real);
}

// The line runs between a frame that can be read and one that cannot. A readable request with a
// wrong call or wrong fields is answered and the connection goes on; after a broken frame the next
// boundary cannot be relied on, so it ends.
TEST_F(ServerConnection, WrongRequestsGetAnAnswerBrokenFramesEndIt) {
  LogOn();
  struct Answered {
    const char* what;
    WireMessage request;
    int32_t result;
  } answered[] = {
      {"unknown call", Request(999, 2, {}), VQ_E_UNKNOWN_CALL},
      {"call 0", Request(0, 2, {}), VQ_E_UNKNOWN_CALL},
      {"missing field", Request(kCallGetPortByOrdinal, 3, {}), VQ_E_BAD_ARGUMENT},
      {"field of another type", Request(kCallGetPortByOrdinal, 4, {WireValue::Int16(1)}), VQ_E_BAD_ARGUMENT},
      {"field too many", Request(kCallGetPortsCount, 5, {WireValue::Int32(1)}), VQ_E_BAD_ARGUMENT},
  };
  for (const Answered& c : answered) {
    // All the cases share one connection, so each also shows that the error before it did no
    // lasting harm.
    ASSERT_TRUE(Feed(Encode(c.request))) << c.what;
    auto a = Answers();
    ASSERT_EQ(1u, a.size()) << c.what;
    EXPECT_EQ(c.result, a[0].result) << c.what;
    EXPECT_EQ(c.request.sequence, a[0].sequence) << c.what;
    EXPECT_TRUE(a[0].values.empty());
  }

  // The response is intact as a frame but runs in the wrong direction, and a server must not take
  // one. The second length is 0x00100001, one above the limit.
  struct Broken {
    const char* what;
    std::vector<uint8_t> bytes;
  } broken[] = {
      {"length 0", {0, 0, 0, 0}},
      {"length above the maximum", {1, 0, 0x10, 0}},
      {"garbage", {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"a response", Encode(Response(kCallGetPortsCount, 1, 0, {}))},
  };
  for (const Broken& c : broken) {
    // A new connection for each case, since the one before has ended. It has not logged on, so a
    // broken frame ends a connection in that state too.
    CConnection fresh(context_, 2);
    EXPECT_FALSE(fresh.Feed(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_TRUE(fresh.Output().empty()) << c.what;
  }
}

// A rule names a call, for Fail also a result after =, and with @ which of that call's uses it
// strikes, counted from 1. The letter case of the name does not matter, as getgradescount shows.
TEST_F(ServerConnection, FaultRulesCountEachCall) {
  std::string error;
  ASSERT_TRUE(faults_.Add(FaultAction::Fail, "GetPortsCount=42@2", error)) << error;
  ASSERT_TRUE(faults_.Add(FaultAction::Silent, "GetTanksCount", error)) << error;
  ASSERT_TRUE(faults_.Add(FaultAction::Drop, "getgradescount@1", error)) << error;
  LogOn();
  // The rule =42@2 strikes the second use only: the first and third are answered normally, and the
  // logon before them does not count.
  const int32_t expected[3] = {VQ_OK, 42, VQ_OK};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(Feed(Encode(Request(kCallGetPortsCount, 10 + i, {}))));
    auto a = Answers();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(expected[i], a[0].result) << i;
  }
  // Silent keeps the connection open without an answer, the way a client runs into its timeout;
  // the drop below makes Feed return false instead.
  ASSERT_TRUE(Feed(Encode(Request(kCallGetTanksCount, 20, {}))));
  EXPECT_TRUE(Answers().empty()) << "a silent call gets no answer";
  EXPECT_FALSE(Feed(Encode(Request(kCallGetGradesCount, 21, {}))));

  // A Fail rule needs a result that is a number other than 0 and fits 32 bits. A use of 0 or an @
  // without a number is refused, and so is a name that is not among the known calls.
  struct Bad {
    FaultAction action;
    const char* text;
  } bad[] = {{FaultAction::Fail, "GetPortsCount"},       {FaultAction::Fail, "GetPortsCount=0"},
             {FaultAction::Fail, "GetPortsCount=x"},     {FaultAction::Fail, "GetPortsCount=1@0"},
             {FaultAction::Fail, "NoSuchCall=1"},        {FaultAction::Drop, "ResultString"},
             {FaultAction::Silent, "GetPortsCount@"},    {FaultAction::Fail, "GetPortsCount=99999999999"}};
  for (const Bad& b : bad) EXPECT_FALSE(faults_.Add(b.action, b.text, error)) << b.text;
}

// The same link rules as at loading, applied here to one write at a time. The order of the steps
// matters, since each write may only name what the earlier ones have created.
TEST_F(ServerConnection, StrictStationRefusesMissingParentsAndLoops) {
  station_.strict = true;
  LogOn();
  auto call = [this](uint16_t c, std::vector<WireValue> v) {
    EXPECT_TRUE(Feed(Encode(Request(c, 50, std::move(v)))));
    auto a = Answers();
    // -1000 shows in the failure message that there was no answer, or more than one, instead of a
    // result of the server.
    return a.size() == 1 ? a[0].result : -1000;
  };
  auto tank = [](int32_t id, int32_t grade) {
    std::vector<WireValue> v = {WireValue::Int32(id), WireValue::Int32(1), WireValue::NullText(),
                                WireValue::Int32(grade), WireValue::Int16(0)};
    for (int i = 0; i < 10; ++i) v.push_back(WireValue::Real(0));
    for (char t : std::string("ihiihi")) v.push_back(t == 'h' ? WireValue::Int16(0) : WireValue::Int32(0));
    return v;
  };
  auto client = [](int32_t id, int16_t type, int32_t parent) {
    std::vector<WireValue> v = {WireValue::Int32(id)};
    // The letters describe the 19 fields behind the identifier, so a field's place in v is one
    // higher than in the string: the type at v[11] is its letter 10, an h, and the parent at v[16]
    // its letter 15, an i.
    for (char t : std::string("isshhsssshhhdhdisdi")) {
      WireValue x;
      x.type = t;
      v.push_back(x);
    }
    v[11] = WireValue::Int16(type);
    v[16] = WireValue::Int32(parent);
    return v;
  };
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, call(kCallSetTankPropertiesEx2, tank(1, 2)));
  EXPECT_EQ(VQ_OK, call(kCallSetTankPropertiesEx2, tank(1, -1)));
  // Creates the grade that the first tank write lacked, after which the same write is accepted.
  EXPECT_EQ(VQ_OK, call(kCallSetGradePropertiesEx, {WireValue::Int32(2), WireValue::Int32(2),
                                                     WireValue::NullText(), WireValue::NullText(),
                                                     WireValue::NullText(), WireValue::Int16(0)}));
  EXPECT_EQ(VQ_OK, call(kCallSetTankPropertiesEx2, tank(1, 2)));

  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, call(kCallSetCardClientPropertiesEx4, client(3, 4, 2)));
  // A type 1 client with parent 0 stands alone and can be the top of the chain that the next two
  // writes hang below it.
  EXPECT_EQ(VQ_OK, call(kCallSetCardClientPropertiesEx4, client(1, 1, 0)));
  EXPECT_EQ(VQ_OK, call(kCallSetCardClientPropertiesEx4, client(2, 4, 1)));
  EXPECT_EQ(VQ_OK, call(kCallSetCardClientPropertiesEx4, client(3, 6, 2)));
  // Client 1 under client 3 would close the loop 1 -> 3 -> 2 -> 1; a client under itself too.
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, call(kCallSetCardClientPropertiesEx4, client(1, 4, 3)));
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, call(kCallSetCardClientPropertiesEx4, client(4, 4, 4)));
  // Client 1 exists, yet types 5 and 7 are refused as naming a missing record, so for these types
  // it does not count as the parent. Only the type differs from what client 2 was allowed.
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, call(kCallSetCardClientPropertiesEx4, client(5, 5, 1)));
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, call(kCallSetCardClientPropertiesEx4, client(7, 7, 1)));
  // The refused write asked for type 4 under client 3; the type 1 from the first write has to be
  // still there.
  EXPECT_EQ(1, FieldInt(kCardClient, *station_.Find(kCardClient, 1), "CardType"))
      << "a refused write changes nothing";
}

}  // namespace
