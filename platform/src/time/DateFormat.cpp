// GetDateFormatW / GetTimeFormatW: the picture language.
//
// Date elements: d dd (day), ddd dddd (day name), M MM (month), MMM MMMM (month name),
// y yy (year in the century), yyyy (full year; three or more y), g gg (era, "A.D.").
// Time elements: h hh (1..12), H HH (0..23), m mm, s ss, t (first letter of the marker), tt.
// Longer runs count as the longest form. Text in single quotes is copied ('' inside or
// outside quotes is one quote); every other character is copied as it stands, the time
// letters in a date picture and the date letters in a time picture included.
#include <cstdio>
#include <string>

#include "nls/LocaleInfo.h"
#include "time/TimeMath.h"
#include "vq/clock.h"
#include "vq/datefmt.h"
#include "vq/errors.h"
#include "vq/timefmt.h"

namespace vq {

namespace {

void AppendNumber(std::u16string& out, unsigned value, int minDigits) {
  char text[16];
  snprintf(text, sizeof text, "%0*u", minDigits, value);
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(*p));
}

bool IsDateLetter(char16_t c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }
bool IsTimeLetter(char16_t c) { return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't'; }

// Renders picture. Time flags drop elements; the literal text between a dropped element and
// the element before it goes as well (and the text after it when nothing came before).
std::u16string Render(const std::u16string& picture, const SYSTEMTIME& st, const TimeLocale& locale, bool date,
                      DWORD timeFlags) {
  std::u16string out;
  size_t lastElementEnd = 0;
  bool anyElement = false;
  bool skipLiterals = false;
  const size_t n = picture.size();
  size_t i = 0;
  auto literal = [&](char16_t c) {
    if (!skipLiterals) out.push_back(c);
  };
  while (i < n) {
    char16_t c = picture[i];
    if (c == u'\'') {
      if (i + 1 < n && picture[i + 1] == u'\'') {
        literal(u'\'');
        i += 2;
        continue;
      }
      ++i;
      while (i < n) {
        if (picture[i] == u'\'') {
          if (i + 1 < n && picture[i + 1] == u'\'') {
            literal(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(picture[i++]);
      }
      continue;
    }
    if (!(date ? IsDateLetter(c) : IsTimeLetter(c))) {
      literal(c);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < n && picture[i + run] == c) ++run;
    i += run;

    bool drop = false;
    if (!date) {
      drop = (c == u'm' && (timeFlags & TIME_NOMINUTESORSECONDS)) ||
             (c == u's' && (timeFlags & (TIME_NOMINUTESORSECONDS | TIME_NOSECONDS))) ||
             (c == u't' && (timeFlags & TIME_NOTIMEMARKER));
    }
    if (drop) {
      out.resize(lastElementEnd);
      skipLiterals = !anyElement;
      continue;
    }
    skipLiterals = false;
    switch (c) {
      case u'd':
        if (run == 1) AppendNumber(out, st.wDay, 1);
        else if (run == 2) AppendNumber(out, st.wDay, 2);
        else out += (run == 3 ? locale.daysShort : locale.days)[st.wDayOfWeek % 7];
        break;
      case u'M':
        if (run <= 2) AppendNumber(out, st.wMonth, static_cast<int>(run));
        else out += (run == 3 ? locale.monthsShort : locale.months)[(st.wMonth - 1) % 12];
        break;
      case u'y':
        if (run <= 2) AppendNumber(out, st.wYear % 100u, static_cast<int>(run));
        else AppendNumber(out, st.wYear, 4);
        break;
      case u'g':
        out += u"A.D.";
        break;
      case u'h':
      case u'H': {
        bool twelve = c == u'h' && (timeFlags & TIME_FORCE24HOURFORMAT) == 0;
        unsigned hour = st.wHour;
        if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
        AppendNumber(out, hour, run >= 2 ? 2 : 1);
        break;
      }
      case u'm':
        AppendNumber(out, st.wMinute, run >= 2 ? 2 : 1);
        break;
      case u's':
        AppendNumber(out, st.wSecond, run >= 2 ? 2 : 1);
        break;
      case u't': {
        const std::u16string& marker = st.wHour < 12 ? locale.am : locale.pm;
        if (run == 1) out += marker.substr(0, 1);
        else out += marker;
        break;
      }
      default:
        break;
    }
    lastElementEnd = out.size();
    anyElement = true;
  }
  return out;
}

// Copies the result out with the platform's size conventions.
int Deliver(const std::u16string& text, LPWSTR out, int cchOut) {
  if (text.size() >= 0x7FFFFFFF) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  int needed = static_cast<int>(text.size()) + 1;
  if (cchOut == 0) return needed;
  if (cchOut < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t k = 0; k < text.size(); ++k) out[k] = text[k];
  out[text.size()] = 0;
  return needed;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

std::u16string PictureText(LPCWSTR picture) {
  std::u16string text;
  for (const WCHAR* p = picture; *p != 0; ++p) text.push_back(*p);
  return text;
}

}  // namespace

}  // namespace vq

int GetDateFormatW(LCID /*locale*/, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR out, int cchOut) {
  if (cchOut < 0 || (cchOut > 0 && out == nullptr)) return vq::Fail(ERROR_INVALID_PARAMETER);
  DWORD formatFlags = flags & ~LOCALE_NOUSEROVERRIDE;
  if (picture != nullptr ? formatFlags != 0
                         : (formatFlags & ~static_cast<DWORD>(DATE_SHORTDATE | DATE_LONGDATE)) != 0 ||
                               formatFlags == (DATE_SHORTDATE | DATE_LONGDATE)) {
    return vq::Fail(ERROR_INVALID_FLAGS);
  }
  SYSTEMTIME st{};
  if (date == nullptr) {
    GetLocalTime(&st);
  } else {
    st = *date;
    st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;  // a date picture ignores them
    if (!vq::IsValidSystemTime(st, 1, 30827)) return vq::Fail(ERROR_INVALID_PARAMETER);
    st.wDayOfWeek = vq::DayOfWeek(vq::DaysFromCivil(st.wYear, st.wMonth, st.wDay));
  }
  std::shared_ptr<const vq::TimeLocale> locale = vq::UserTimeLocale();
  std::u16string pictureText = picture != nullptr ? vq::PictureText(picture)
                               : (formatFlags & DATE_LONGDATE) ? locale->longDate
                                                               : locale->shortDate;
  return vq::Deliver(vq::Render(pictureText, st, *locale, true, 0), out, cchOut);
}

int GetTimeFormatW(LCID /*locale*/, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out, int cchOut) {
  if (cchOut < 0 || (cchOut > 0 && out == nullptr)) return vq::Fail(ERROR_INVALID_PARAMETER);
  constexpr DWORD kKnown = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT;
  if ((flags & ~(kKnown | LOCALE_NOUSEROVERRIDE)) != 0) return vq::Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME st{};
  if (time == nullptr) {
    GetLocalTime(&st);
  } else {
    st = *time;
    if (st.wHour >= 24 || st.wMinute >= 60 || st.wSecond >= 60 || st.wMilliseconds >= 1000) {
      return vq::Fail(ERROR_INVALID_PARAMETER);
    }
  }
  std::shared_ptr<const vq::TimeLocale> locale = vq::UserTimeLocale();
  std::u16string pictureText = picture != nullptr ? vq::PictureText(picture) : locale->time;
  return vq::Deliver(vq::Render(pictureText, st, *locale, false, flags), out, cchOut);
}

int VQTranslateTimeFormat(const char* strftimeFormat, LPWSTR out, int cchOut) {
  if (strftimeFormat == nullptr || cchOut < 0 || (cchOut > 0 && out == nullptr)) {
    return vq::Fail(ERROR_INVALID_PARAMETER);
  }
  return vq::Deliver(vq::PictureFromStrftime(strftimeFormat, true, false), out, cchOut);
}
