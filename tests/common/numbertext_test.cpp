// The number texts of NumberText.h against the C library's snprintf, which they stand in for:
// tables of the corners (signs, zero, halves that round either way, the largest and smallest
// values, infinities and NaNs, widths, cut results) and many values at random.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CStr.h"
#include "NumberText.h"

namespace {

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Formatted(char* out, size_t size, int* result, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
std::string Formatted(char* out, size_t size, int* result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  *result = FormatText(out, size, format, args);
  va_end(args);
  return size > 0 ? std::string(out) : std::string();
}

std::string Fixed(double value, int decimals) {
  char text[512];
  size_t length = FixedText(value, decimals, text, sizeof text);
  EXPECT_EQ(length, std::strlen(text)) << value;
  return text;
}

std::vector<double> Corners() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.05, 0.15, 0.25, 0.35, 0.45,
          // exact binary halves at the third and fifth decimals: printf rounds them to even
          0.0625, 0.1875, 1.0005, 2.0005, 0.0005, 0.00005, 0.000015, 0.125, 0.375, -0.125,
          0.0004999999999999999, 0.9995, 0.99995, 9.9995, 99.95, 999.9995, 100.750, 46022.5,
          1000.5, 0.1, 0.2, 0.3, 1.005, 2.675, 1e15 + 0.5, 4503599627370495.5, 9007199254740993.0,
          1e21, 1e22, 1e23, 123456789012345678901234567890.0, 1e300, DBL_MAX, -DBL_MAX, DBL_MIN,
          -DBL_MIN, 4.9e-324, -4.9e-324, inf, -inf, nan, -nan, 2147483647.0, -2147483648.0};
}

TEST(NumberTextTest, FixedDecimalsAreWhatPrintfWrites) {
  for (int decimals : {0, 1, 3, 5}) {
    for (double value : Corners()) {
      char format[8];
      snprintf(format, sizeof format, "%%.%df", decimals);
      EXPECT_EQ(Fixed(value, decimals), Printed("%.*f", decimals, value)) << format << " of " << value;
    }
  }
}

TEST(NumberTextTest, FixedDecimalsOfRandomValuesAreWhatPrintfWrites) {
  std::mt19937_64 rng(20261219);
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 4) {
      case 0: {  // any bit pattern
        uint64_t bits = rng();
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      case 1:  // values with few decimals, as prices and quantities come, and their halves
        value = static_cast<double>(static_cast<int64_t>(rng() % 20000001) - 10000000) / 2000.0;
        break;
      case 2:  // near a rounding edge of the third decimal
        value = (static_cast<double>(rng() % 2000000) + 0.5) / 1000.0 +
                (static_cast<double>(rng() % 3) - 1.0) * 1e-12;
        break;
      default:  // any magnitude
        value = std::ldexp(static_cast<double>(rng() % 1000000) / 1000000.0, static_cast<int>(rng() % 200) - 100);
        if (rng() % 2) value = -value;
    }
    for (int decimals : {1, 3, 5}) {
      ASSERT_EQ(Fixed(value, decimals), Printed("%.*f", decimals, value)) << decimals << " decimals of "
                                                                           << Printed("%a", value);
    }
  }
}

TEST(NumberTextTest, FixedTextIsCutAsSnprintfCutsIt) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{4}, size_t{7}}) {
    for (double value : {-1234.5678, 3.25, std::numeric_limits<double>::infinity()}) {
      char mine[16];
      char theirs[16];
      std::memset(mine, '#', sizeof mine);
      std::memset(theirs, '#', sizeof theirs);
      size_t length = FixedText(value, 3, mine, size);
      int printed = snprintf(theirs, size, "%.3f", value);
      EXPECT_EQ(static_cast<int>(length), printed) << size << " bytes for " << value;
      EXPECT_EQ(std::string(mine, sizeof mine), std::string(theirs, sizeof theirs)) << size << " bytes for " << value;
    }
  }
}

// FixedText writes the digits itself for values of moderate size and up to 17 decimals, and
// decides the rounding from the exact product with the power of ten; these are the cases where
// a rounding taken from the double product, or half up in place of half to even, would differ
// from printf, and the values at the edges of that reach (where the library takes over).
std::vector<double> FixedReachEdges(int decimals) {
  std::vector<double> values;
  auto around = [&values](double value) {
    values.push_back(std::nextafter(value, 0.0));
    values.push_back(value);
    values.push_back(std::nextafter(value, std::numeric_limits<double>::infinity()));
  };
  const double scale = std::pow(10.0, decimals);
  around(0x1p52 / scale);         // where the product leaves the doubles with a half below 1
  around(0x1p53 / scale);         // and past it, where the library writes them
  around(0x1p54 / scale + 3.0 / scale);
  around(0x1p-60);                // where the product is taken as rounding to zero
  around(0.5 / scale);            // half of the last decimal, near zero
  around(1.5 / scale);
  around(0x1p-60 * 4.0 * scale);  // a few of the smallest that are scaled
  // Exact binary halfway cases at this count of decimals: odd multiples of 2^-(decimals + 1).
  for (double odd : {1.0, 3.0, 5.0, 7.0, 25.0, 4097.0, 1234567.0, 9007199254.0 + 1.0}) {
    double tie = std::ldexp(odd, -(decimals + 1));
    if (tie * scale < 0x1p52) around(tie);
  }
  return values;
}

TEST(NumberTextTest, FixedDecimalsAtTheEdgesOfTheirOwnDigitsAreWhatPrintfWrites) {
  // Prices and quantities with few decimals, whose doubles lie just off the half either way.
  const double prices[] = {1.005, 2.675, 0.125, 0.5,    1.5,    2.5,      0.045, 1.115, 8.345,
                           0.0,   -0.0,  1.0,   10.0,   99.995, 0.9999, 4.35,     0.615, 1.0e-3,
                           46022.50005, 46022.499995, 1e12 + 0.5, 123456.0005, 0.3, 0.7};
  for (int decimals = 0; decimals <= 20; ++decimals) {
    std::vector<double> values = FixedReachEdges(decimals);
    values.insert(values.end(), std::begin(prices), std::end(prices));
    for (double value : values) {
      for (double sign : {1.0, -1.0}) {
        double v = sign * value;
        ASSERT_EQ(Fixed(v, decimals), Printed("%.*f", decimals, v)) << decimals << " decimals of " << Printed("%a", v);
      }
    }
  }
}

TEST(NumberTextTest, FixedDecimalsOfRandomValuesInReachAreWhatPrintfWrites) {
  std::mt19937_64 rng(1219);
  for (int i = 0; i < 200000; ++i) {
    int decimals = static_cast<int>(rng() % 19);
    double scale = std::pow(10.0, decimals);
    double value;
    switch (i % 4) {
      case 0: {  // an exact halfway case of this count of decimals, or a double next to one
        double odd = static_cast<double>((rng() % (uint64_t{1} << 40)) | 1u);
        value = std::ldexp(odd, -(decimals + 1));
        while (value * scale >= 0x1p52) value = std::ldexp(odd, -(decimals + 1 + static_cast<int>(rng() % 60)));
        if (rng() % 3 == 0) value = std::nextafter(value, rng() % 2 ? 0.0 : 1e300);
        break;
      }
      case 1:  // a decimal text of this count of decimals and one or two more, as read from a file
        value = static_cast<double>(rng() % 100000000) / std::pow(10.0, decimals + static_cast<int>(rng() % 3));
        break;
      case 2:  // any magnitude up to the end of the reach and past it
        value = std::ldexp(static_cast<double>(rng() % (uint64_t{1} << 53)), 3 - static_cast<int>(rng() % 120)) /
                scale;
        break;
      default: {  // the bits of a double near 1/2 of a last decimal
        double half = (static_cast<double>(rng() % 1000000) + 0.5) / scale;
        uint64_t bits;
        std::memcpy(&bits, &half, sizeof bits);
        bits += static_cast<uint64_t>(static_cast<int64_t>(rng() % 9) - 4);
        std::memcpy(&value, &bits, sizeof value);
      }
    }
    if (rng() % 2) value = -value;
    ASSERT_EQ(Fixed(value, decimals), Printed("%.*f", decimals, value)) << decimals << " decimals of "
                                                                         << Printed("%a", value);
  }
}

TEST(NumberTextTest, IntegersAreWhatPrintfWrites) {
  std::vector<int32_t> values = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -12345, 2147483647, -2147483647,
                                 std::numeric_limits<int32_t>::min()};
  // Either side of each count of digits, and of each count of bits.
  for (int64_t ten = 1; ten <= 1000000000; ten *= 10) {
    for (int64_t value : {ten - 1, ten, ten + 1}) {
      values.push_back(static_cast<int32_t>(value));
      values.push_back(static_cast<int32_t>(-value));
    }
  }
  for (int bit = 0; bit < 31; ++bit) {
    int32_t power = static_cast<int32_t>(uint32_t{1} << bit);
    for (int32_t value : {power - 1, power}) {
      values.push_back(value);
      values.push_back(-value);
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<int32_t>(rng()));
  for (int32_t value : values) {
    char text[kIntTextSize];
    size_t length = IntText(value, text);
    ASSERT_EQ(std::string(text), Printed("%d", static_cast<int>(value)));
    ASSERT_EQ(length, std::strlen(text));
  }
}

TEST(NumberTextTest, NamesWithNumbersAreWhatVsnprintfWrites) {
  const int values[] = {0, 1, 7, -7, 12, 99, 100, 123, 1234, -1234, 2147483647, -2147483647 - 1};
  // Each format with every size of buffer up to past the text, so that every cut is seen.
  for (int value : values) {
    for (size_t size = 0; size <= 24; ++size) {
      char mine[32];
      char theirs[32];
      int result = 0;
      auto check = [&](const char* what, int mineResult, int theirsResult) {
        EXPECT_EQ(mineResult, theirsResult) << what << " of " << value << " in " << size;
        EXPECT_EQ(std::string(mine, size > 0 ? std::strlen(mine) : 0),
                  std::string(theirs, size > 0 ? std::strlen(theirs) : 0))
            << what << " of " << value << " in " << size;
      };
      std::memset(mine, '#', sizeof mine);
      std::memset(theirs, '#', sizeof theirs);
      Formatted(mine, size, &result, "Pump%02d", value);
      check("Pump%02d", result, snprintf(theirs, size, "Pump%02d", value));
      Formatted(mine, size, &result, "Client%03d", value);
      check("Client%03d", result, snprintf(theirs, size, "Client%03d", value));
      Formatted(mine, size, &result, "Hose%dPrice1", value);
      check("Hose%dPrice1", result, snprintf(theirs, size, "Hose%dPrice1", value));
      Formatted(mine, size, &result, "%5d|%1d|%%|%s", value, value, "text");
      check("%5d|%1d|%%|%s", result, snprintf(theirs, size, "%5d|%1d|%%|%s", value, value, "text"));
      Formatted(mine, size, &result, "Real%d%d", value, ~value);
      check("Real%d%d", result, snprintf(theirs, size, "Real%d%d", value, ~value));
      // Directives of other kinds go to the C library as they are.
      Formatted(mine, size, &result, "0x%04X %ld", static_cast<unsigned>(value), static_cast<long>(value));
      check("0x%04X %ld", result,
            snprintf(theirs, size, "0x%04X %ld", static_cast<unsigned>(value), static_cast<long>(value)));
    }
  }
}

// The names of sections and keys, their formats taken apart at compile time: every format
// kind (plain, "%d", "%<digit>d", "%0<digit>d", text before and after) with every size of
// buffer up to past the text, so that every cut is seen, and no byte past the terminator.
TEST(NumberTextTest, NameFormatsAreWhatSnprintfWrites) {
  const int values[] = {0, 1, 7, -7, 12, 99, 100, 123, 1234, -1234, 99999, 2147483647, -2147483647 - 1};
  for (int value : values) {
    for (size_t size = 0; size <= 28; ++size) {
      char mine[32];
      char theirs[32];
      auto check = [&](const char* what, int mineResult, int theirsResult) {
        EXPECT_EQ(mineResult, theirsResult) << what << " of " << value << " in " << size;
        EXPECT_EQ(std::string(mine, sizeof mine), std::string(theirs, sizeof theirs))
            << what << " of " << value << " in " << size;
        std::memset(mine, '#', sizeof mine);
        std::memset(theirs, '#', sizeof theirs);
      };
      std::memset(mine, '#', sizeof mine);
      std::memset(theirs, '#', sizeof theirs);
      check("Pump%02d", NameText(mine, size, "Pump%02d", value), snprintf(theirs, size, "Pump%02d", value));
      check("Client%03d", NameText(mine, size, "Client%03d", value), snprintf(theirs, size, "Client%03d", value));
      check("Hose%dPrice1", NameText(mine, size, "Hose%dPrice1", value),
            snprintf(theirs, size, "Hose%dPrice1", value));
      check("%5d", NameText(mine, size, "%5d", value), snprintf(theirs, size, "%5d", value));
      check("%09d|", NameText(mine, size, "%09d|", value), snprintf(theirs, size, "%09d|", value));
      check("Real%d", NameText(mine, size, "Real%d", value), snprintf(theirs, size, "Real%d", value));
      check("Application", NameText(mine, size, "Application", value), snprintf(theirs, size, "Application"));
      check("(empty)", NameText(mine, size, "", value), snprintf(theirs, size, "%s", ""));
    }
  }
}

// A name is written in a buffer of its own and copied out; a longer text, or a directive of
// another kind, goes to vsnprintf: texts on both sides of that length, and directives that look
// like the ones written here but are not.
TEST(NumberTextTest, NamesPastTheShortOnesAreWhatVsnprintfWrites) {
  for (size_t length = 230; length <= 270; ++length) {
    std::string word(length, 'x');
    for (size_t size : {size_t{0}, size_t{1}, size_t{16}, length - 1, length, length + 1, length + 30}) {
      std::vector<char> mine(size + 8, '#');
      std::vector<char> theirs(size + 8, '#');
      int result = 0;
      Formatted(mine.data(), size, &result, "%s%05d", word.c_str(), -42);
      int printed = snprintf(theirs.data(), size, "%s%05d", word.c_str(), -42);
      ASSERT_EQ(result, printed) << length << " in " << size;
      ASSERT_EQ(std::string(mine.begin(), mine.end()), std::string(theirs.begin(), theirs.end()))
          << length << " in " << size;
      Formatted(mine.data(), size, &result, "Hose%d%s%%", 7, word.c_str());
      printed = snprintf(theirs.data(), size, "Hose%d%s%%", 7, word.c_str());
      ASSERT_EQ(result, printed) << length << " in " << size;
      ASSERT_EQ(std::string(mine.begin(), mine.end()), std::string(theirs.begin(), theirs.end()))
          << length << " in " << size;
    }
  }
  // Directives next to the ones written here: wider than one digit, flags, other conversions;
  // and literal parts that fill the buffer before or after a directive.
  char mine[400];
  char theirs[400];
  int result = 0;
  auto same = [&](const char* what, int printed) {
    EXPECT_EQ(result, printed) << what;
    EXPECT_EQ(std::string(mine), std::string(theirs)) << what;
  };
#define FIFTY "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"
  Formatted(mine, sizeof mine, &result, FIFTY FIFTY FIFTY FIFTY FIFTY "%d", 123456);
  same("250 letters, %d", snprintf(theirs, sizeof theirs, FIFTY FIFTY FIFTY FIFTY FIFTY "%d", 123456));
  Formatted(mine, sizeof mine, &result, FIFTY FIFTY FIFTY FIFTY "%d" FIFTY "abcde", 123456);
  same("200 letters, %d, 55", snprintf(theirs, sizeof theirs, FIFTY FIFTY FIFTY FIFTY "%d" FIFTY "abcde", 123456));
  Formatted(mine, sizeof mine, &result, FIFTY FIFTY FIFTY FIFTY FIFTY "abcde");
  same("255 letters", snprintf(theirs, sizeof theirs, FIFTY FIFTY FIFTY FIFTY FIFTY "abcde"));
  Formatted(mine, sizeof mine, &result, FIFTY FIFTY FIFTY FIFTY FIFTY "abcdef");
  same("256 letters", snprintf(theirs, sizeof theirs, FIFTY FIFTY FIFTY FIFTY FIFTY "abcdef"));
  Formatted(mine, sizeof mine, &result, FIFTY FIFTY FIFTY FIFTY FIFTY FIFTY "%%%s", "x");
  same("300 letters, %%, %s", snprintf(theirs, sizeof theirs, FIFTY FIFTY FIFTY FIFTY FIFTY FIFTY "%%%s", "x"));
#undef FIFTY
  Formatted(mine, sizeof mine, &result, "[%12d]", 42);
  same("[%12d]", snprintf(theirs, sizeof theirs, "[%12d]", 42));
  Formatted(mine, sizeof mine, &result, "[%-3d]", 42);
  same("[%-3d]", snprintf(theirs, sizeof theirs, "[%-3d]", 42));
  Formatted(mine, sizeof mine, &result, "[%+d]", 42);
  same("[%+d]", snprintf(theirs, sizeof theirs, "[%+d]", 42));
  Formatted(mine, sizeof mine, &result, "[%5s]", "ab");
  same("[%5s]", snprintf(theirs, sizeof theirs, "[%5s]", "ab"));
  Formatted(mine, sizeof mine, &result, "[%u]", 42u);
  same("[%u]", snprintf(theirs, sizeof theirs, "[%u]", 42u));
  Formatted(mine, sizeof mine, &result, "[%09d]", -42);
  same("[%09d]", snprintf(theirs, sizeof theirs, "[%09d]", -42));
  Formatted(mine, sizeof mine, &result, "[%9d|%09d]", -2147483647 - 1, -2147483647 - 1);
  same("[%9d|%09d]", snprintf(theirs, sizeof theirs, "[%9d|%09d]", -2147483647 - 1, -2147483647 - 1));
}

}  // namespace

namespace {

// The scan of decimal texts (CStr::ToDouble, and NarrowToDouble for the settings file's bytes)
// gives the double nearest to the text's value, as from_chars does: texts with few and many
// digits and decimals, on both sides of the short cut for up to 15 digits and 22 decimals.
TEST(NumberTextTest, DecimalTextsReadAsTheNearestDouble) {
  std::mt19937_64 rng(4711);
  for (int i = 0; i < 200000; ++i) {
    int whole = static_cast<int>(rng() % 12);
    int decimals = static_cast<int>(rng() % 26);
    std::string text = rng() % 4 == 0 ? "-" : "";
    std::string digits;
    for (int d = 0; d < whole; ++d) digits += static_cast<char>('0' + rng() % 10);
    if (digits.empty()) digits = "0";
    digits += '.';
    for (int d = 0; d < decimals; ++d) digits += static_cast<char>('0' + (i % 7 == 0 ? 9 : rng() % 10));
    text += digits;
    double expected = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    if (text[0] == '-') expected = -expected;
    ASSERT_EQ(NarrowToDouble(text.data(), static_cast<int>(text.size())), expected) << text;
    ASSERT_EQ(CStr(text.c_str()).ToDouble(), expected) << text;
  }
}

}  // namespace
