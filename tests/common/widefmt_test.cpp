// The 16-bit wide printf-style formatter: conversions, flags, width and precision, lengths,
// and the bounds of the output buffer.
#include "WideFormat.h"

#include <gtest/gtest.h>

#include "WideShow.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {


// Formats into a roomy buffer and checks that the returned length matches the text.
std::string F(const WCHAR* format, ...) {
  WCHAR buffer[4096];
  va_list args;
  va_start(args, format);
  int n = WideFormatV(buffer, 4096, format, args);
  va_end(args);
  // The text is built up to the first terminator, so comparing its size with the returned length
  // catches a miscounted length as well as a zero character inside the output.
  std::u16string text(buffer);
  // A mismatch is returned as the text itself, so the failing row prints both the length and what
  // was written.
  if (static_cast<size_t>(n) != text.size()) return "length mismatch: " + std::to_string(n) + " for " + Show(text);
  return Show(text);
}

// The rows are formatted while the table is being built; got owns its text, as the buffer in F is
// gone by the time Check compares it.
struct Case {
  std::string got;
  const char* expected;
};

// A failing row does not stop the loop, so one run reports all the wrong rows. Row numbers count
// from 0 within the table.
void Check(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "row " << i;
}

TEST(WideFormatTest, Integers) {
  // Precision sets the least number of digits and width pads the result: %5.3d of 7 gives 007 and
  // then two spaces in front. A given precision switches the 0 flag off, so %05.1d of 3 is padded
  // with spaces. A negative * width means left-justified (-4 pads 42 to "42  "), and a negative *
  // precision counts as none given.
  const Case cases[] = {
      {F(u"%d", 0), "0"},
      {F(u"%d|%i", -5, 17), "-5|17"},
      {F(u"%d", INT_MIN), "-2147483648"},
      {F(u"%u", 4294967295u), "4294967295"},
      {F(u"%x %X", 0xBEEFu, 0xBEEFu), "beef BEEF"},
      {F(u"%o", 8u), "10"},
      {F(u"%#o|%#o|%#.3o", 8u, 0u, 8u), "010|0|010"},
      {F(u"%#x|%#X|%#x", 255u, 255u, 0u), "0xff|0XFF|0"},
      {F(u"%+d|% d|%+d|% d", 5, 5, -5, -5), "+5| 5|-5|-5"},
      {F(u"%+u", 5u), "5"},  // signs only for signed conversions
      {F(u"%05d|%05d", 42, -42), "00042|-0042"},
      {F(u"%-5d|%-05d|", 42, 42), "42   |42   |"},
      {F(u"%5.3d|%.3d|%05.1d", 7, -7, 3), "  007|-007|    3"},
      {F(u"[%.0d]|[%5.0d]|[%.0x]", 0, 0, 0u), "[]|[     ]|[]"},
      {F(u"%#08x|%+06d", 255u, 42), "0x0000ff|+00042"},
      {F(u"%*d|%-*d|%*d|", 6, 42, 4, 42, -4, 42), "    42|42  |42  |"},
      {F(u"%.*d|%.*d", 3, 5, -1, 5), "005|5"},
      {F(u"%*.*d", 6, 3, 5), "   005"},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

TEST(WideFormatTest, LengthModifiers) {
  // The short lengths keep the low bits of the promoted int: 300 - 256 = 44 for %hhd, 70000 -
  // 65536 = 4464 for %hd, and 65536 leaves 0 for %hu.
  const Case cases[] = {
      {F(u"%hhd|%hhu|%hhx", 300, 511, 0x1FF), "44|255|ff"},
      {F(u"%hd|%hu", 70000, 65536), "4464|0"},
      {F(u"%ld|%lu|%lx", static_cast<LONG>(-7), static_cast<DWORD>(4000000000u), static_cast<DWORD>(0xFFFFFFFFu)),
       "-7|4000000000|ffffffff"},  // 'l' is 32-bit, as LONG and DWORD
      {F(u"%lld|%llu", static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX)),
       "-9223372036854775808|18446744073709551615"},
      {F(u"%I64d|%I64u|%I64X", static_cast<int64_t>(-1), static_cast<uint64_t>(1) << 40, static_cast<uint64_t>(0xABCDEF0123ull)),
       "-1|1099511627776|ABCDEF0123"},
      {F(u"%I32d|%I32u", -3, 3u), "-3|3"},
      {F(u"%zu|%Iu|%zd", static_cast<size_t>(1) << 40, static_cast<size_t>(12), static_cast<ptrdiff_t>(-9)),
       "1099511627776|12|-9"},
      {F(u"%jd|%td", static_cast<intmax_t>(-8), static_cast<ptrdiff_t>(9)), "-8|9"},
      // The following argument is still found after each length.
      {F(u"%lld %d %hhd %d", 1LL << 33, 2, 3, 4), "8589934592 2 3 4"},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

TEST(WideFormatTest, CharactersAndTexts) {
  // Typed null pointers go through the ellipsis as the pointers %s and %hs read. Both print as
  // (null), which precision cuts like any other text: %.2s leaves "(n".
  const WCHAR* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  const Case cases[] = {
      {F(u"%c%c", u'A', 0x0141), "A\\u0141"},
      {F(u"%lc|%wc", 0x0141, 0x00E9), "\\u0141|\\u00E9"},
      {F(u"%C|%hc", 0xE9, static_cast<char>(0xE9)), "\\u00E9|\\u00E9"},  // narrow, unsigned
      {F(u"%C", 0x0141), "A"},                                           // a narrow character is one byte
      {F(u"%3c|%-3c|", u'x', u'y'), "  x|y  |"},
      {F(u"%s", u"wide \u0141"), "wide \\u0141"},
      {F(u"%ls|%ws", u"ls", u"ws"), "ls|ws"},
      {F(u"%S|%hs|%hS", "S", "hs", "hS"), "S|hs|hS"},
      {F(u"%lS", u"lS"), "lS"},
      {F(u"%hs", "n\xE9\xFF"), "n\\u00E9\\u00FF"},
      {F(u"%.2s|%6s|%-6s|%6.1s", u"wide", u"wide", u"wide", u"wide"), "wi|  wide|wide  |     w"},
      {F(u"%.3hs", "narrow"), "nar"},
      {F(u"%s|%hs|%.2s", nullWide, nullNarrow, nullWide), "(null)|(null)|(n"},
      {F(u"%s", u""), ""},
      {F(u"[%*s]", 3, u""), "[   ]"},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

TEST(WideFormatTest, FloatingPoint) {
  // Exact ties round to the even digit (2.5 gives 2, 3.5 gives 4), and 1.005 gives 1.00 because
  // the nearest double lies just below it. Infinity is padded with spaces even under the 0 flag,
  // negative zero keeps its sign, and %010a puts its zeros after the 0x. The last row checks that
  // the argument after a double is still found.
  const Case cases[] = {
      {F(u"%5.2f", 3.14159), " 3.14"},
      {F(u"%f|%F", 1.5, 2.25), "1.500000|2.250000"},
      {F(u"%e|%E", 12345.678, 12345.678), "1.234568e+04|1.234568E+04"},
      {F(u"%g|%G|%g", 0.0001, 1e-10, 100000.0), "0.0001|1E-10|100000"},
      {F(u"%#g|%#.0f|%#.0e", 1.0, 3.0, 3.0), "1.00000|3.|3.e+00"},
      {F(u"%.0f|%.0f", 2.5, 3.5), "2|4"},
      {F(u"%+.1f|% .1f|%+.1f", 2.0, 2.0, -2.0), "+2.0| 2.0|-2.0"},
      {F(u"%08.2f|%-8.2f|%+08.2f", -3.5, -3.5, 3.5), "-0003.50|-3.50   |+0003.50"},
      {F(u"%f|%08f|%-6f|%+f", HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL), "inf|     inf|-inf  |+inf"},
      {F(u"%f|%05.1f", -0.0, -0.0), "-0.000000|-00.0"},
      {F(u"%.3Lf|%Lg", 1.25L, 0.5L), "1.250|0.5"},
      {F(u"%a|%010a|%A", 1.0, 1.5, 1.0), "0x1p+0|0x001.8p+0|0X1P+0"},
      {F(u"%*.*f|%.*f", 8, 3, 3.14159, -1, 1.0), "   3.142|1.000000"},
      {F(u"%.2f %d", 1.005, 7), "1.00 7"},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

TEST(WideFormatTest, PointersPercentAndUnknownDirectives) {
  // A pointer prints as 16 uppercase hex digits without a prefix. A directive that is unknown or
  // cut off by the end of the format is copied as written and consumes no argument, which is why
  // %d after %y still gets the 3. %5% counts as unknown too, unlike %%.
  const Case cases[] = {
      {F(u"%p", reinterpret_cast<void*>(0x12ABu)), "00000000000012AB"},
      {F(u"%p", static_cast<void*>(nullptr)), "0000000000000000"},
      {F(u"%20p|", reinterpret_cast<void*>(1)), "    0000000000000001|"},
      {F(u"%%|100%%|%5%"), "%|100%|%5%"},
      {F(u"%y|%d", 3), "%y|3"},       // unknown: copied, no argument taken
      {F(u"a%n%d", 4), "a%n4"},       // never writes through an argument
      {F(u"%-08.3k", 1), "%-08.3k"},
      {F(u"end%"), "end%"},
      {F(u"end%5"), "end%5"},
      {F(u"end%l"), "end%l"},
      {F(u"plain text"), "plain text"},
      {F(u""), ""},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

TEST(WideFormatTest, OutputIsBoundedAndTerminated) {
  // This value occurs in none of the expected texts, so a changed cell past the capacity shows up
  // as a write out of bounds.
  constexpr WCHAR kGuard = 0xAAAA;
  // The capacity includes the terminator: 4 leaves room for three characters, so 123456 is cut to
  // 123. Formats without a directive ignore the value passed with them.
  struct {
    size_t capacity;
    const WCHAR* format;
    int value;
    const char* expected;
  } cases[] = {
      {1, u"abc", 0, ""},        {4, u"abcdef", 0, "abc"},   {4, u"abc", 0, "abc"},
      {4, u"%d", 123456, "123"}, {6, u"x%5dy", 1, "x    "}, {3, u"%-10d|", 7, "7 "},
      {8, u"%1000000d", 5, "       "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " " << Show(c.format));
    // The buffer is larger than the largest capacity in the table (8), which leaves guard cells to
    // inspect after each call.
    WCHAR buffer[16];
    for (WCHAR& w : buffer) w = kGuard;
    int n = WideFormat(buffer, c.capacity, c.format, c.value);
    EXPECT_EQ(Show(buffer), c.expected);
    // The length is that of the text actually stored, unlike snprintf, which returns the length
    // the full text would have had: 123456 cut to three characters returns 3, not 6.
    EXPECT_EQ(static_cast<size_t>(n), std::char_traits<char16_t>::length(buffer));
    for (size_t i = c.capacity; i < 16; ++i) ASSERT_EQ(buffer[i], kGuard) << "overrun at " << i;
  }

  // With a capacity of 0 there is no room even for the terminator, so the buffer must stay as it
  // was. A null buffer also gives 0, whatever capacity is claimed.
  WCHAR untouched[2] = {kGuard, kGuard};
  EXPECT_EQ(WideFormat(untouched, 0, u"abc"), 0);
  EXPECT_EQ(untouched[0], kGuard);
  EXPECT_EQ(WideFormat(nullptr, 10, u"abc"), 0);

  WCHAR buffer[8];
  // A null format still leaves a terminated, empty text behind.
  EXPECT_EQ(WideFormat(buffer, 8, nullptr), 0);
  EXPECT_EQ(buffer[0], 0);

  // A huge width fills the output and stops without spinning through the whole field.
  static WCHAR big[4096];
  // 4095 is the capacity less the terminator. The width fills the output with spaces and the
  // precision fills it with zeros, so the check of big[0] belongs to the second call.
  EXPECT_EQ(WideFormat(big, 4096, u"%*d", INT_MAX, 1), 4095);
  EXPECT_EQ(WideFormat(big, 4096, u"%.*d", INT_MAX, 1), 4095);
  EXPECT_EQ(big[0], u'0');
}

TEST(WideFormatTest, OversizedNumberRenderingIsCut) {
  static WCHAR buffer[4096];
  // 1.0 with 2000 decimals needs 2002 characters; the first 1023 are kept and the output ends.
  int n = WideFormat(buffer, 4096, u"%.2000fX", 1.0);
  // The 1023 characters are "1." and 1021 zeros. The X after the directive must not appear,
  // because output ends at the cut; the check of the last character shows this.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(Show(std::u16string(buffer, 6)), "1.0000");
  EXPECT_EQ(buffer[n - 1], u'0');
  EXPECT_EQ(buffer[n], 0);
  // DBL_MAX in full still fits the number buffer.
  n = WideFormat(buffer, 4096, u"%f|", 1.7976931348623157e308);
  // 309 digits before the point, 7 characters for the point and six decimals, and 1 for the bar,
  // which shows that the format went on after the number.
  EXPECT_EQ(n, 309 + 7 + 1);
  EXPECT_EQ(buffer[n - 1], u'|');
}

}  // namespace
