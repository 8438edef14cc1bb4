// The user's locale data for the formatting functions.
//
// Fallbacks, used when the environment names the "C" or "POSIX" locale (any "C.<codeset>"
// included) or a locale that is not installed: the C library's own "C" data for dates and
// times (short date "MM/dd/yy", time "HH:mm:ss", English names), and for numbers and money
// the usual English defaults that "C" leaves empty: 2 decimals, ".", groups of 3 with ",",
// negative number "-1.1", currency symbol "$" in front ("$1.1"), negative amount "($1.1)".
#include "nls/LocaleInfo.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace vq {

namespace {

std::string EnvironmentLocaleName(const char* categoryVariable) {
  const char* names[] = {getenv("LC_ALL"), getenv(categoryVariable), getenv("LANG")};
  for (const char* name : names) {
    if (name != nullptr && name[0] != '\0') return name;
  }
  return "C";
}

bool IsCLocaleName(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// The locale for one category, or the "C" locale when the named one is not installed.
// *isC tells whether the "C" data are in use.
locale_t OpenLocale(int mask, const std::string& name, bool* isC) {
  locale_t loc = IsCLocaleName(name) ? nullptr : newlocale(mask, name.c_str(), nullptr);
  if (isC != nullptr) *isC = loc == nullptr;
  if (loc == nullptr) loc = newlocale(mask, "C", nullptr);
  return loc;
}

std::string CacheKey(const std::string& name) {
  const char* path = getenv("LOCPATH");
  return name + "|" + (path != nullptr ? path : "");
}

bool IsUtf8(locale_t loc) {
  const char* codeset = nl_langinfo_l(CODESET, loc);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

std::u16string Text(nl_item item, locale_t loc, bool utf8) { return DecodeLocaleText(nl_langinfo_l(item, loc), utf8); }

std::shared_ptr<const TimeLocale> LoadTimeLocale(const std::string& name) {
  auto info = std::make_shared<TimeLocale>();
  locale_t loc = OpenLocale(LC_TIME_MASK | LC_CTYPE_MASK, name, nullptr);
  if (loc == nullptr) return info;
  bool utf8 = IsUtf8(loc);
  info->shortDate = PictureFromStrftime(nl_langinfo_l(D_FMT, loc), utf8, false);
  info->longDate = PictureFromStrftime(nl_langinfo_l(D_T_FMT, loc), utf8, true);
  info->time = PictureFromStrftime(nl_langinfo_l(T_FMT, loc), utf8, false);
  const nl_item months[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6, MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  const nl_item monthsShort[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                   ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  const nl_item days[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  const nl_item daysShort[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  for (int i = 0; i < 12; ++i) {
    info->months[i] = Text(months[i], loc, utf8);
    info->monthsShort[i] = Text(monthsShort[i], loc, utf8);
  }
  for (int i = 0; i < 7; ++i) {
    info->days[i] = Text(days[i], loc, utf8);
    info->daysShort[i] = Text(daysShort[i], loc, utf8);
  }
  info->am = Text(AM_STR, loc, utf8);
  info->pm = Text(PM_STR, loc, utf8);
  freelocale(loc);
  return info;
}

int Value(nl_item item, locale_t loc) {
  const char* p = nl_langinfo_l(item, loc);
  return p != nullptr ? static_cast<signed char>(p[0]) : CHAR_MAX;
}

DigitGrouping GroupingFrom(const char* text) {
  DigitGrouping grouping;
  if (text == nullptr) return grouping;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == CHAR_MAX || *p < 0) {
      grouping.repeatLast = false;
      break;
    }
    if (*p == 0) break;
    grouping.sizes.push_back(static_cast<unsigned>(*p));
  }
  return grouping;
}

// The platform's negative currency order (0..15) closest to the C library's description.
unsigned NegativeCurrencyOrder(int csPrecedes, int sepBySpace, int signPosition) {
  bool before = csPrecedes == 1;
  bool space = sepBySpace == 1 || sepBySpace == 2;
  switch (signPosition) {
    case 0:  // parentheses
      return before ? (space ? 14 : 0) : (space ? 15 : 4);
    case 2:  // sign after value and symbol
      return before ? (space ? 11 : 3) : (space ? 10 : 7);
    case 3:  // sign just before the symbol
      return before ? (space ? 9 : 1) : (space ? 13 : 6);
    case 4:  // sign just after the symbol
      return before ? (space ? 12 : 2) : (space ? 10 : 7);
    default:  // 1, or unspecified: sign before value and symbol
      return before ? (space ? 9 : 1) : (space ? 8 : 5);
  }
}

NumberLocale LoadNumberLocale(const std::string& name, bool currency) {
  NumberLocale info;
  // assign(1, c), not = u".": GCC 12 at -O3 warns falsely (-Wrestrict) on assigning a
  // literal to a string that may already hold text.
  info.decimalSep.assign(1, u'.');
  info.thousandSep.assign(1, u',');
  info.grouping.sizes = {3};
  info.negativeOrder = currency ? 0 : 1;
  info.currencySymbol.assign(1, u'$');
  bool isC = true;
  locale_t loc = OpenLocale((currency ? LC_MONETARY_MASK : LC_NUMERIC_MASK) | LC_CTYPE_MASK, name, &isC);
  if (loc == nullptr || isC) {
    if (loc != nullptr) freelocale(loc);
    return info;
  }
  bool utf8 = IsUtf8(loc);
  if (!currency) {
    info.decimalSep = Text(DECIMAL_POINT, loc, utf8);
    info.thousandSep = Text(THOUSANDS_SEP, loc, utf8);
    info.grouping = GroupingFrom(nl_langinfo_l(GROUPING, loc));
  } else {
    info.decimalSep = Text(MON_DECIMAL_POINT, loc, utf8);
    info.thousandSep = Text(MON_THOUSANDS_SEP, loc, utf8);
    info.grouping = GroupingFrom(nl_langinfo_l(MON_GROUPING, loc));
    info.currencySymbol = Text(CURRENCY_SYMBOL, loc, utf8);
    int digits = Value(FRAC_DIGITS, loc);
    info.digits = digits >= 0 && digits <= 9 ? static_cast<unsigned>(digits) : 2;
    bool before = Value(P_CS_PRECEDES, loc) == 1;
    int space = Value(P_SEP_BY_SPACE, loc);
    info.positiveOrder = (before ? 0 : 1) + (space == 1 || space == 2 ? 2 : 0);
    info.negativeOrder =
        NegativeCurrencyOrder(Value(N_CS_PRECEDES, loc), Value(N_SEP_BY_SPACE, loc), Value(N_SIGN_POSN, loc));
  }
  if (info.decimalSep.empty()) info.decimalSep.assign(1, u'.');
  freelocale(loc);
  return info;
}

}  // namespace

std::u16string DecodeLocaleText(const char* text, bool utf8) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    if (!utf8 || *p < 0x80) {
      out.push_back(*p++);
      continue;
    }
    int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : -1;
    uint32_t code = extra == 3 ? (*p & 0x07u) : extra == 2 ? (*p & 0x0Fu) : (*p & 0x1Fu);
    bool good = extra > 0;
    for (int i = 1; good && i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) good = false;
      else code = (code << 6) | (p[i] & 0x3Fu);
    }
    if (!good || code > 0x10FFFF) {
      out.push_back(u'?');  // a broken sequence: one mark for its first byte
      ++p;
      continue;
    }
    p += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::u16string PictureFromStrftime(const char* format, bool utf8, bool dateOnly) {
  std::u16string picture;
  if (format == nullptr) return picture;
  std::string literal;  // pending literal text, quoted when the next element comes
  auto flushLiteral = [&]() {
    if (literal.empty()) return;
    picture += u'\'';
    for (char16_t c : DecodeLocaleText(literal.c_str(), utf8)) {
      picture += c;
      if (c == u'\'') picture += u'\'';
    }
    picture += u'\'';
    literal.clear();
  };
  auto element = [&](const char16_t* text, bool isTime) {
    if (dateOnly && isTime) {
      literal.clear();  // the separator before a dropped time element goes with it
      return;
    }
    flushLiteral();
    picture += text;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      literal.push_back(*p);
      continue;
    }
    ++p;
    // Flags, widths and the E / O modifiers change nothing in a picture.
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
    while (*p >= '1' && *p <= '9') ++p;
    if (*p == 'E' || *p == 'O') ++p;
    switch (*p) {
      case '\0': --p; break;
      case '%': literal.push_back('%'); break;
      case 'n': literal.push_back('\n'); break;
      case 't': literal.push_back('\t'); break;
      case 'd': element(u"dd", false); break;
      case 'e': element(u"d", false); break;
      case 'm': element(u"MM", false); break;
      case 'y': element(u"yy", false); break;
      case 'Y': element(u"yyyy", false); break;
      case 'b':
      case 'h': element(u"MMM", false); break;
      case 'B': element(u"MMMM", false); break;
      case 'a': element(u"ddd", false); break;
      case 'A': element(u"dddd", false); break;
      case 'D': element(u"MM'/'dd'/'yy", false); break;
      case 'F': element(u"yyyy'-'MM'-'dd", false); break;
      case 'H': element(u"HH", true); break;
      case 'k': element(u"H", true); break;
      case 'I': element(u"hh", true); break;
      case 'l': element(u"h", true); break;
      case 'M': element(u"mm", true); break;
      case 'S': element(u"ss", true); break;
      case 'p':
      case 'P': element(u"tt", true); break;
      case 'T': element(u"HH':'mm':'ss", true); break;
      case 'r': element(u"hh':'mm':'ss' 'tt", true); break;
      case 'R': element(u"HH':'mm", true); break;
      default: break;  // no picture element: dropped
    }
  }
  if (dateOnly) {
    while (!literal.empty() && (literal.back() == ' ' || literal.back() == ',')) literal.pop_back();
  }
  flushLiteral();
  return picture;
}

std::shared_ptr<const TimeLocale> UserTimeLocale() {
  struct Cache {
    std::mutex lock;
    std::string key;
    std::shared_ptr<const TimeLocale> info;
  };
  static Cache* cache = new Cache;  // never destroyed: formatting may run while the process ends
  std::string name = EnvironmentLocaleName("LC_TIME");
  std::string key = CacheKey(name);
  std::lock_guard<std::mutex> guard(cache->lock);
  if (cache->info == nullptr || key != cache->key) {
    cache->info = LoadTimeLocale(name);
    cache->key = key;
  }
  return cache->info;
}

NumberLocale UserNumberLocale(bool currency) {
  struct Cache {
    std::mutex lock;
    std::string key[2];
    bool loaded[2] = {false, false};
    NumberLocale info[2];
  };
  static Cache* cache = new Cache;  // never destroyed, as above
  std::string name = EnvironmentLocaleName(currency ? "LC_MONETARY" : "LC_NUMERIC");
  std::string key = CacheKey(name);
  int k = currency ? 1 : 0;
  std::lock_guard<std::mutex> guard(cache->lock);
  if (!cache->loaded[k] || key != cache->key[k]) {
    cache->info[k] = LoadNumberLocale(name, currency);
    cache->key[k] = key;
    cache->loaded[k] = true;
  }
  return cache->info[k];
}

}  // namespace vq
