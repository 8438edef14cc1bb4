/*
 * Checks the text, return values and last errors of GetNumberFormatW and GetCurrencyFormatW.
 * Number and Currency build the explicit formats, while FormatNumber and FormatCurrency turn a
 * result or a failure into one string, so good and bad input compare the same way. The fixture
 * holds LC_ALL at "C", which makes the calls with a null format predictable. The last test stays
 * outside that fixture because it needs LANG to choose the locale.
 */
#include <gtest/gtest.h>

#include <string>

#include "LocaleTestSupport.h"
#include "PlatformTestSupport.h"

using vqtest::EnvGuard;

namespace {

// These are writable arrays because the format structures take non-const pointers. Their static
// storage keeps those pointers valid in every structure the helpers return.
WCHAR kDot[] = u".";
WCHAR kComma[] = u",";
WCHAR kDollar[] = u"$";

NUMBERFMTW Number(UINT digits, UINT leadingZero, UINT grouping, UINT negativeOrder) {
  return NUMBERFMTW{digits, leadingZero, grouping, kDot, kComma, negativeOrder};
}

// Two digits, a leading zero and groups of three are fixed, so the currency cases differ only in
// the two orders.
CURRENCYFMTW Currency(UINT negativeOrder, UINT positiveOrder) {
  return CURRENCYFMTW{2, 1, 3, kDot, kComma, negativeOrder, positiveOrder, kDollar};
}

// Call it directly after the failing call, before anything else can change the last error. Error
// 87 becomes "<fail 87>", which no formatted amount can equal.
std::u16string Fail() { return u"<fail " + vqtest::W(std::to_string(GetLastError())) + u">"; }

std::u16string FormatNumber(const char* value, const NUMBERFMTW* format, DWORD flags = 0) {
  std::u16string v = vqtest::W(value);
  WCHAR out[64];
  int n = GetNumberFormatW(LOCALE_USER_DEFAULT, flags, v.c_str(), format, out, 64);
  if (n == 0) return Fail();
  // The returned count includes the terminator: "1,234.00" has 8 characters and must return 9.
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(out).size() + 1);
  return out;
}

std::u16string FormatCurrency(const char* value, const CURRENCYFMTW* format, DWORD flags = 0) {
  std::u16string v = vqtest::W(value);
  WCHAR out[64];
  int n = GetCurrencyFormatW(LOCALE_USER_DEFAULT, flags, v.c_str(), format, out, 64);
  if (n == 0) return Fail();
  return out;
}

class NumberFormatTest : public ::testing::Test {
 protected:
  // LC_ALL outranks LANG and the single LC_ variables, so the host's own locale settings cannot
  // change the results.
  EnvGuard lcAll_{"LC_ALL", "C"};
};

}  // namespace

TEST_F(NumberFormatTest, RoundingGroupingAndLeadingZero) {
  // Grouping 3 repeats threes and 2 repeats twos, while 32 makes one group of three and then twos:
  // 1234567 becomes 12,34,567. Grouping 0 writes no separator. Halves are judged on the decimal
  // text, so "0.005" must give 0.01, which a detour through binary floating point would not
  // guarantee.
  struct Case {
    const char* value;
    NUMBERFMTW format;
    const char16_t* expected;
  } cases[] = {
      {"1234567.891", Number(2, 1, 3, 1), u"1,234,567.89"},
      {"1234567.895", Number(2, 1, 3, 1), u"1,234,567.90"},     // half away from zero
      {"-1234567.895", Number(2, 1, 3, 1), u"-1,234,567.90"},
      {"999.995", Number(2, 1, 3, 1), u"1,000.00"},             // carry through every digit
      {"999999.5", Number(0, 1, 3, 1), u"1,000,000"},
      {"2.5", Number(0, 1, 3, 1), u"3"},
      {"-2.5", Number(0, 1, 3, 1), u"-3"},
      {"2.49999", Number(0, 1, 3, 1), u"2"},
      {"0.4", Number(0, 1, 3, 1), u"0"},
      {"-0.004", Number(2, 1, 3, 1), u"0.00"},                  // rounds to zero: no sign
      {"0.005", Number(2, 1, 3, 1), u"0.01"},
      {".5", Number(2, 1, 3, 1), u"0.50"},
      {".5", Number(2, 0, 3, 1), u".50"},
      {"-.5", Number(2, 0, 3, 1), u"-.50"},
      {"0", Number(2, 0, 3, 1), u".00"},
      {"7.", Number(3, 1, 3, 1), u"7.000"},
      {"000123", Number(1, 1, 3, 1), u"123.0"},
      {"123456.1234567891", Number(9, 1, 3, 1), u"123,456.123456789"},
      {"1234567", Number(2, 1, 32, 1), u"12,34,567.00"},
      {"1234567", Number(2, 1, 0, 1), u"1234567.00"},
      {"1234567", Number(0, 1, 2, 1), u"1,23,45,67"},
      {"123", Number(0, 1, 3, 1), u"123"},
      {"1234", Number(0, 1, 3, 1), u"1,234"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, &c.format), c.expected) << c.value;
}

TEST_F(NumberFormatTest, NegativeNumberOrders) {
  // The index is the negative order given to the format.
  const char16_t* expected[] = {u"(1.10)", u"-1.10", u"- 1.10", u"1.10-", u"1.10 -"};
  for (UINT order = 0; order < 5; ++order) {
    NUMBERFMTW format = Number(2, 1, 3, order);
    EXPECT_EQ(FormatNumber("-1.1", &format), expected[order]) << order;
    // A positive value must look the same under every negative order.
    EXPECT_EQ(FormatNumber("1.1", &format), u"1.10") << order;
  }
}

TEST_F(NumberFormatTest, CurrencyOrders) {
  const char16_t* positive[] = {u"$1.10", u"1.10$", u"$ 1.10", u"1.10 $"};
  for (UINT order = 0; order < 4; ++order) {
    CURRENCYFMTW format = Currency(0, order);
    EXPECT_EQ(FormatCurrency("1.1", &format), positive[order]) << order;
  }
  // The index is the negative order again, 0 to 15. The positive order stays 0 since it must not
  // affect a negative amount.
  const char16_t* negative[] = {u"($1.10)", u"-$1.10",   u"$-1.10",  u"$1.10-",  u"(1.10$)",  u"-1.10$",
                                u"1.10-$",  u"1.10$-",   u"-1.10 $", u"-$ 1.10", u"1.10 $-",  u"$ 1.10-",
                                u"$ -1.10", u"1.10- $",  u"($ 1.10)", u"(1.10 $)"};
  for (UINT order = 0; order < 16; ++order) {
    CURRENCYFMTW format = Currency(order, 0);
    EXPECT_EQ(FormatCurrency("-1.1", &format), negative[order]) << order;
  }
  CURRENCYFMTW format = Currency(1, 0);
  // Combines rounding, grouping and sign: .005 goes away from zero to .01, and order 1 puts the
  // minus before the symbol.
  EXPECT_EQ(FormatCurrency("-1234567.005", &format), u"-$1,234,567.01");
}

TEST_F(NumberFormatTest, BadValuesFormatsAndFlagsAreRejected) {
  NUMBERFMTW format = Number(2, 1, 3, 1);
  // A value needs at least one digit and may hold only one leading minus and one point. Blanks, a
  // plus, an exponent and separators already in the input are refused.
  const char* badValues[] = {"", "-", ".", "-.", "1.2.3", "abc", "1e5", " 1", "1 ", "+1", "--1", "1,000"};
  for (const char* value : badValues) EXPECT_EQ(FormatNumber(value, &format), u"<fail 87>") << value;
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, nullptr, &format, nullptr, 0), 0);

  // Each bad field is one past its limit: orders end at 4, and the rounding test accepts 9 digits
  // where 10 fails here.
  NUMBERFMTW badOrder = Number(2, 1, 3, 5);
  NUMBERFMTW badDigits = Number(10, 1, 3, 1);
  NUMBERFMTW noSeparator = format;
  noSeparator.lpDecimalSep = nullptr;
  EXPECT_EQ(FormatNumber("1", &badOrder), u"<fail 87>");
  EXPECT_EQ(FormatNumber("1", &badDigits), u"<fail 87>");
  EXPECT_EQ(FormatNumber("1", &noSeparator), u"<fail 87>");
  // 1004 is ERROR_INVALID_FLAGS. LOCALE_NOUSEROVERRIDE clashes with an explicit format but is
  // accepted with a null one, as the defaults test shows.
  EXPECT_EQ(FormatNumber("1", &format, LOCALE_NOUSEROVERRIDE), u"<fail 1004>");
  EXPECT_EQ(FormatNumber("1", nullptr, 0x10), u"<fail 1004>");

  CURRENCYFMTW badNegative = Currency(16, 0);
  CURRENCYFMTW badPositive = Currency(0, 4);
  CURRENCYFMTW noSymbol = Currency(0, 0);
  noSymbol.lpCurrencySymbol = nullptr;
  EXPECT_EQ(FormatCurrency("1", &badNegative), u"<fail 87>");
  EXPECT_EQ(FormatCurrency("1", &badPositive), u"<fail 87>");
  EXPECT_EQ(FormatCurrency("1", &noSymbol), u"<fail 87>");
  // With a null format there is nothing else to refuse, so the error comes from the value.
  EXPECT_EQ(FormatCurrency("x", nullptr), u"<fail 87>");
}

TEST_F(NumberFormatTest, SizeQueryAndTooSmallBuffer) {
  NUMBERFMTW format = Number(2, 1, 3, 1);
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234", &format, nullptr, 0), 9);  // 1,234.00
  WCHAR out[16];
  // The marker shows that a call failing for lack of room leaves the start of the buffer alone.
  for (WCHAR& w : out) w = u'#';
  SetLastError(0);
  // Eight units hold the text but not its terminator, so this is the largest size that must fail.
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234", &format, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234", &format, out, 9), 9);
  EXPECT_EQ(std::u16string(out), u"1,234.00");
  CURRENCYFMTW currency = Currency(0, 0);
  EXPECT_EQ(GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, u"-1", &currency, nullptr, 0), 8);  // ($1.00)
  EXPECT_EQ(GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, u"-1", &currency, out, 7), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(NumberFormatTest, NullFormatInTheCLocaleUsesTheDocumentedDefaults) {
  EXPECT_EQ(FormatNumber("1234.5", nullptr), u"1,234.50");
  EXPECT_EQ(FormatNumber("-1234.5", nullptr), u"-1,234.50");
  EXPECT_EQ(FormatNumber("0.125", nullptr, LOCALE_NOUSEROVERRIDE), u"0.13");
  EXPECT_EQ(FormatCurrency("1234.5", nullptr), u"$1,234.50");
  EXPECT_EQ(FormatCurrency("-1234.5", nullptr), u"($1,234.50)");
}

TEST(NumberLocaleDefaults, FollowAnInstalledLocale) {
  std::string path = vqtest::CompiledLocales::Instance().Path("de_DE");
  if (path.empty()) GTEST_SKIP() << "localedef cannot build de_DE here";
  EnvGuard locpath("LOCPATH", path.c_str());
  // LC_ALL outranks LANG, so an inherited value would hide the locale chosen on the next line.
  EnvGuard lcAll("LC_ALL", nullptr);
  EnvGuard lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(FormatNumber("1234567.891", nullptr), u"1.234.567,89");
  EXPECT_EQ(FormatCurrency("1234.5", nullptr), u"1.234,50 \u20AC");
  // The locale also decides the negative form: a leading minus here, parentheses in the C locale.
  EXPECT_EQ(FormatCurrency("-1234.5", nullptr), u"-1.234,50 \u20AC");
}
