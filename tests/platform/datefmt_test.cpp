/*
 * Pins down how date and time pictures become text, how strftime formats are translated into
 * pictures, and which defaults the locale variables select. Most checks go through Date and Time,
 * which return either the formatted text or a "<fail N>" string holding the last error, so a
 * single comparison covers success and failure. Tests that look at buffer sizes or a null time
 * call the API directly. The fixture sets LC_ALL to C around its tests, while the test for an
 * installed locale sets its own variables.
 */
#include <gtest/gtest.h>

#include <string>

#include "LocaleTestSupport.h"
#include "PlatformTestSupport.h"
#include "vq/timefmt.h"

using vqtest::EnvGuard;

namespace {

// Milliseconds stay zero, and nothing is validated, so tests can also build impossible dates such
// as 2019-02-29.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wDayOfWeek = 0;  // wrong on purpose: the formatter computes it
  return st;
}

// With a day above 12 and seconds below 10, a swapped day and month or a lost leading zero shows
// up in the text.
const SYSTEMTIME kSample = At(2019, 12, 17, 10, 52, 7);  // a Tuesday

std::u16string Date(const SYSTEMTIME& st, const char16_t* picture, DWORD flags = 0) {
  WCHAR out[128];
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, out, 128);
  // Zero can only mean failure, because even an empty text returns 1 for its terminator.
  if (n == 0) return u"<fail " + vqtest::W(std::to_string(GetLastError())) + u">";
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(out).size() + 1);
  return out;
}

std::u16string Time(const SYSTEMTIME& st, const char16_t* picture, DWORD flags = 0) {
  WCHAR out[128];
  int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, out, 128);
  if (n == 0) return u"<fail " + vqtest::W(std::to_string(GetLastError())) + u">";
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(out).size() + 1);
  return out;
}

std::string Show(const std::u16string& s) { return vqtest::N(s.c_str()); }

class DateFormatTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this is in force before the body runs and the
  // expected English names do not depend on the host's settings.
  EnvGuard lcAll_{"LC_ALL", "C"};
};

}  // namespace

TEST_F(DateFormatTest, DatePictures) {
  // The length of a letter run picks the form: d is a bare number, dd is padded, ddd is the short
  // name and four or more give the full name. Quoted text is copied, a doubled quote yields one
  // quote inside or outside quotes, and an unclosed quote runs to the end of the picture.
  struct Case {
    SYSTEMTIME st;
    const char16_t* picture;
    const char16_t* expected;
  } cases[] = {
      {kSample, u"dd'/'MM'/'yyyy", u"17/12/2019"},
      {At(2005, 3, 5, 0, 0, 0), u"d M y yy", u"5 3 5 05"},
      {At(2005, 3, 5, 0, 0, 0), u"dd MM yyyy", u"05 03 2005"},
      {kSample, u"ddd dddd ddddd", u"Tue Tuesday Tuesday"},
      {kSample, u"MMM MMMM MMMMM", u"Dec December December"},
      {kSample, u"yyy yyyyy", u"2019 2019"},
      {At(987, 1, 1, 0, 0, 0), u"yyyy", u"0987"},
      {kSample, u"gg yyyy", u"A.D. 2019"},
      {kSample, u"'It''s' dd", u"It's 17"},
      {kSample, u"''dd''", u"'17'"},
      {kSample, u"'dd MM' dd", u"dd MM 17"},
      {kSample, u"dd 'open", u"17 open"},
      {kSample, u"hh:mm tt, dd", u"hh:mm tt, 17"},  // time letters are text in a date picture
      {kSample, u"", u""},
      {At(2020, 2, 29, 0, 0, 0), u"dddd d MMMM", u"Saturday 29 February"},
  };
  for (const Case& c : cases) EXPECT_EQ(Date(c.st, c.picture), c.expected) << Show(c.picture);
}

TEST_F(DateFormatTest, TimePictures) {
  // On the 12-hour clock, hour 0 shows as 12 AM and 13 as 1 PM. A flag that drops a field drops
  // its separator too, so "hh':'mm':'ss tt" without seconds gives "10:52 AM". Forcing 24 hours
  // changes hh but keeps the marker, hence "13:05 PM".
  struct Case {
    SYSTEMTIME st;
    const char16_t* picture;
    DWORD flags;
    const char16_t* expected;
  } cases[] = {
      {kSample, u"HH':'mm':'ss", 0, u"10:52:07"},
      {At(2019, 1, 1, 9, 5, 3), u"h:m:s H", 0, u"9:5:3 9"},
      {At(2019, 1, 1, 0, 30, 0), u"h hh H HH t tt", 0, u"12 12 0 00 A AM"},
      {At(2019, 1, 1, 12, 30, 0), u"h hh H HH t tt", 0, u"12 12 12 12 P PM"},
      {At(2019, 1, 1, 13, 5, 0), u"h hh H HH tt", 0, u"1 01 13 13 PM"},
      {At(2019, 1, 1, 23, 59, 59), u"hhh:mmm:sss ttt", 0, u"11:59:59 PM"},
      {kSample, u"'at' HH 'o''clock'", 0, u"at 10 o'clock"},
      {kSample, u"dd HH", 0, u"dd 10"},  // date letters are text in a time picture
      {kSample, u"hh':'mm':'ss tt", TIME_NOSECONDS, u"10:52 AM"},
      {kSample, u"hh':'mm':'ss tt", TIME_NOMINUTESORSECONDS, u"10 AM"},
      {kSample, u"hh':'mm':'ss tt", TIME_NOTIMEMARKER, u"10:52:07"},
      {kSample, u"tt hh':'mm", TIME_NOTIMEMARKER, u"10:52"},
      {At(2019, 1, 1, 13, 5, 0), u"hh':'mm tt", TIME_FORCE24HOURFORMAT, u"13:05 PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(Time(c.st, c.picture, c.flags), c.expected) << Show(c.picture);
}

TEST_F(DateFormatTest, NullPictureUsesTheCLocaleDefaults) {
  // Without a picture the locale supplies one, and no flag means the short date.
  EXPECT_EQ(Date(kSample, nullptr), u"12/17/19");
  EXPECT_EQ(Date(kSample, nullptr, DATE_SHORTDATE), u"12/17/19");
  EXPECT_EQ(Date(kSample, nullptr, DATE_LONGDATE), u"Tue Dec 17 2019");
  EXPECT_EQ(Time(kSample, nullptr), u"10:52:07");
  EnvGuard missing("LC_ALL", "xx_NOWHERE.UTF-8");  // not installed: falls back to C
  EXPECT_EQ(Date(kSample, nullptr), u"12/17/19");
  EXPECT_EQ(Time(kSample, nullptr), u"10:52:07");
}

TEST_F(DateFormatTest, NullTimeUsesTheDeviceClock) {
  SYSTEMTIME driven = At(2021, 7, 4, 18, 1, 2);
  // A null time makes both calls read the clock, so it is pinned to a known instant first.
  VQDriveLocalTime(&driven);
  WCHAR out[32];
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"yyyy'-'MM'-'dd dddd", out, 32), 0);
  EXPECT_EQ(std::u16string(out), u"2021-07-04 Sunday");
  EXPECT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"HH':'mm':'ss", out, 32), 0);
  EXPECT_EQ(std::u16string(out), u"18:01:02");
  // The driven time would otherwise stay in force for later tests.
  VQReleaseClock();
}

TEST_F(DateFormatTest, SizeQueryAndTooSmallBuffer) {
  const char16_t* picture = u"dd'/'MM'/'yyyy";
  // A null buffer of size 0 asks for the length: ten characters plus the terminator.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &kSample, picture, nullptr, 0), 11);
  WCHAR out[16];
  // The filler exposes stray writes: out[0] must survive the failed call, and out[11] lies just
  // past the terminator at out[10].
  for (WCHAR& w : out) w = u'#';
  // Cleared so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &kSample, picture, out, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[0], u'#') << "nothing is written when it does not fit";
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &kSample, picture, out, 11), 11);
  EXPECT_EQ(std::u16string(out), u"17/12/2019");
  EXPECT_EQ(out[11], u'#');

  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &kSample, u"HH':'mm", nullptr, 0), 6);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &kSample, u"HH':'mm", out, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Null is accepted only together with size 0; a null buffer that claims room for 5 is a bad
  // parameter.
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &kSample, u"HH':'mm", nullptr, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &kSample, u"HH':'mm", out, -1), 0);
}

TEST_F(DateFormatTest, InvalidDatesTimesAndFlagsAreRejected) {
  // Each entry breaks one rule: month 13, a leap day in a common year, April 31, day 0 and year 0.
  // Error 87 is ERROR_INVALID_PARAMETER.
  SYSTEMTIME badDates[] = {At(2019, 13, 1, 0, 0, 0), At(2019, 2, 29, 0, 0, 0), At(2019, 4, 31, 0, 0, 0),
                           At(2019, 1, 0, 0, 0, 0), At(0, 1, 1, 0, 0, 0)};
  for (const SYSTEMTIME& st : badDates) {
    EXPECT_EQ(Date(st, u"dd"), u"<fail 87>") << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  EXPECT_EQ(Date(At(2019, 1, 1, 25, 0, 0), u"dd"), u"01") << "the time of a date is not looked at";
  // Each value is one past its limit, so second 60 is refused as well.
  SYSTEMTIME badTimes[] = {At(2019, 1, 1, 24, 0, 0), At(2019, 1, 1, 0, 60, 0), At(2019, 1, 1, 0, 0, 60)};
  for (const SYSTEMTIME& st : badTimes) EXPECT_EQ(Time(st, u"HH"), u"<fail 87>") << st.wHour;
  EXPECT_EQ(Time(At(2019, 13, 40, 1, 0, 0), u"HH"), u"01") << "the date of a time is not looked at";

  // Error 1004 is ERROR_INVALID_FLAGS. A style flag asks for the locale's own picture, so it
  // clashes with an explicit one, and the short and long styles exclude each other.
  EXPECT_EQ(Date(kSample, u"dd", DATE_SHORTDATE), u"<fail 1004>");
  EXPECT_EQ(Date(kSample, nullptr, DATE_SHORTDATE | DATE_LONGDATE), u"<fail 1004>");
  EXPECT_EQ(Date(kSample, nullptr, 0x100), u"<fail 1004>");
  EXPECT_EQ(Time(kSample, u"HH", 0x100), u"<fail 1004>");
}

TEST(LocaleTranslation, StrftimeFormatsBecomePictures) {
  // Literal text comes out quoted because a bare letter would be read as a field: the h in
  // "%Hh%Mm" would otherwise print the hour again. The E and O modifiers are skipped, so %Ey gives
  // yy, and the space-padded %e, %k and %l map to the unpadded d, H and h.
  struct Case {
    const char* format;
    const char16_t* picture;
  } cases[] = {
      {"%m/%d/%y", u"MM'/'dd'/'yy"},
      {"%d.%m.%Y", u"dd'.'MM'.'yyyy"},
      {"%e %b %Y", u"d' 'MMM' 'yyyy"},
      {"%A, %B %d", u"dddd', 'MMMM' 'dd"},
      {"%a %h", u"ddd' 'MMM"},
      {"%D", u"MM'/'dd'/'yy"},
      {"%F", u"yyyy'-'MM'-'dd"},
      {"%H:%M:%S", u"HH':'mm':'ss"},
      {"%I:%M:%S %p", u"hh':'mm':'ss' 'tt"},
      {"%T", u"HH':'mm':'ss"},
      {"%r", u"hh':'mm':'ss' 'tt"},
      {"%R", u"HH':'mm"},
      {"%k.%l", u"H'.'h"},
      {"%Ey %Od", u"yy' 'dd"},
      {"%Y-%m-%d %Z", u"yyyy'-'MM'-'dd' '"},       // unknown conversion dropped
      {"%Hh%Mm", u"HH'h'mm'm'"},
      {"it's %d", u"'it''s 'dd"},
      {"100%% %d", u"'100% 'dd"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88", u"yyyy'\u5E74'MM'\u6708'"},  // UTF-8 literals decoded
      {"", u""},
  };
  for (const Case& c : cases) {
    WCHAR out[64];
    int n = VQTranslateTimeFormat(c.format, out, 64);
    ASSERT_GT(n, 0) << c.format;
    EXPECT_EQ(std::u16string(out), c.picture) << c.format;
  }
  // The size query works here too: "dd" plus the terminator is 3.
  EXPECT_EQ(VQTranslateTimeFormat("%d", nullptr, 0), 3);
}

TEST(LocaleDefaults, DatesFollowAnInstalledLocale) {
  std::string path = vqtest::CompiledLocales::Instance().Path("de_DE");
  if (path.empty()) GTEST_SKIP() << "localedef cannot build de_DE here";
  // glibc looks for compiled locales under LOCPATH, so de_DE need not be installed on the system.
  EnvGuard locpath("LOCPATH", path.c_str());
  // LC_ALL has to be out of the way, or it would override the LC_TIME set next.
  EnvGuard lcAll("LC_ALL", nullptr);
  EnvGuard lcTime("LC_TIME", "de_DE.UTF-8");
  EXPECT_EQ(Date(kSample, nullptr), u"17.12.2019");
  EXPECT_EQ(Time(kSample, nullptr), u"10:52:07");
  EXPECT_EQ(Date(kSample, u"dddd, d. MMMM yyyy"), u"Dienstag, 17. Dezember 2019");
  // The locale's UTF-8 month name must arrive decoded, with the umlaut as one UTF-16 unit.
  EXPECT_EQ(Date(At(2019, 3, 1, 0, 0, 0), u"MMMM"), u"M\u00E4rz");
  // LC_ALL wins over LC_TIME.
  EnvGuard all("LC_ALL", "C");
  EXPECT_EQ(Date(kSample, nullptr), u"12/17/19");
}
