/*
 * Checks CCurrency, a fixed-point amount stored as a 64-bit count of ten-thousandths, so 15000 is
 * 1.5. The conversion tests run tables of rows through doubles, scaled integers, digit text,
 * packed BCD and rounding, then compare the raw count, so a failure shows the exact stored value.
 * Out-of-range results are expected to saturate, and refused calls to leave the amount unchanged.
 * The locale tests share a fixture that restores LC_ALL, because they change it for the whole
 * process. They compare FormatLocale with fixed strings under "C" and with the platform's own
 * formatting functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <windows.h>

#include "CCurrency.h"

namespace {

// Both ends of the count range. Results that would pass them are expected to stop here rather than
// wrap around.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Currency, FromDoubleRoundsHalfAwayFromZero) {
  // The expected count is x times 10000, with halves rounded away from zero: 1.23456 gives 12345.6
  // and so 12346, and 0.00005 gives 0.5 and so 1. 1e20 would need a count of 1e24, so it
  // saturates, and NaN becomes 0.
  struct Case {
    double x;
    int64_t count;
  } cases[] = {
      {1.23456, 12346}, {-2.00006, -20001}, {0.00005, 1},     {2.00004, 20000},
      {1.5, 15000},     {-0.00005, -1},     {0.0, 0},         {-0.0, 0},
      {-1.5, -15000},   {0.00004, 0},       {-0.00004, 0},    {123456.78905, 1234567891},
      {1e20, kMax},     {-1e20, kMin},      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.count, CCurrency().FromDouble(c.x).Count()) << c.x;
  }
  EXPECT_EQ(1.5, CCurrency(15000).ToDouble());
  EXPECT_EQ(-0.0001, CCurrency(-1).ToDouble());
  EXPECT_EQ(1.2346, CCurrency().FromDouble(1.23456).ToDouble());
}

TEST(Currency, ScaleFromAndTo) {
  // value is an integer with d decimals, so the count is value * 10^(4 - d): 15 with d = 1 is 1.5,
  // or 15000. Above four decimals the surplus digits are cut, not rounded, so 123456 with d = 5
  // gives 12345. The rows accept d from -4 to 12; 13 and -5 behave like 4, which leaves 7 as 7.
  struct From {
    int64_t value;
    int d;
    int64_t count;
  } from[] = {
      {15, 1, 15000},
      {15, 4, 15},
      {15, 0, 150000},
      {15, -4, 1500000000},
      {123456, 5, 12345},
      {-123456, 5, -12345},
      {123456789, 12, 1},
      {7, 13, 7},
      {7, -5, 7},
      {kMax / 2, 0, kMax},
      {kMin / 2, 0, kMin},
  };
  for (const From& c : from) {
    EXPECT_EQ(c.count, CCurrency().ScaleFrom(c.value, c.d).Count()) << c.value << " d=" << c.d;
  }
  // The inverse, count * 10^(d - 4), truncating toward zero: -15999 with d = 0 gives -1, not -2.
  // Scaling up saturates at both ends, and d outside -4 to 12 again acts as 4.
  struct To {
    int64_t count;
    int d;
    int64_t value;
  } to[] = {
      {15000, 1, 15},
      {15999, 0, 1},
      {-15999, 0, -1},
      {12345, 4, 12345},
      {12345, 5, 123450},
      {1, 12, 100000000},
      {1234567890123, -4, 12345},
      {7, 13, 7},
      {7, -5, 7},
      {kMax, 12, kMax},
      {kMin, 12, kMin},
  };
  for (const To& c : to) {
    EXPECT_EQ(c.value, CCurrency(c.count).ScaleTo(c.d)) << c.count << " d=" << c.d;
  }
}

TEST(Currency, DigitsRoundTrip) {
  // The count is first rounded to d decimals, then its lowest n digits are written, padded with
  // zeros. 12350 with d = 2 is 1.235, rounds to 1.24 and yields 000124, which reads back as 12400.
  // Digits above the nth are dropped without an error, so 12345 with n = 3 yields 345. The
  // magnitude of kMin is one more than kMax, which is why its way back saturates.
  struct Case {
    int64_t count;
    int n;
    int d;
    const char* digits;   // most significant first
    const char* reverse;  // least significant first
    int64_t back;         // FromDigits of those digits
  } cases[] = {
      {12345, 6, 2, "000123", "321000", 12300},
      {12350, 6, 2, "000124", "421000", 12400},
      {12345, 5, 4, "12345", "54321", 12345},
      {12345, 3, 4, "345", "543", 345},
      {12345, 2, 0, "01", "10", 10000},
      {-12345, 6, 2, "000123", "321000", 12300},  // no sign: the magnitude
      {12345, 5, 7, "12345", "54321", 12345},     // d above 4 counts as 4
      {kMax, 20, 4, "09223372036854775807", "70857745863027332290", kMax},
      {kMin, 20, 4, "09223372036854775808", "80857745863027332290", kMax},  // saturates back
  };
  for (const Case& c : cases) {
    char out[CCurrency::kMaxDigits + 1];
    // ASSERT rather than EXPECT, since comparing the text makes no sense once the conversion was
    // refused.
    ASSERT_TRUE(CCurrency(c.count).ToDigits(out, sizeof out, c.n, c.d, false));
    EXPECT_STREQ(c.digits, out) << c.count;
    ASSERT_TRUE(CCurrency(c.count).ToDigits(out, sizeof out, c.n, c.d, true));
    EXPECT_STREQ(c.reverse, out) << c.count;
    CCurrency value;
    EXPECT_TRUE(value.FromDigits(c.digits, c.n, c.d, false));
    EXPECT_EQ(c.back, value.Count()) << c.digits;
    EXPECT_TRUE(value.FromDigits(c.reverse, c.n, c.d, true));
    EXPECT_EQ(c.back, value.Count()) << c.reverse;
  }
}

TEST(Currency, FromDigitsReadsOnlyWhatIsThere) {
  CCurrency value;
  // A skipped character still takes up its position: "1a2" reads as 102, not 12.
  ASSERT_TRUE(value.FromDigits("1a2", 3, 4, false));
  EXPECT_EQ(102, value.Count()) << "other characters count as 0";
  ASSERT_TRUE(value.FromDigits("-0+5", 4, 4, false));
  EXPECT_EQ(5, value.Count());
  // A text shorter than n: the positions behind its end count as 0 and are never read.
  char shortText[3] = {'1', '2', 0};
  ASSERT_TRUE(value.FromDigits(shortText, 4, 4, false));
  EXPECT_EQ(1200, value.Count());
  // In reverse order the first character is the lowest digit, so the missing positions are leading
  // zeros and the result is 21. In forward order they are trailing zeros, giving 1200.
  ASSERT_TRUE(value.FromDigits(shortText, 4, 4, true));
  EXPECT_EQ(21, value.Count());
  ASSERT_TRUE(value.FromDigits("99999999999999999999", 20, 4, false));
  EXPECT_EQ(kMax, value.Count());
  // A negative d puts the last digit above the units: with d = -4 a 1 stands for 10000, which is a
  // count of 100000000.
  ASSERT_TRUE(value.FromDigits("1", 1, -4, false));
  EXPECT_EQ(100000000, value.Count());
}

TEST(Currency, DigitCountsAndBuffersAreChecked) {
  CCurrency value(12345);
  char out[32];
  // The digit count must lie in 1 to 20; these are the values just outside, plus a negative one.
  for (int n : {0, -1, 21}) {
    // Refilled on each pass, so that a zero in out[0] can only come from the call under test.
    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(value.ToDigits(out, sizeof out, n, 4, false)) << n;
    EXPECT_EQ(0, out[0]) << "a refused call leaves an empty text";
    unsigned char bcd[16];
    EXPECT_FALSE(value.ToBcd(bcd, sizeof bcd, n, 4, false)) << n;
    // A nonzero start value shows that a refused parse keeps the old amount instead of clearing
    // it.
    CCurrency untouched(77);
    EXPECT_FALSE(untouched.FromDigits("12345", n, 4, false));
    EXPECT_FALSE(untouched.FromBcd(bcd, n, 4, false));
    EXPECT_EQ(77, untouched.Count());
  }
  // Room for n digits but not the terminator.
  std::memset(out, 'x', sizeof out);
  // Five digits need six bytes. The refusal writes the terminator at the front and leaves out[1]
  // alone, so no partial digits appear.
  EXPECT_FALSE(value.ToDigits(out, 5, 5, 4, false));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ('x', out[1]);
  EXPECT_TRUE(value.ToDigits(out, 6, 5, 4, false));
  EXPECT_FALSE(value.ToDigits(nullptr, 6, 5, 4, false));
  // (5 - 1) / 2 + 1 = 3 bytes.
  unsigned char bcd[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Unlike ToDigits, a refused ToBcd leaves the buffer as it was, since packed bytes have no empty
  // form to signal failure.
  EXPECT_FALSE(value.ToBcd(bcd, 2, 5, 4, false));
  EXPECT_EQ(0xEE, bcd[0]);
  EXPECT_TRUE(value.ToBcd(bcd, 3, 5, 4, false));
  // The fourth byte keeps its fill, which shows that exactly the three needed bytes are written.
  EXPECT_EQ(0xEE, bcd[3]);
  CCurrency untouched(77);
  EXPECT_FALSE(untouched.FromDigits(nullptr, 3, 4, false));
  EXPECT_FALSE(untouched.FromBcd(nullptr, 3, 4, false));
  EXPECT_EQ(77, untouched.Count());
}

TEST(Currency, BcdRoundTrip) {
  // Two digits go into each byte, the higher one in the high nibble. An odd n leaves the high
  // nibble of the most significant byte zero: 12345 packs as 01 23 45. Reverse order swaps whole
  // bytes, not nibbles, giving 45 23 01. Rounding to d comes first, as with digit text: 123456
  // with d = 2 becomes 12.35 and packs as 12 35.
  struct Case {
    int64_t count;
    int n;
    int d;
    std::basic_string<unsigned char> packed;
    std::basic_string<unsigned char> reverse;
    int64_t back;
  } cases[] = {
      {12345, 5, 4, {0x01, 0x23, 0x45}, {0x45, 0x23, 0x01}, 12345},
      {123456, 4, 2, {0x12, 0x35}, {0x35, 0x12}, 123500},
      {7, 1, 4, {0x07}, {0x07}, 7},
      {987654321, 6, 4, {0x65, 0x43, 0x21}, {0x21, 0x43, 0x65}, 654321},
      {kMax, 20, 4,
       {0x09, 0x22, 0x33, 0x72, 0x03, 0x68, 0x54, 0x77, 0x58, 0x07},
       {0x07, 0x58, 0x77, 0x54, 0x68, 0x03, 0x72, 0x33, 0x22, 0x09}, kMax},
  };
  for (const Case& c : cases) {
    // Ten bytes hold the 20 digits of the longest row. The size passed below is the row's exact
    // packed length, so the calls must also succeed without spare room.
    unsigned char out[10];
    ASSERT_TRUE(CCurrency(c.count).ToBcd(out, c.packed.size(), c.n, c.d, false));
    EXPECT_EQ(c.packed, std::basic_string<unsigned char>(out, c.packed.size())) << c.count;
    ASSERT_TRUE(CCurrency(c.count).ToBcd(out, c.reverse.size(), c.n, c.d, true));
    EXPECT_EQ(c.reverse, std::basic_string<unsigned char>(out, c.reverse.size())) << c.count;
    CCurrency value;
    EXPECT_TRUE(value.FromBcd(c.packed.data(), c.n, c.d, false));
    EXPECT_EQ(c.back, value.Count()) << c.count;
    EXPECT_TRUE(value.FromBcd(c.reverse.data(), c.n, c.d, true));
    EXPECT_EQ(c.back, value.Count()) << c.count;
  }
  CCurrency value;
  const unsigned char invalid[] = {0x1F, 0xA2};
  ASSERT_TRUE(value.FromBcd(invalid, 4, 4, false));
  EXPECT_EQ(1002, value.Count()) << "nibbles above 9 count as 0";
  const unsigned char odd[] = {0x91, 0x23};
  ASSERT_TRUE(value.FromBcd(odd, 3, 4, false));
  EXPECT_EQ(123, value.Count()) << "the padding nibble of an odd count is not read";
}

TEST(Currency, RoundAndTruncate) {
  // Both results remain counts, with the places below d decimals zeroed. With d = -1 the unit is
  // ten: 55555 is 5.5555, which rounds to 10 (100000) and truncates to 0. Rounding kMax to whole
  // units would need a count ending in 780000, past the range, so it saturates, while truncating
  // drops the final 5807. From d = 4 upward nothing changes.
  struct Case {
    int64_t count;
    int d;
    int64_t rounded;
    int64_t truncated;
  } cases[] = {
      {12345, 2, 12300, 12300},   {12350, 2, 12400, 12300},     {-12350, 2, -12400, -12300},
      {12345, 0, 10000, 10000},   {15000, 0, 20000, 10000},     {-15000, 0, -20000, -10000},
      {12345, 4, 12345, 12345},   {12345, 9, 12345, 12345},     {12345, -1, 0, 0},
      {55555, -1, 100000, 0},     {-49999, 0, -50000, -40000}, {-4999, 0, 0, 0},            {5, 3, 10, 0},
      {kMax, 0, kMax, kMax - 5807}, {kMin, 0, kMin, kMin + 5808},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rounded, CCurrency(c.count).RoundTo(c.d).Count()) << c.count << " d=" << c.d;
    EXPECT_EQ(c.truncated, CCurrency(c.count).TruncateTo(c.d).Count())
        << c.count << " d=" << c.d;
  }
}

TEST(Currency, LowDigits) {
  // The count is cut or rounded to d decimals, the lowest n digits of that are kept, and the
  // result is scaled back with its sign. For 123456789 with d = 2 the digits are 1234567, the low
  // three are 567, and 5.67 is the count 56700; with rounding they end in 568. An n outside 1 to 8
  // acts as 8.
  struct Case {
    int64_t count;
    int n;
    int d;
    bool round;
    int64_t expected;
  } cases[] = {
      {123456789, 3, 4, false, 789},
      {123456789, 3, 2, false, 56700},
      {123456789, 3, 2, true, 56800},
      {-123456789, 3, 4, false, -789},
      {-123456789, 3, 2, true, -56800},
      {123456789, 0, 4, false, 23456789},  // out of range: 8
      {123456789, 9, 4, false, 23456789},
      {123456789, 1, -4, false, 100000000},
      {kMax, 8, 4, true, 54775807},
      {kMin, 8, 0, true, -36854780000},
      {999, 8, 4, false, 999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CCurrency(c.count).LowDigits(c.n, c.d, c.round).Count())
        << c.count << " n=" << c.n << " d=" << c.d << " round=" << c.round;
  }
}

// Runs the formatting under one locale setting and puts the environment back afterwards.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the pointer from getenv may stop being valid once setenv changes
    // the variable.
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
  }
  void TearDown() override {
    // An LC_ALL that was unset before must be removed again; setting it to an empty text would not
    // restore the same environment.
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  static void UseCLocale() { setenv("LC_ALL", "C", 1); }

  static std::string Format(int64_t count, bool currency, int decimals, bool thousands) {
    char out[CCurrency::kFormatLocaleSize];
    // The fill leaves no zero bytes behind, so the returned text ends properly only if
    // FormatLocale writes its own terminator.
    std::memset(out, 'x', sizeof out);
    return CCurrency(count).FormatLocale(out, sizeof out, currency, decimals, thousands);
  }

  // The platform's own rendering with every setting the locale's.
  static std::string LocaleOwn(const char16_t* value, bool currency) {
    WCHAR wide[96];
    int n = currency ? GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, wide, 96)
                     : GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, wide, 96);
    std::string narrow;
    // The returned length includes the terminator, so the loop stops one short; a failed call
    // returns 0 and gives an empty string. Characters above 0xFF do not fit a single byte and turn
    // into '?'.
    for (int i = 0; i + 1 < n; ++i) narrow += wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?';
    return narrow;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocaleTest, CLocale) {
  UseCLocale();
  // A decimals value of -1 takes the locale's own count, two under "C". Amounts whose text is too
  // long come back empty rather than cut: kMax with one decimal and separators needs 15 digits,
  // four commas, a point and one decimal, 21 in all.
  struct Case {
    int64_t count;
    bool currency;
    int decimals;
    bool thousands;
    const char* expected;
  } cases[] = {
      {12345678901, false, -1, true, "1,234,567.89"},
      {12345678901, false, -1, false, "1234567.89"},
      {12345678901, false, 3, true, "1,234,567.890"},
      {12345678901, false, 0, false, "1234568"},
      {12345678901, true, -1, true, "$1,234,567.89"},
      {12345678901, true, 4, false, "$1234567.8901"},
      {-12345, false, 2, false, "-1.23"},
      {-12345, true, -1, true, "($1.23)"},
      {-12345, true, 3, true, "($1.235)"},  // half away from zero
      {-1, false, 2, true, "0.00"},         // rounds to zero: no sign
      {0, true, 0, true, "$0"},
      {5000, false, 0, true, "1"},
      // 20 characters fit, 21 do not.
      {kMax, true, 0, true, "$922,337,203,685,478"},
      {kMax, false, 1, true, ""},
      {kMax, false, 2, false, "922337203685477.58"},
      {kMin, true, 0, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Format(c.count, c.currency, c.decimals, c.thousands))
        << c.count << " currency=" << c.currency << " decimals=" << c.decimals
        << " thousands=" << c.thousands;
  }
}

TEST_F(LocaleTest, StaysInsideTheCallersBuffer) {
  UseCLocale();
  char out[8];
  std::memset(out, 'x', sizeof out);
  // Here the caller's size is the limit, and the text is cut to fit: five bytes hold "$1,2" and
  // the terminator, and the byte behind them stays untouched.
  EXPECT_STREQ("$1,2", CCurrency(12345678901).FormatLocale(out, 5, true, -1, true));
  EXPECT_EQ('x', out[5]);
  EXPECT_EQ(nullptr, CCurrency(1).FormatLocale(nullptr, 5, true, -1, true));
}

// With the locale's own decimal count and separators asked for, the result must be the
// locale's own rendering: the settings read back from the platform are the locale's. Runs
// under the environment's locale and under "C".
TEST_F(LocaleTest, ReadsTheLocalesSettingsBack) {
  // The environment's locale has to come first, because UseCLocale is undone only in TearDown.
  for (bool forceC : {false, true}) {
    if (forceC) UseCLocale();
    for (bool currency : {false, true}) {
      // The locale's decimal count: the digits after the last non-digit of "1".
      std::string one = LocaleOwn(u"1", currency);
      size_t last = one.find_last_not_of("0123456789");
      size_t firstDigit = one.find_first_of("0123456789");
      int decimals = 0;
      // A non-digit before the first digit, such as the sign in "$1", is no decimal separator and
      // leaves the count at 0. For "$1.00" the last non-digit is at 2 and the last digit at 4,
      // which gives two decimals.
      if (last != std::string::npos && last > firstDigit) {
        size_t end = one.find_last_of("0123456789");
        decimals = static_cast<int>(end - last);
      }
      // text must spell the same amount as count, that is count / 10000, since one goes to the
      // platform and the other to CCurrency.
      struct Probe {
        int64_t count;
        const char16_t* text;
      } probes[] = {{12345678901, u"1234567.8901"}, {-12345678901, u"-1234567.8901"},
                    {-5000, u"-0.5"}, {0, u"0.0000"}};
      for (const Probe& p : probes) {
        EXPECT_EQ(LocaleOwn(p.text, currency), Format(p.count, currency, decimals, true))
            << "forceC=" << forceC << " currency=" << currency << " count=" << p.count;
      }
    }
  }
}

}  // namespace
