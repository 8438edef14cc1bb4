// CStr: absent versus empty, growth, the text operations, parsers, case tables, limits,
// formatting, resources and OLE strings.
#include "CStr.h"

#include <gtest/gtest.h>

#include "WideShow.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <string>
#include <vector>
#include "vq/strtable.h"

namespace {

// Takes Length() characters instead of reading up to the terminator, so an embedded 0 character
// takes part in a comparison. An absent string, whose Wide() is null, becomes marker text and so
// differs from an empty one.
std::u16string W(const CStr& s) { return s.Wide() != nullptr ? std::u16string(s.Wide(), s.Length()) : u"<absent>"; }


#define EXPECT_WIDE(s, expected) EXPECT_EQ(Show(W(s)), Show(expected))

// Length() is 0 for both kinds, so callers that care must ask IsAbsent() or Wide(). Narrow() never
// hands out null here: the absent string reads as the text "<null>".
TEST(CStrTest, AbsentAndEmptyAreToldApart) {
  CStr absent;
  EXPECT_TRUE(absent.IsAbsent());
  EXPECT_STREQ(absent.Narrow(), "<null>");
  EXPECT_EQ(absent.Wide(), nullptr);
  EXPECT_EQ(absent.Length(), 0);
  EXPECT_EQ(absent.At(1), 0);

  CStr empty("");
  EXPECT_FALSE(empty.IsAbsent());
  EXPECT_STREQ(empty.Narrow(), "");
  ASSERT_NE(empty.Wide(), nullptr);
  EXPECT_EQ(empty.Wide()[0], 0);
  EXPECT_EQ(empty.Length(), 0);

  // The casts choose between the narrow and the wide constructor; a bare nullptr would fit both.
  EXPECT_TRUE(CStr(static_cast<const char*>(nullptr)).IsAbsent());
  EXPECT_TRUE(CStr(static_cast<const WCHAR*>(nullptr)).IsAbsent());
  EXPECT_TRUE(CStr(absent).IsAbsent());
}

// Making a string absent also gives up its buffer, hence capacity 0. That differs from assigning a
// shorter or empty text, which leaves the string present.
TEST(CStrTest, NullAssignmentsMakeTheStringAbsent) {
  struct Case {
    const char* name;
    void (*assign)(CStr&);
  };
  // The count passed with a null wide pointer has no effect: the string becomes absent, not three
  // characters long.
  const Case cases[] = {
      {"narrow null", [](CStr& s) { s.Assign(static_cast<const char*>(nullptr)); }},
      {"wide null", [](CStr& s) { s.Assign(static_cast<const WCHAR*>(nullptr)); }},
      {"wide null with count", [](CStr& s) { s.Assign(static_cast<const WCHAR*>(nullptr), 3); }},
      {"absent CStr", [](CStr& s) { s.Assign(CStr()); }},
      {"Release", [](CStr& s) { s.Release(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStr s("text");
    // Asking for the narrow view before the change makes the later check meaningful: a view kept
    // from "text" must not be returned once the string is absent.
    EXPECT_STREQ(s.Narrow(), "text");
    c.assign(s);
    EXPECT_EQ(s.Wide(), nullptr);
    EXPECT_STREQ(s.Narrow(), "<null>");
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 0);
  }
}

// The capacity is the length plus 2, rounded up to a multiple of 32. So 30 needs 32 and fits
// exactly, 31 needs 33 and takes 64, 62 fits 64, and 63 takes 96. The last case, 32734 + 2 =
// 32736, is 1023 steps of 32.
TEST(CStrTest, CapacityGrowsInStepsOf32) {
  const struct {
    int length;
    int capacity;
  } cases[] = {{0, 32}, {1, 32}, {30, 32}, {31, 64}, {62, 64}, {63, 96}, {32734, 32736}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(static_cast<size_t>(c.length), 'a');
    CStr s(text.c_str());
    EXPECT_EQ(s.Length(), c.length);
    EXPECT_EQ(s.Capacity(), c.capacity);
    EXPECT_EQ(s.Wide()[c.length], 0);  // terminator
  }
}

TEST(CStrTest, AppendGrowsKeepingTheTextAndNeverShrinks) {
  CStr s;
  std::u16string expected;
  // The letters cycle with a period of 26, which does not divide the step of 32, so text lost or
  // shifted by a reallocation shows up. ASSERT stops at the first bad length instead of repeating
  // the failure up to 200 times.
  for (int i = 0; i < 200; ++i) {
    WCHAR c = static_cast<WCHAR>(u'A' + i % 26);
    s.Append(c);
    expected += c;
    ASSERT_EQ(W(s), expected) << i;
    ASSERT_GE(s.Capacity(), s.Length() + 2);
    ASSERT_EQ(s.Capacity() % 32, 0);
  }
  // 200 characters need 202 elements, and seven steps of 32 make 224. The short text assigned next
  // reuses that buffer.
  EXPECT_EQ(s.Capacity(), 224);
  s.Assign("short");
  EXPECT_EQ(s.Capacity(), 224);

  CStr t("abc");
  t.Append(CStr("defghijklmnopqrstuvwxyz0123456789"));  // 36 characters: grows to 64
  t.Append("!");
  EXPECT_STREQ(t.Narrow(), "abcdefghijklmnopqrstuvwxyz0123456789!");
  EXPECT_EQ(t.Capacity(), 64);
  // The source is the destination's own buffer: 37 + 37 characters need 76 elements, more than the
  // 64 there are, so the old text must stay readable until it has been copied twice.
  t.Append(t);  // appending itself across a reallocation
  EXPECT_STREQ(t.Narrow(), "abcdefghijklmnopqrstuvwxyz0123456789!abcdefghijklmnopqrstuvwxyz0123456789!");
}

// On a present string every kind of nothing is a no-op. On an absent one the source decides: an
// empty or null narrow text leaves it absent, while a CStr, even an absent one, makes it present
// and empty.
TEST(CStrTest, AppendOfNothing) {
  CStr s("ab");
  s.Append(CStr()).Append(CStr("")).Append("").Append(static_cast<const char*>(nullptr));
  EXPECT_STREQ(s.Narrow(), "ab");

  CStr absent;
  absent.Append("");
  EXPECT_TRUE(absent.IsAbsent()) << "empty narrow text changes nothing";
  absent.Append(static_cast<const char*>(nullptr));
  EXPECT_TRUE(absent.IsAbsent());
  absent.Append("x");
  EXPECT_STREQ(absent.Narrow(), "x");

  CStr other;
  other.Append(CStr());  // reserves first, so the string becomes present and empty
  EXPECT_FALSE(other.IsAbsent());
  EXPECT_STREQ(other.Narrow(), "");
}

TEST(CStrTest, ReserveKeepsOrClearsOnlyWhenItReallocates) {
  CStr s("hello");
  s.Reserve(20, false);  // fits: nothing happens, even without keep
  EXPECT_STREQ(s.Narrow(), "hello");
  EXPECT_EQ(s.Capacity(), 32);

  // Reserve counts characters, not elements: 100 + 2 rounds up to 128, and 200 + 2 below to 224.
  s.Reserve(100, true);
  EXPECT_STREQ(s.Narrow(), "hello");
  EXPECT_EQ(s.Capacity(), 128);

  // Without keep, a reallocation leaves an empty but present and terminated string, so callers
  // must not expect the old text after a growing Reserve.
  s.Reserve(200, false);
  EXPECT_EQ(s.Capacity(), 224);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Wide()[0], 0);

  CStr absent;
  absent.Reserve(5, true);
  EXPECT_FALSE(absent.IsAbsent());
  EXPECT_EQ(absent.Length(), 0);

  CStr big;
  big.Reserve(32767, false);  // beyond the longest text: room for the longest text
  EXPECT_EQ(big.Capacity(), 32736);
  // A negative request counts as zero characters and still yields the smallest buffer, which makes
  // the string present.
  CStr negative;
  negative.Reserve(-5, false);
  EXPECT_EQ(negative.Capacity(), 32);
}

TEST(CStrTest, Mid) {
  // Positions start at 1. A start below 1 is moved to 1 without shortening the count, so (-4, 2)
  // gives "AB". A count past the end takes what is there, and a count of zero or less gives an
  // empty text. In (1, 32767) the sum of start and count no longer fits an int16_t.
  const struct {
    int16_t start, count;
    const char* expected;
  } cases[] = {
      {1, 5, "ABCDE"}, {0, 3, "ABC"},  {-4, 2, "AB"}, {2, 3, "BCD"}, {4, 10, "DE"},
      {5, 1, "E"},     {6, 1, ""},     {7, 2, ""},    {3, 0, ""},    {3, -2, ""},
      {1, 32767, "ABCDE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Mid(" << c.start << ", " << c.count << ")");
    CStr s("ABCDE");
    s.Mid(c.start, c.count);
    EXPECT_STREQ(s.Narrow(), c.expected);
    // Mid works within the string, so a new terminator has to be put at the shorter end.
    EXPECT_EQ(s.Wide()[s.Length()], 0);
  }
  CStr absent;
  absent.Mid(1, 2);
  EXPECT_TRUE(absent.IsAbsent());
}

TEST(CStrTest, Find) {
  // Results count from 1 and 0 means not found, also when the search starts inside a match. An
  // empty or absent needle matches at the start position itself, even at 50 in a text of 11
  // characters, but an absent haystack gives 0 for any needle. A start below 1 counts as 1.
  const struct {
    const char* haystack;  // nullptr: absent
    const char* needle;    // nullptr: absent
    int16_t start;
    int16_t expected;
  } cases[] = {
      {"TankGauge01", "Tank", 1, 1},   {"TankGauge01", "Gauge", 1, 5}, {"TankGauge01", "tank", 1, 0},
      {"TankGauge01", "01", 1, 10},    {"TankGauge01", "01", 10, 10},  {"TankGauge01", "01", 11, 0},
      {"TankGauge01", "Tank", 2, 0},   {"TankGauge01", "Tank", 0, 1},  {"TankGauge01", "Tank", -3, 1},
      {"TankGauge01", "Gauge01x", 1, 0}, {"abab", "ab", 2, 3},         {"ab", "abc", 1, 0},
      {"TankGauge01", "", 4, 4},       {"TankGauge01", nullptr, 4, 4}, {"TankGauge01", "", 50, 50},
      {"TankGauge01", "Tank", 50, 0},  {nullptr, "Tank", 1, 0},        {nullptr, "", 3, 0},
      {"", "a", 1, 0},                 {"", "", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.haystack ? c.haystack : "<absent>") << " / "
                                    << (c.needle ? c.needle : "<absent>") << " from " << c.start);
    // A null table entry reaches the constructor as it is, which makes the string absent.
    CStr haystack(c.haystack);
    CStr needle(c.needle);
    EXPECT_EQ(haystack.Find(needle, c.start), c.expected);
  }
}

TEST(CStrTest, CompareNoCase) {
  // The result is exactly -1, 0 or 1. Absent and empty compare as equal here, and a text that is a
  // prefix of the other comes first.
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"import", "IMPORT", 0}, {"abc", "abcd", -1}, {"abcd", "abc", 1},  {"abc", "abd", -1},
      {"ABD", "abc", 1},       {"", "", 0},         {nullptr, "", 0},    {nullptr, nullptr, 0},
      {nullptr, "a", -1},      {"a", nullptr, 1},   {"_", "a", 1},  // 'a' folds to 'A' (0x41) < '_' (0x5F)
      {"\xE9", "\xC9", 1},  // only ASCII letters fold
      {"Client001", "client002", -1}, {"Client001", "Dlient001", -1}, {"cLIENT001", "Client001", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.a ? c.a : "<absent>") << " vs " << (c.b ? c.b : "<absent>"));
    CStr a(c.a);
    CStr b(c.b);
    EXPECT_EQ(a.CompareNoCase(b), c.expected);
    // The two yes-or-no forms must agree with the three-way one for every pair, absent strings
    // included.
    EXPECT_EQ(a.EqualsNoCase(b), c.expected == 0);
    EXPECT_EQ(a.DiffersNoCase(b), c.expected != 0);
  }
}

TEST(CStrTest, CompareNarrow) {
  // Unlike CompareNoCase this respects case and treats a null argument specially: the result is -1
  // whatever the string holds, even when it is absent. An absent string still equals an empty
  // narrow text.
  const struct {
    const char* self;  // nullptr: absent
    const char* text;
    int expected;
  } cases[] = {
      {"abc", "abc", 0},  {"abc", "ABC", 1},    {"ABC", "abc", -1},  {"ab", "abc", -1},
      {"abc", "ab", 1},   {"", "", 0},          {nullptr, "", 0},    {nullptr, "a", -1},
      {"a", nullptr, -1}, {nullptr, nullptr, -1}, {"", "x", -1},     {"x", "", 1},
      // bytes above 0x7F widen as unsigned values: 0xE9 is U+00E9, above 'z'
      {"\xE9", "\xE9", 0}, {"\xE9", "z", 1},    {"z", "\xE9", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.self ? c.self : "<absent>") << " vs " << (c.text ? c.text : "<null>"));
    CStr s(c.self);
    EXPECT_EQ(s.CompareNarrow(c.text), c.expected);
  }
  // A wide U+00E9 equals the narrow byte 0xE9.
  EXPECT_EQ(CStr(u"\u00E9t\u00E9").CompareNarrow("\xE9t\xE9"), 0);
}

TEST(CStrTest, TrimRemovesSpacesOnly) {
  // Only the space character is removed, so a tab stops the trimming even when spaces lie behind
  // it. A text of spaces alone becomes empty, not absent.
  const struct {
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"  ab c  ", "ab c  ", "  ab c"}, {"\tab\t", "\tab\t", "\tab\t"}, {" \tab", "\tab", " \tab"},
      {"    ", "", ""},                 {"", "", ""},                   {"x", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CStr left(c.text);
    left.TrimLeft();
    EXPECT_STREQ(left.Narrow(), c.left);
    EXPECT_EQ(left.Wide()[left.Length()], 0);
    CStr right(c.text);
    right.TrimRight();
    EXPECT_STREQ(right.Narrow(), c.right);
    EXPECT_EQ(right.Wide()[right.Length()], 0);
  }
  CStr absent;
  absent.TrimLeft().TrimRight();
  EXPECT_TRUE(absent.IsAbsent());
}

TEST(CStrTest, ToIntAndToInt64) {
  // Spaces and commas are skipped and any other non-digit ends the number. A sign may stand
  // anywhere and the last one counts, so "12-3" is -123. Overflow wraps: 9223372036854775807 has
  // its low 32 bits all set, so ToInt gives -1, and -4294967295 gives 1.
  const struct {
    const char* text;
    int32_t asInt;
    int64_t asInt64;
  } cases[] = {
      {" -1,234", -1234, -1234},
      {"1 234", 1234, 1234},
      {"7a", 7, 7},
      {"+-3", -3, -3},
      {"-+3", 3, 3},
      {"12-3", -123, -123},
      {"12.9", 12, 12},
      {"", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", INT32_MIN, 2147483648LL},  // modulo 2^32
      {"4294967296", 0, 4294967296LL},
      {"4294967297", 1, 4294967297LL},
      {"-4294967295", 1, -4294967295LL},
      {"9223372036854775807", -1, INT64_MAX},
      {"9223372036854775808", 0, INT64_MIN},  // modulo 2^64
      {"18446744073709551617", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CStr s(c.text);
    EXPECT_EQ(s.ToInt(), c.asInt);
    EXPECT_EQ(s.ToInt64(), c.asInt64);
  }
  EXPECT_EQ(CStr().ToInt(), 0);
  EXPECT_EQ(CStr().ToInt64(), 0);
  EXPECT_EQ(CStr(u"\uFF11").ToInt(), 0) << "only ASCII digits count";
}

TEST(CStrTest, ToDouble) {
  // Signs follow a stricter rule than in ToInt: once a non-zero digit has been read, a sign ends
  // the number, so "3-2" is 3 while "0-5" is -5. Commas are skipped and are not decimal points, so
  // "1,5" is 15. A second point ends the number.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"12.345", 12.345}, {"-0.5", -0.5},  {"1,5", 15.0},      {"2..5", 2.0},   {"1.5.3", 1.5},
      {"3-2", 3.0},       {"0-5", -5.0},   {"+-5", -5.0},      {"-+5", 5.0},    {" - 7", -7.0},
      {"12a3", 12.0},     {"", 0.0},       {".25", 0.25},      {"0.1", 0.1},    {"123456.7891", 123456.7891},
      {"1 000.5", 1000.5}, {"0.0001", 0.0001}, {"3+", 3.0},     {"00012.50", 12.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CStr(c.text).ToDouble(), c.expected);  // exact: the nearest double
  }

  // In "--5" the second minus ends the scan before the 5 is reached, which leaves a zero with the
  // sign already set. Because -0.0 == 0.0 holds, the sign needs a check of its own.
  const char* negativeZeros[] = {"--5", "-", "-0", "-0.0"};
  for (const char* text : negativeZeros) {
    SCOPED_TRACE(text);
    double v = CStr(text).ToDouble();
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
  }
  EXPECT_FALSE(std::signbit(CStr("0").ToDouble()));
  EXPECT_EQ(CStr().ToDouble(), 0.0);

  // Long digit runs: no overflow of the digit buffer, the value still correctly rounded.
  std::string manyDigits = "0." + std::string(1000, '3');
  EXPECT_DOUBLE_EQ(CStr(manyDigits.c_str()).ToDouble(), 1.0 / 3.0);
  std::string huge(400, '9');
  // 400 nines are close to 1e400, above the largest double, and 1e-401 below is smaller than the
  // smallest one. They become infinity and zero rather than an error.
  EXPECT_TRUE(std::isinf(CStr(huge.c_str()).ToDouble()));
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(CStr(tiny.c_str()).ToDouble(), 0.0);
}

TEST(CStrTest, HexToInt) {
  // An x ahead of the digits is passed over, but one after them ends the number: "  x0x1F" and
  // "1Fx" both give 31. A space after the first digits ends it too, unlike in the decimal scans,
  // so "12 34" is 0x12. Only the low 32 bits remain, which turns 100000001 into 1.
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"0x0010", 16},     {"0x1F", 31},       {"  x0x1F", 31}, {"001F", 31},  {"1Fx", 31},
      {"xyz", 0},         {"", 0},            {"ff", 255},     {"FFFFFFFF", 0xFFFFFFFFu},
      {"100000001", 1},   {"0X0", 0},         {"12 34", 0x12}, {"abcdef", 0xABCDEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CStr(c.text).HexToInt(), c.expected);
  }
  EXPECT_EQ(CStr().HexToInt(), 0u);
}

TEST(CStrTest, CaseAndAccentTables) {
  // Letters outside the table come back unchanged from all three operations. The row "@[`{" holds
  // the ASCII neighbours of A-Z and a-z. U+00D7 and U+00F7 are 0x20 apart, like a pair of upper
  // and lower case letters, yet they are signs and must not be turned into each other.
  const struct {
    const char16_t* text;
    const char16_t* upper;
    const char16_t* lower;
    const char16_t* stripped;
  } cases[] = {
      {u"a\u00E7\u00E3o", u"A\u00C7\u00C3O", u"a\u00E7\u00E3o", u"acao"},
      {u"\u00FCber", u"\u00DCBER", u"\u00FCber", u"uber"},
      {u"\u00F6", u"\u00F6", u"\u00F6", u"\u00F6"},  // outside the table
      {u"\u00D6", u"\u00D6", u"\u00D6", u"\u00D6"},
      {u"\u00E4\u00EB\u00EF\u00FD\u00FF", u"\u00E4\u00EB\u00EF\u00FD\u00FF", u"\u00E4\u00EB\u00EF\u00FD\u00FF",
       u"\u00E4\u00EB\u00EF\u00FD\u00FF"},
      {u"\u00C0\u00C1\u00C2\u00C3\u00C7\u00C8\u00CA\u00CC\u00CE\u00D1\u00D2\u00D5\u00D9\u00DC",
       u"\u00C0\u00C1\u00C2\u00C3\u00C7\u00C8\u00CA\u00CC\u00CE\u00D1\u00D2\u00D5\u00D9\u00DC",
       u"\u00E0\u00E1\u00E2\u00E3\u00E7\u00E8\u00EA\u00EC\u00EE\u00F1\u00F2\u00F5\u00F9\u00FC", u"AAAACEEIINOOUU"},
      {u"Hello, World 09!", u"HELLO, WORLD 09!", u"hello, world 09!", u"Hello, World 09!"},
      {u"@[`{\u00DF\u00F7\u0101", u"@[`{\u00DF\u00F7\u0101", u"@[`{\u00DF\u00F7\u0101", u"@[`{\u00DF\u00F7\u0101"},
      // Neighbours of the ranges without a partner: 229 230 240 248 254, 197 198 208 215 216 221 222.
      {u"\u00E5\u00E6\u00F0\u00F8\u00FE\u00C5\u00C6\u00D0\u00D7\u00D8\u00DD\u00DE",
       u"\u00E5\u00E6\u00F0\u00F8\u00FE\u00C5\u00C6\u00D0\u00D7\u00D8\u00DD\u00DE",
       u"\u00E5\u00E6\u00F0\u00F8\u00FE\u00C5\u00C6\u00D0\u00D7\u00D8\u00DD\u00DE",
       u"\u00E5\u00E6\u00F0\u00F8\u00FE\u00C5\u00C6\u00D0\u00D7\u00D8\u00DD\u00DE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    // Each operation changes its string in place, so each one starts from a fresh copy of the
    // text.
    CStr upper(c.text);
    upper.MakeUpper();
    EXPECT_WIDE(upper, c.upper);
    CStr lower(c.text);
    lower.MakeLower();
    EXPECT_WIDE(lower, c.lower);
    CStr stripped(c.text);
    stripped.StripAccents();
    EXPECT_WIDE(stripped, c.stripped);
  }

  // Narrow Latin-1 bytes widen as unsigned, so the tables apply to them too.
  CStr narrow("a\xE7\xE3o");
  narrow.MakeUpper();
  EXPECT_STREQ(narrow.Narrow(), "A\xC7\xC3O");
  // The accents are taken from the upper-case text, which shows that stripping keeps the case.
  narrow.StripAccents();
  EXPECT_STREQ(narrow.Narrow(), "ACAO");

  CStr absent;
  absent.MakeUpper().MakeLower().StripAccents().HexEncode();
  EXPECT_TRUE(absent.IsAbsent());
}

TEST(CStrTest, HexEncode) {
  // Each character gives two upper-case hex digits of its low 8 bits, so U+0141 becomes 41 and the
  // line feed 0A with its leading zero.
  const struct {
    std::u16string text;
    const char16_t* expected;
  } cases[] = {
      {u"AB", u"4142"},
      {u"", u""},
      {u"\u00E9\u0141\n", u"E9410A"},
      {std::u16string(u"\u00FF\0z", 3), u"FF007A"},  // an embedded 0 character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    CStr s;
    // The form with a count is needed here: an assignment that stops at the terminator would lose
    // everything from the embedded 0 on.
    s.Assign(c.text.data(), static_cast<int16_t>(c.text.size()));
    s.HexEncode();
    EXPECT_WIDE(s, c.expected);
    EXPECT_EQ(s.Wide()[s.Length()], 0);
  }

  // 40 characters: the buffer grows from 64 to 96 elements while encoding in place.
  CStr grows(std::string(40, 'A').c_str());
  // 40 + 2 elements round up to 64 and the 80 digits + 2 to 96. Since the result is twice as long
  // as its source in the same buffer, characters must not be overwritten before they are read.
  grows.HexEncode();
  std::u16string expected;
  for (int i = 0; i < 40; ++i) expected += u"41";
  EXPECT_WIDE(grows, expected);
  EXPECT_EQ(grows.Capacity(), 96);

  // Beyond half the longest text, what fits is encoded.
  CStr big(std::string(20000, 'a').c_str());
  big.HexEncode();
  // 20000 characters would give 40000 digits. The limit is even, so the cut falls between pairs
  // and the text ends with a whole 61, the code of 'a'.
  EXPECT_EQ(big.Length(), CStr::kMaxLength);
  EXPECT_EQ(big.At(CStr::kMaxLength - 1), u'6');
  EXPECT_EQ(big.At(CStr::kMaxLength), u'1');
  EXPECT_EQ(big.Wide()[CStr::kMaxLength], 0);
}

TEST(CStrTest, NarrowViewKeepsLowEightBits) {
  CStr s(u"\u0141\u00E9\u20ACx");
  EXPECT_STREQ(s.Narrow(), "\x41\xE9\xAC" "x");

  // Every byte comes back out as it went in, and widens to U+0080..U+00FF.
  std::string bytes;
  // Starts at 1 because a 0 byte would end the text. This also makes each byte's value equal to
  // its position, which the At() checks below rely on.
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  CStr all(bytes.c_str());
  EXPECT_EQ(all.Length(), 255);
  EXPECT_EQ(std::string(all.Narrow()), bytes);
  EXPECT_EQ(all.At(0xE9), 0x00E9);
  EXPECT_EQ(all.At(255), 0x00FF);

  // The view follows every change, shorter and longer.
  CStr v("abcdef");
  // Builds the view before each change, so a stale one would be noticed: first for a shorter text,
  // then for one that needs a larger view.
  EXPECT_STREQ(v.Narrow(), "abcdef");
  v.Mid(2, 2);
  EXPECT_STREQ(v.Narrow(), "bc");
  v.Append("-longer than before-");
  EXPECT_STREQ(v.Narrow(), "bc-longer than before-");
  v.Assign("");
  EXPECT_STREQ(v.Narrow(), "");
}

// Positions outside the text, including 0 and negative ones, give 0 and not an error, so callers
// may test At(1) or At(Length()) without checking the length first.
TEST(CStrTest, AtIsOneBased) {
  CStr s("xyz");
  const struct {
    int16_t position;
    WCHAR expected;
  } cases[] = {{-1, 0}, {0, 0}, {1, u'x'}, {3, u'z'}, {4, 0}, {32767, 0}};
  for (const auto& c : cases) EXPECT_EQ(s.At(c.position), c.expected) << c.position;
}

TEST(CStrTest, TextsBeyondTheLongestAreCut) {
  std::string longNarrow(40000, 'n');
  std::u16string longWide(40000, u'w');

  CStr fromNarrow(longNarrow.c_str());
  EXPECT_EQ(fromNarrow.Length(), CStr::kMaxLength);
  EXPECT_EQ(fromNarrow.Capacity(), 32736);
  EXPECT_EQ(fromNarrow.Wide()[CStr::kMaxLength], 0);
  EXPECT_EQ(std::string(fromNarrow.Narrow()), std::string(CStr::kMaxLength, 'n'));

  CStr fromWide(longWide.c_str());
  EXPECT_EQ(fromWide.Length(), CStr::kMaxLength);
  CStr counted;
  // 32767 is the largest count an int16_t can carry and still exceeds the longest text, so the
  // count is cut as well.
  counted.Assign(longWide.c_str(), 32767);
  EXPECT_EQ(counted.Length(), CStr::kMaxLength);
  CStr negativeCount("x");
  // A negative count is taken as zero: the string ends up empty, not absent, and keeps nothing of
  // "x".
  negativeCount.Assign(u"abc", -1);
  EXPECT_STREQ(negativeCount.Narrow(), "");

  CStr appended("abc");
  appended.Append(longNarrow.c_str());
  EXPECT_EQ(appended.Length(), CStr::kMaxLength);
  EXPECT_EQ(appended.At(3), u'c');
  EXPECT_EQ(appended.At(4), u'n');
  EXPECT_EQ(appended.Wide()[CStr::kMaxLength], 0);

  CStr twice(fromWide);
  twice.Append(fromWide);
  EXPECT_EQ(twice.Length(), CStr::kMaxLength);
  // On a full string an append changes nothing: the last character stays 'w' and is not replaced
  // by the new one.
  twice.Append(u'!');
  EXPECT_EQ(twice.Length(), CStr::kMaxLength);
  EXPECT_EQ(twice.At(CStr::kMaxLength), u'w');
  twice.Append("more");
  EXPECT_EQ(twice.Length(), CStr::kMaxLength);
  EXPECT_EQ(twice.Wide()[CStr::kMaxLength], 0);
}

TEST(CStrTest, CopiesAreDeep) {
  CStr original("original");
  CStr copy(original);
  copy.MakeUpper();
  EXPECT_STREQ(original.Narrow(), "original");
  EXPECT_STREQ(copy.Narrow(), "ORIGINAL");
  EXPECT_NE(original.Wide(), copy.Wide());

  CStr assigned;
  assigned = original;
  // Changing the source after the assignment would show through if the two strings shared a
  // buffer.
  original.Assign("changed");
  EXPECT_STREQ(assigned.Narrow(), "original");

  // An assignment that cleared the target before reading the source would lose the text here.
  assigned = assigned;  // self-assignment keeps the text
  EXPECT_STREQ(assigned.Narrow(), "original");

  // A text taken from the string's own buffer.
  CStr tail("0123456789");
  // Source and target overlap in one buffer, so the characters have to be moved in an order that
  // does not overwrite those still to be read. Starting at element 4 leaves "456789".
  tail.Assign(tail.Wide() + 4);
  EXPECT_STREQ(tail.Narrow(), "456789");
  CStr part("0123456789");
  part.Assign(part.Wide() + 2, 3);
  EXPECT_STREQ(part.Narrow(), "234");
  CStr narrowSelf("narrow");
  // The source is the string's own narrow view, a buffer it manages itself, so the view must stay
  // valid until its text has been taken over.
  narrowSelf.Assign(narrowSelf.Narrow());
  EXPECT_STREQ(narrowSelf.Narrow(), "narrow");
}

TEST(CStrTest, FormatNarrow) {
  CStr s;
  s.Format("%s-%03d-%.2f", "Tank", 7, 1.5);
  EXPECT_STREQ(s.Narrow(), "Tank-007-1.50");
  s.Format("%s", "");
  EXPECT_FALSE(s.IsAbsent());
  EXPECT_STREQ(s.Narrow(), "");

  // A result longer than the 4096-byte work buffer is cut to 4095 characters.
  std::string longText(5000, 'z');
  s.Format("<%s>", longText.c_str());
  // "<" and 5000 letters exceed the work buffer, which holds 4095 characters and a terminator. The
  // closing ">" is lost, so the last character is a 'z'.
  EXPECT_EQ(s.Length(), 4095);
  EXPECT_EQ(s.At(1), u'<');
  EXPECT_EQ(s.At(4095), u'z');

  // Latin-1 bytes go through as unsigned characters.
  s.Format("%s", "\xE9");
  // Where plain char is signed, widening the byte directly would give 0xFFE9 instead of 0x00E9.
  EXPECT_EQ(s.At(1), 0x00E9);

  // Formatting the string's own view into itself.
  CStr self("abc");
  // The argument points into the string being written, so the result must be complete before the
  // string's own buffers change.
  self.Format("[%s]", self.Narrow());
  EXPECT_STREQ(self.Narrow(), "[abc]");
}

TEST(CStrTest, FormatWide) {
  CStr s;
  const WCHAR* wide = u"\u0141\u00F3d\u017A";
  // In a wide format both %s and %ls take wide text, and %hs takes narrow text. %5.2f pads 3.14 to
  // five characters, hence the space in the expected text.
  s.FormatWide(u"%d|%s|%ls|%5.2f|%hs", -42, wide, u"ls", 3.14159, "n\xE9");
  EXPECT_WIDE(s, u"-42|\u0141\u00F3d\u017A|ls| 3.14|n\u00E9");

  std::u16string longText(5000, u'q');
  s.FormatWide(u"%s!", longText.c_str());
  EXPECT_EQ(s.Length(), 4095);
  EXPECT_EQ(s.At(4095), u'q');
  EXPECT_EQ(s.Wide()[4095], 0);

  s.FormatWide(u"");
  EXPECT_FALSE(s.IsAbsent());
  EXPECT_EQ(s.Length(), 0);
}

TEST(CStrTest, LiveCountFollowsConstructionAndDestruction) {
  // The count covers the whole process, so the checks use differences from this starting value.
  int32_t before = CStr::LiveCount();
  {
    CStr a;
    CStr b("narrow");
    CStr c(u"wide");
    CStr d(b);
    CStr e(static_cast<UINT>(1));
    EXPECT_EQ(CStr::LiveCount(), before + 5);
    // Ten copies of b join the five named strings, which makes 15.
    std::vector<CStr> many(10, b);
    EXPECT_EQ(CStr::LiveCount(), before + 15);
    a = c;  // assignment creates no instance
    EXPECT_EQ(CStr::LiveCount(), before + 15);
  }
  EXPECT_EQ(CStr::LiveCount(), before);
}

TEST(CStrTest, LoadResource) {
  static const WCHAR kLong[] =
      u"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
      u"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
      u"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";
  static const VQStringResource kTable[] = {
      {101, u"Pen drive found."},
      {102, u"\u00C7a va"},
      {103, kLong},
      {104, u""},
  };
  // A null name gives the module of the running program. The constructors from an id below pass no
  // module and still find the table registered under this one.
  HMODULE self = GetModuleHandleW(nullptr);
  VQRegisterStringTable(self, kTable, sizeof kTable / sizeof kTable[0]);

  CStr s;
  EXPECT_TRUE(s.LoadResource(101, self));
  EXPECT_STREQ(s.Narrow(), "Pen drive found.");
  // Loading reserves room for 256 characters up front, whatever the resource's length: 256 + 2
  // rounds up to 288.
  EXPECT_EQ(s.Capacity(), 288);  // room for 256 characters

  EXPECT_TRUE(s.LoadResource(102, self));
  EXPECT_WIDE(s, u"\u00C7a va");

  // A buffer of capacity - 1 elements from element 1: at most 286 characters here.
  EXPECT_TRUE(s.LoadResource(103, self));
  // 287 elements are offered and one of them holds the terminator, so 286 of the 300 characters
  // arrive. The cut text still counts as loaded.
  EXPECT_EQ(s.Length(), 286);
  EXPECT_EQ(W(s), std::u16string(kLong, 286));
  EXPECT_EQ(s.Wide()[286], 0);

  // An empty resource is reported like a missing one. In both cases the earlier text is gone and
  // the string is present and empty.
  EXPECT_FALSE(s.LoadResource(104, self));
  EXPECT_FALSE(s.IsAbsent());
  EXPECT_EQ(s.Length(), 0);
  EXPECT_FALSE(s.LoadResource(999, self));
  EXPECT_EQ(s.Length(), 0);

  CStr fromId(static_cast<UINT>(101));
  EXPECT_STREQ(fromId.Narrow(), "Pen drive found.");
  CStr missing(static_cast<UINT>(999));
  EXPECT_STREQ(missing.Narrow(), "");

  // A string that already has a larger buffer loads the whole long text.
  CStr roomy(std::string(400, 'x').c_str());
  // 400 characters gave this string a capacity of 416, more than loading asks for, so the limit
  // becomes 414 and all 300 characters fit.
  EXPECT_TRUE(roomy.LoadResource(103, self));
  EXPECT_EQ(W(roomy), std::u16string(kLong));

  VQRegisterStringTable(self, nullptr, 0);
}

TEST(CStrTest, ToBSTR) {
  // An absent string becomes an empty BSTR, not a null one, so the difference between absent and
  // empty is lost on this way out. The BSTR outlives the temporary CStr and the caller has to free
  // it.
  BSTR absent = CStr().ToBSTR();
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(SysStringLen(absent), 0u);
  EXPECT_EQ(absent[0], 0);
  SysFreeString(absent);

  CStr s(u"Gr\u00E4de\u0141");
  BSTR b = s.ToBSTR();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 6u);
  EXPECT_EQ(std::u16string(b), u"Gr\u00E4de\u0141");
  SysFreeString(b);

  // Round trip through a BSTR, as values come back from the server.
  CStr back(b = CStr("\xE9t\xE9").ToBSTR());
  // The string is read only after the BSTR is freed, so it must hold a copy of the characters.
  SysFreeString(b);
  EXPECT_STREQ(back.Narrow(), "\xE9t\xE9");
  EXPECT_EQ(back.At(1), 0x00E9);
}

TEST(CStrTest, NarrowCompareNoCase) {
  // A null pointer sorts before an empty text here, whereas CStr::CompareNoCase treats absent and
  // empty as equal.
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"import", "IMPORT", 0}, {"Export", "eXPORT", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1},
      {"ab", "abc", -1},       {"abc", "ab", 1},        {"", "", 0},        {nullptr, nullptr, 0},
      {nullptr, "", -1},       {"", nullptr, 1},        {"/PAM", "/pam", 0}, {"\xE9", "\xC9", 1},
      {"\xE9", "e", 1},  // bytes compare as unsigned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.a ? c.a : "<null>") << " vs " << (c.b ? c.b : "<null>"));
    int r = NarrowCompareNoCase(c.a, c.b);
    // Only the sign of the result is checked; its size is not something callers may rely on.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

}  // namespace

namespace {

// The number scans as they were before their fast paths, kept here as the reference: every
// text must give the same value, bit for bit (the sign of a zero included), as this gives.
namespace reference {

// Instantiated with unsigned types so that overflow wraps modulo 2^32 or 2^64; in a signed type it
// would be undefined. Char is unsigned as well, which keeps bytes above 0x7F positive when they
// are widened.
template <typename Unsigned, typename Char>
Unsigned ScanInteger(const Char* text, int length) {
  Unsigned value = 0;
  bool negative = false;
  for (int i = 0; i < length; ++i) {
    unsigned c = text[i];
    if (c == ' ' || c == ',') continue;
    if (c == '+') {
      negative = false;
    } else if (c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(c - '0'));
    } else {
      break;
    }
  }
  // Subtracting from zero negates modulo the type's range: for 32 bits, 4294967295 becomes 1,
  // which is what "-4294967295" has to give.
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

// Gathers the significant digits and a power of ten, so that the value is digits * 10^exponent:
// "12.345" gives 12345 and -3. Short numbers are then computed with one exact division and the
// rest go through from_chars.
template <typename Char>
double ScanDecimal(const Char* text, int length) {
  constexpr int kSignificant = 768;
  // The 16 spare characters take the extra digit for dropped ones, the 'e' and the exponent, which
  // as an int needs at most 11.
  char digits[kSignificant + 16];
  int count = 0;
  int exponent = 0;
  bool sticky = false;
  bool negative = false;
  bool seenPoint = false;
  bool nonZero = false;
  for (int i = 0; i < length; ++i) {
    unsigned c = text[i];
    if (c == ' ' || c == ',') continue;
    if (c == '+') {
      if (nonZero) break;
      negative = false;
    } else if (c == '-') {
      // A second minus ends the number unless a plus has cleared the first. "--5" therefore stops
      // with no digits stored and negative set, which gives -0.0.
      if (nonZero || negative) break;
      negative = true;
    } else if (c == '.') {
      if (seenPoint) break;
      seenPoint = true;
    } else if (c >= '0' && c <= '9') {
      int digit = static_cast<int>(c - '0');
      if (digit != 0) nonZero = true;
      // Leading zeros are not stored, but behind the point they still lower the exponent: "0.05"
      // stores the single digit 5 with exponent -2.
      if (count == 0 && digit == 0) {
        if (seenPoint) --exponent;
      } else if (count < kSignificant) {
        digits[count++] = static_cast<char>('0' + digit);
        if (seenPoint) --exponent;
      } else {
        // A digit that no longer fits still counts for the size of the number if it stands before
        // the point. Behind the point it can be dropped, and sticky remembers whether anything but
        // zeros was lost.
        if (!seenPoint) ++exponent;
        if (digit != 0) sticky = true;
      }
    } else {
      break;
    }
  }
  double value = 0.0;
  constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // At most 15 digits stay below 2^53, and powers of ten up to 1e22 are exact doubles, so the
  // single division is the only rounding and gives the nearest double. "6.250" becomes 6250 /
  // 1000.
  if (count > 0 && count <= 15 && !sticky && exponent <= 0 && exponent >= -22) {
    int64_t whole = 0;
    for (int i = 0; i < count; ++i) whole = whole * 10 + (digits[i] - '0');
    value = static_cast<double>(whole) / kPowersOfTen[-exponent];
    return negative ? -value : value;
  }
  if (count > 0) {
    // A final 1 stands for all dropped digits: the value is then slightly above the stored ones,
    // which decides a tie between two doubles the right way. The extra digit lowers the exponent
    // by one.
    if (sticky) {
      digits[count++] = '1';
      --exponent;
    }
    digits[count] = 'e';
    char* end = std::to_chars(digits + count + 1, digits + sizeof digits, exponent).ptr;
    auto result = std::from_chars(digits, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      // from_chars leaves value untouched when the result is out of range, so the size decides.
      // count + exponent is the place of the decimal point: 400 nines give 400 and infinity, while
      // a 1 after 400 zeros behind the point gives 1 - 401 and zero.
      value = count + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
      value = 0.0;
    }
  }
  return negative ? -value : value;
}

}  // namespace reference

// Comparing the bit patterns tells -0.0 from 0.0, which == would treat as equal.
uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every way in: the narrow scans of the settings file and the wide ones of a CStr.
void ExpectScansAsReference(const std::string& text) {
  SCOPED_TRACE("\"" + text + "\"");
  const int length = static_cast<int>(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const double expected = reference::ScanDecimal(bytes, length);
  EXPECT_EQ(Bits(NarrowToDouble(text.data(), length)), Bits(expected));
  EXPECT_EQ(NarrowToInt(text.data(), length),
            static_cast<int32_t>(reference::ScanInteger<uint32_t>(bytes, length)));
  // The narrow scans receive a length and can be given an embedded 0, but a CStr built from a
  // terminated text would end there, so such texts skip the wide checks.
  if (text.find('\0') == std::string::npos) {
    CStr wide(text.c_str());
    EXPECT_EQ(Bits(wide.ToDouble()), Bits(expected));
    EXPECT_EQ(wide.ToInt(), static_cast<int32_t>(reference::ScanInteger<uint32_t>(bytes, length)));
    EXPECT_EQ(wide.ToInt64(), static_cast<int64_t>(reference::ScanInteger<uint64_t>(bytes, length)));
  }
}

TEST(CStrTest, NumberScansGiveWhatTheFullScanGives) {
  const char* table[] = {
      // the file's own shapes, at the edges of the short way: 15 and 16 digits, 15 decimals
      "6.250", "46022.50000", "5000.5", "0.000", "-0.000", "-12.5", "123456789012345",
      "1234567890123456", "12345678901234.5", "123456789012345.6", "0.123456789012345",
      "0.1234567890123456", ".123456789012345", "0.000000000000001", "0.0000000000000001",
      "000000000000000001", "999999999999999", "9999999999999999", "-999999999999999.",
      "4503599627370497", "9007199254740993", "0.1", "0.3", "2.675", "1.005",
      // what only the full scan takes
      "", "-", ".", "-.", "..", "1.", ".5", "5.", "--5", "-+5", "+5", "+-5", "0-5", "3-2", "1,5",
      "1 000.5", " 7", "7 ", "1.2.3", "2..5", "12a3", "1e5", "-0", "-0.0", "- 5", "5-", "-5-",
      "1.-5", "0x10", "\xB2", "1\xB9",
  };
  for (const char* text : table) ExpectScansAsReference(text);
  // The literal is split because "\05" would be read as one octal escape. The 0 character ends the
  // number, so all scans must give 4.
  ExpectScansAsReference(std::string("4\0" "5", 3));
  ExpectScansAsReference(std::string(30, '9'));
  // The only stored digit is 7, with exponent -31. That is below the -22 the exact division
  // allows, so the reference takes the from_chars way despite the short digit string.
  ExpectScansAsReference("0." + std::string(30, '0') + "7");

  // Random texts: mostly of the plain shape, some with a character that ends it or that
  // only the full scan skips.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  const char odd[] = "-.+ ,e/:";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (next(3) == 0) text += '-';
    // Gives 0 to 18 digits, on both sides of the limit of 15. A quarter of the texts have no
    // point; in the others it may stand anywhere, including before the first digit and after the
    // last.
    int digits = static_cast<int>(next(19));
    int point = next(4) == 0 ? -1 : static_cast<int>(next(static_cast<uint64_t>(digits) + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + next(10));
    }
    // The loop writes the point only ahead of a digit, so a point at the very end is added here.
    // With no digits at all this gives "." alone.
    if (point == digits) text += '.';
    // About one text in five gets one odd character at any place, the end included. '/' and ':'
    // are the neighbours of '0' and '9' in ASCII, and the - 1 leaves out the literal's terminator.
    if (next(5) == 0) text.insert(next(text.size() + 1), 1, odd[next(sizeof odd - 1)]);
    ExpectScansAsReference(text);
  }
}

TEST(CStrTest, NarrowAssignStopsAtTheFirstZeroOrTheLongest) {
  const int longest = CStr::kMaxLength;
  // The lengths lie on and next to 8, 16 and 32 and around the longest text, where copying in
  // blocks or cutting would go astray by one.
  for (int n : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 1000, longest - 1, longest, longest + 1}) {
    SCOPED_TRACE(n);
    std::string text(static_cast<size_t>(n), 'a');
    // Yields bytes from 0x20 to 0xFE, so there is no 0 to end the text early, and about half of
    // them lie above 0x7F and test unsigned widening. 37 and 223 share no factor, so 223 positions
    // pass before a value repeats.
    for (int i = 0; i < n; ++i) text[static_cast<size_t>(i)] = static_cast<char>(0x20 + (i * 37) % 0xDF);
    CStr s;
    s.Assign(text.c_str());
    const int kept = n < CStr::kMaxLength ? n : CStr::kMaxLength;
    ASSERT_EQ(s.Length(), kept);
    for (int i = 0; i < kept; ++i)
      ASSERT_EQ(s.Wide()[i], static_cast<WCHAR>(static_cast<unsigned char>(text[static_cast<size_t>(i)])));
    EXPECT_EQ(s.Wide()[kept], 0);
  }
  CStr s("longer text first");
  // The buffer still holds the longer text, so the new length and terminator must hide what lies
  // behind "ab".
  s.Assign("ab\0cd");
  EXPECT_WIDE(s, u"ab");
  s.Assign("");
  EXPECT_FALSE(s.IsAbsent());
  EXPECT_EQ(s.Length(), 0);
}

}  // namespace
