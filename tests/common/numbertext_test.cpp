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

TEST(NumberTextTest, IntegersAreWhatPrintfWrites) {
  std::vector<int32_t> values = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -12345, 2147483647, -2147483647,
                                 std::numeric_limits<int32_t>::min()};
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
