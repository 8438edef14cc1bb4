// The server stand-in's state file: written and read back unchanged, every defect refused
// with its line, and the shipped sample station valid and holding what it promises.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "CStation.h"
#include "StationFile.h"
#include "VQClient.h"

namespace {

// A file that cannot be opened gives an empty string, not a failure here, so the tests that call
// this must notice through their own checks.
std::string Sample() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/sim/server/stations/sample.station");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two null texts are equal whatever characters they still hold. For the integer types the declared
// type must agree too, so a 16-bit 5 and a 32-bit 5 differ.
bool SameValue(const WireValue& a, const WireValue& b) {
  if (a.type != b.type || a.isNull != b.isNull) return false;
  // Compared by bits, because == would take -0.0 for 0.0 and would call a NaN different from
  // itself.
  if (a.type == 'd') return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
  if (a.type == 's') return a.isNull || a.text == b.text;
  return a.integer == b.integer;
}

// The sample is the base and three edge cases are laid over it: a port, a tank and the server
// version. The station then goes through FormatStation and ParseStation and is compared field by
// field.
TEST(StationFile, WrittenStationReadsBackUnchanged) {
  CStation s;
  std::string loadError;
  ASSERT_TRUE(ParseStation(Sample(), s, loadError)) << loadError;
  // Values at the edges of every field type.
  Record port = NewRecord(kPort);
  // Holds a zero in the middle, so the length has to be passed along. 0xD800 is half of a
  // surrogate pair and has no UTF-8 form, so the writer needs an escape to carry it through.
  const char16_t odd[] = {u'"', u'\\', u'\n', u'\t', u'\r', 0, 0x7F, 0xE9, 0xD800, 0xFFFF, u'x'};
  port[1] = WireValue::Text(odd, sizeof odd / sizeof odd[0]);
  // Written as a difference because 2147483648 does not fit an int: the minus sign would be
  // applied to a wider constant.
  port[2] = WireValue::Int32(-2147483647 - 1);
  port[3] = WireValue::Int16(-32768);
  port[4] = WireValue::NullText();
  // All 64 bits set, which is -1 when read as signed. Field 7 below gets only the top bit, the
  // lowest signed 64-bit value.
  port[5] = WireValue::Int64(0xFFFFFFFFFFFFFFFFu);
  port[6] = WireValue::Int32(-1);  // a mask with bit 31 set, written in hexadecimal
  port[7] = WireValue::Int64(0x8000000000000000u);
  // The largest identifier the reader takes; the defect test below shows 2147483648 refused.
  s.records[kPort][2147483647] = port;
  Record tank = NewRecord(kTank);
  // The reals where a decimal form most easily loses something: the sign of zero, the smallest and
  // largest magnitudes, infinity, and fractions such as 0.1 that have no exact binary form. They
  // fill tank fields 6 to 13.
  const double reals[] = {-0.0, 4.9406564584124654e-324, 1.7976931348623157e308, 0.1,
                          std::numeric_limits<double>::infinity(), -1e-300, 1.23456, 12345.67};
  for (int i = 0; i < 8; ++i) tank[static_cast<size_t>(6 + i)] = WireValue::Real(reals[i]);
  s.records[kTank][77] = tank;
  s.serverVersion = u"v \"2\" \u00e9";

  std::string text = FormatStation(s);
  CStation back;
  std::string error;
  ASSERT_TRUE(ParseStation(text, back, error)) << error;
  EXPECT_EQ(s.serverVersion, back.serverVersion);
  for (int k = 0; k < kKindCount; ++k) {
    // The sizes are compared first because the loop walks only the records of s, so one that
    // exists only in back would otherwise go unseen.
    ASSERT_EQ(s.records[k].size(), back.records[k].size()) << KindInfo(k).word;
    for (const auto& [id, r] : s.records[k]) {
      const Record* b = back.Find(k, id);
      ASSERT_NE(nullptr, b) << KindInfo(k).word << " " << id;
      for (size_t f = 0; f < r.size(); ++f) {
        EXPECT_TRUE(SameValue(r[f], (*b)[f]))
            << KindInfo(k).word << " " << id << " " << KindInfo(k).fields[f].name;
      }
    }
  }
  // Comparing the texts also covers what the field loop cannot see, such as the order of the
  // records and the form chosen for a number.
  EXPECT_EQ(text, FormatStation(back)) << "a second write gives the same text";
}

// One text mixes CRLF and LF line ends, blank and comment lines, indentation, and kinds and keys
// in other letter cases; all of it must still reach the same fields.
TEST(StationFile, ReaderTakesCommentsCaseAndBothNumberForms) {
  CStation s;
  std::string error;
  ASSERT_TRUE(ParseStation("; comment\r\n\r\n  [PORT 3]  \r\n  number=  7 \r\nDeviceType = 0xFFFF\r\n"
                           "name = \"caf\xC3\xA9 \xF0\x9F\x98\x80\"\r\nChannels = 0xFFFFFFFF\r\n"
                           "KeyA = -1\r\n[Grade 1]\nprice3 = +1.5e2\nPrice4 = -0\n",
                           s, error))
      << error;
  const Record* p = s.Find(kPort, 3);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(7, FieldInt(kPort, *p, "Number"));
  // A hexadecimal number gives the bits of its field, a decimal one its value: 0xFFFF fills 16
  // bits and reads as -1, while the decimal 32768 is refused for a 16-bit field in the next test.
  EXPECT_EQ(-1, FieldInt(kPort, *p, "DeviceType"));
  EXPECT_EQ(-1, FieldInt(kPort, *p, "Channels"));
  EXPECT_EQ(-1, FieldInt(kPort, *p, "KeyA"));
  // The last four bytes of the name are U+1F600, which lies above 0xFFFF and so becomes the pair
  // 0xD83D 0xDE00: 0x1F600 - 0x10000 is 0xF600, whose upper ten bits are 0x3D and lower ten 0x200.
  EXPECT_EQ((std::u16string{u'c', u'a', u'f', 0xE9, u' ', 0xD83D, 0xDE00}), (*p)[1].text);
  EXPECT_FALSE((*p)[4].isNull) << "a text left out is empty, not null";
  EXPECT_EQ(150.0, (*s.Find(kGrade, 1))[7].real);
}

// Numbers and identifiers are tried one step outside their range, such as 32768 and -32769 for 16
// bits. The bytes that are not UTF-8 include a cut sequence (E2 82), an overlong zero (C0 80) and
// an encoded surrogate (ED A0 80).
TEST(StationFile, DefectsAreRefusedWithTheirLine) {
  struct Case {
    // A std::string and not a pointer, because the last case is built at run time: 65536
    // characters, one more than a text may have.
    std::string text;
    const char* error;
  } cases[] = {
      {"Number = 1\n", "line 1: a field before any record header"},
      {"[port 1\n", "line 1: a record header must end with ]"},
      {"\n[pump]\n", "line 2: a record needs an identifier"},
      {"[pump 0]\n", "line 1: a record needs an identifier"},
      {"[pump 2147483648]\n", "line 1: a record needs an identifier"},
      {"[pump x]\n", "line 1: a record needs an identifier"},
      {"[nozzle 1]\n", "line 1: unknown record kind \"nozzle\""},
      {"[pump 1]\n[pump 1]\n", "line 2: record [pump 1] given twice"},
      {"[station]\n[station]\n", "line 2: [station] given twice"},
      {"[station]\nName = \"x\"\n", "line 2: unknown key \"Name\" in [station]"},
      {"[station]\nServerVersion = null\n", "line 2: ServerVersion cannot be null"},
      {"[pump 1]\nNumber = 1\nnumber = 2\n", "line 3: key \"number\" given twice"},
      {"[pump 1]\nColour = 1\n", "line 2: unknown key \"Colour\" in a pump record"},
      {"[pump 1]\nNumber\n", "line 2: expected \"[kind id]\" or \"Key = value\""},
      {"[pump 1]\nSide = 32768\n", "line 2: \"32768\" is not an integer of 16 bits"},
      {"[pump 1]\nSide = -32769\n", "line 2: \"-32769\" is not an integer of 16 bits"},
      {"[pump 1]\nSide = 0x10000\n", "line 2: \"0x10000\" is not an integer of 16 bits"},
      {"[pump 1]\nNumber = 2147483648\n", "line 2: \"2147483648\" is not an integer of 32 bits"},
      {"[pump 1]\nNumber = 1 2\n", "line 2: \"1 2\" is not an integer of 32 bits"},
      {"[pump 1]\nNumber = \n", "line 2: \"\" is not an integer of 32 bits"},
      {"[pump 1]\nNumber = 0x\n", "line 2: \"0x\" is not an integer of 32 bits"},
      {"[port 1]\nKeyA = 0x10000000000000000\n", "line 2: \"0x10000000000000000\" is not an integer of 64 bits"},
      {"[port 1]\nKeyA = -9223372036854775809\n", "line 2: \"-9223372036854775809\" is not an integer of 64 bits"},
      {"[grade 1]\nPrice1 = 1,5\n", "line 2: \"1,5\" is not a real number"},
      {"[grade 1]\nPrice1 = +-1\n", "line 2: \"+-1\" is not a real number"},
      {"[grade 1]\nName = abc\n", "line 2: a text must be in double quotes, or null"},
      {"[grade 1]\nName = \"a\"b\"\n", "line 2: a double quote inside a text must be written \\\""},
      {"[grade 1]\nName = \"a\\\"\n", "line 2: a text ends in a lone backslash"},
      {"[grade 1]\nName = \"abc\n", "line 2: a text must be in double quotes, or null"},
      {"[grade 1]\nName = \"a\\q\"\n", "line 2: unknown escape in a text"},
      {"[grade 1]\nName = \"\\u12\"\n", "line 2: \\u needs four hexadecimal digits"},
      {"[grade 1]\nName = \"\\u12G4\"\n", "line 2: \\u needs four hexadecimal digits"},
      {"[grade 1]\nName = \"a\x01\"\n", "line 2: a control character in a text must be escaped"},
      {"[grade 1]\nName = \"\xC3\"\n", "line 2: a text holds bytes that are not UTF-8"},
      {"[grade 1]\nName = \"\xC0\x80\"\n", "line 2: a text holds bytes that are not UTF-8"},
      {"[grade 1]\nName = \"\xED\xA0\x80\"\n", "line 2: a text holds bytes that are not UTF-8"},
      {"[grade 1]\nName = \"\xE2\x82\"\n", "line 2: a text holds bytes that are not UTF-8"},
      {"[grade 1]\nName = \"" + std::string(65536, 'x') + "\"\n", "line 2: a text is longer than 65535 characters"},
  };
  for (const Case& c : cases) {
    CStation s;
    // Planted before the parse so that the count afterwards tells both ways of going wrong: 0 if
    // the reader cleared the station first, 2 if it kept a [pump 1] read before the defect.
    s.records[kPump][9] = NewRecord(kPump);
    std::string error;
    EXPECT_FALSE(ParseStation(c.text, s, error)) << c.error;
    // rfind from position 0 asks whether the message starts with the expected words, so the reader
    // may add detail after them.
    EXPECT_EQ(0u, error.rfind(c.error, 0)) << "got: " << error;
    EXPECT_EQ(1u, s.records[kPump].size()) << "a refused file changes nothing";
  }
}

// Each text is well formed and fails only through its links. In the two-client case 1 names 2 and
// 2 names 1, and the message names client 1. The type 8 case names number 1 and is still refused
// as missing, so for that type client 1 itself does not count as the parent.
TEST(StationFile, StrictLoadRefusesMissingRecordsAndLoops) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[tank 1]\nGrade = 4\n", "[tank 1] names a record that does not exist"},
      {"[pump 1]\n[hose 2]\nPumpID = 1\nTankID = 3\n", "[hose 2] names a record that does not exist"},
      {"[hose 2]\nPumpID = 1\nTankID = -1\n", "[hose 2] names a record that does not exist"},
      {"[client 1]\nCardType = 8\nParentID = 1\n", "[client 1] names a record that does not exist"},
      {"[client 1]\nCardType = 4\nParentID = 2\n[client 2]\nCardType = 6\nParentID = 1\n",
       "[client 1] is part of a loop of parents"},
      {"[client 5]\nCardType = 4\nParentID = 5\n", "[client 5] is part of a loop of parents"},
  };
  for (const Case& c : cases) {
    CStation s;
    // The mode is part of the station handed in and has to be set before the parse, which reads it
    // from there.
    s.strict = true;
    std::string error;
    EXPECT_FALSE(ParseStation(c.text, s, error)) << c.text;
    // The whole message is compared here: it names the record and carries no line number.
    EXPECT_EQ(c.error, error);
    // The same text must load when strict is off, which shows that the links alone caused the
    // refusal.
    CStation lax;
    EXPECT_TRUE(ParseStation(c.text, lax, error)) << "without --strict: " << c.text;
  }
}

TEST(StationFile, SampleStationIsValidAndHoldsWhatItPromises) {
  CStation s;
  s.strict = true;
  std::string error;
  ASSERT_TRUE(ParseStation(Sample(), s, error)) << error;

  for (int k = 0; k < kKindCount; ++k) EXPECT_FALSE(s.records[k].empty()) << KindInfo(k).word;
  // The identifiers have a gap, so the third port is number 5: code that takes a position for an
  // identifier fails on this station. The comparison also relies on the records being walked in
  // ascending order.
  std::vector<int32_t> ports;
  for (const auto& p : s.records[kPort]) ports.push_back(p.first);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 5, 6}), ports);
  EXPECT_EQ((1 << 11) | (1 << 15) | (1 << 20), FieldInt(kPort, *s.Find(kPort, 5), "Channels"));
  // Some bit above the lower 32 must be set, so a client that cuts this field to 32 bits can be
  // caught with the sample.
  EXPECT_NE(0, FieldInt(kPort, *s.Find(kPort, 5), "PanID") >> 32);
  // Null and not merely empty, so the sample exercises the difference between the two.
  EXPECT_TRUE((*s.Find(kPort, 2))[static_cast<size_t>(FindField(kPort, "SerialNo"))].isNull);

  // A zero price between two others that are not zero: reading must not stop at the first zero.
  const Record& grade2 = *s.Find(kGrade, 2);
  EXPECT_NE(0.0, grade2[static_cast<size_t>(FindField(kGrade, "Price1"))].real);
  EXPECT_EQ(0.0, grade2[static_cast<size_t>(FindField(kGrade, "Price2"))].real);
  EXPECT_NE(0.0, grade2[static_cast<size_t>(FindField(kGrade, "Price3"))].real);
  EXPECT_EQ(FieldInt(kTank, *s.Find(kTank, 1), "Grade"), FieldInt(kTank, *s.Find(kTank, 2), "Grade"));

  // Keyed by pump, with the hose numbers in the order of the hose identifiers. A pump without
  // hoses gives an empty list through operator[], so the checks below fail plainly instead of
  // reading a missing entry.
  std::map<int64_t, std::vector<int64_t>> hoseNumbers;
  bool price123456 = false;
  for (const auto& [id, h] : s.records[kHose]) {
    hoseNumbers[FieldInt(kHose, h, "PumpID")].push_back(FieldInt(kHose, h, "Number"));
    // An exact comparison holds because the reader and the compiler must both arrive at the double
    // nearest to 1.23456.
    price123456 |= h[static_cast<size_t>(FindField(kHose, "Price1"))].real == 1.23456;
  }
  EXPECT_EQ((std::vector<int64_t>{1, 2, 4}), hoseNumbers[1]);
  EXPECT_EQ(9u, hoseNumbers[2].size());
  EXPECT_TRUE(price123456);

  std::set<int64_t> attendantTypes, cardTypes;
  for (const auto& [id, a] : s.records[kAttendant]) attendantTypes.insert(FieldInt(kAttendant, a, "Type"));
  // Other attendant types may occur beside these two, whereas the card types below must be exactly
  // the listed set.
  EXPECT_TRUE(attendantTypes.count(0) && attendantTypes.count(2));
  for (const auto& [id, c] : s.records[kCardClient]) cardTypes.insert(FieldInt(kCardClient, c, "CardType"));
  EXPECT_EQ((std::set<int64_t>{1, 4, 5, 7, 8}), cardTypes);
  // The chain: client 3 (type 4) under client 2 (type 4) under client 1.
  EXPECT_EQ(2, FieldInt(kCardClient, *s.Find(kCardClient, 3), "ParentID"));
  EXPECT_EQ(4, FieldInt(kCardClient, *s.Find(kCardClient, 2), "CardType"));
  EXPECT_EQ(1, FieldInt(kCardClient, *s.Find(kCardClient, 2), "ParentID"));
  EXPECT_EQ(12345.67, (*s.Find(kCardClient, 3))[static_cast<size_t>(FindField(kCardClient, "Odometer"))].real);
}

}  // namespace
