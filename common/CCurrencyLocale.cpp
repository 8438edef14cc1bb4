// CCurrency::FormatLocale: the user's locale formatting of a four-decimal value.
//
// The platform formats numbers and currency amounts for the user's locale, either wholly in
// the locale's way (null format) or with a format record the caller fills. To change only the
// decimal count and the thousands separator, the record must carry the locale's other
// settings, and the platform offers no call that reads them; so they are read back from the
// platform's own locale formatting of probe values: "1234567890" shows the separators, the
// grouping, the decimal count and (for currency) the symbol and its position; "0.5" shows the
// leading zero; "-1" is matched against every negative order.
#include "CCurrency.h"

#include <windows.h>

namespace {

constexpr int kProbeChars = 96;
constexpr int kSeparatorChars = 8;
constexpr int kSymbolChars = 16;
// Result limit: 20 characters and the terminator.
constexpr int kResultChars = 21;

struct LocaleFormat {
  UINT numDigits = 2;
  UINT leadingZero = 1;
  UINT grouping = 3;
  UINT negativeOrder = 1;
  UINT positiveOrder = 0;
  WCHAR decimalSep[kSeparatorChars] = {TEXT('.'), 0};
  WCHAR thousandSep[kSeparatorChars] = {TEXT(','), 0};
  WCHAR symbol[kSymbolChars] = {0};
};

bool IsDigit(WCHAR c) { return c >= TEXT('0') && c <= TEXT('9'); }
bool IsSpace(WCHAR c) { return c == TEXT(' ') || c == 0x00A0 || c == 0x202F; }

bool Equal(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

void CopyRun(const WCHAR* from, int count, WCHAR* to, int capacity) {
  if (count > capacity - 1) count = capacity - 1;
  for (int i = 0; i < count; ++i) to[i] = from[i];
  to[count] = 0;
}

int LocaleText(bool currency, const WCHAR* value, const LocaleFormat* format, WCHAR* out,
               int capacity) {
  if (format == nullptr) {
    return currency ? GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, out, capacity)
                    : GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, out, capacity);
  }
  // The record's text fields are not const in the platform's declaration; it only reads them.
  LocaleFormat copy = *format;
  if (currency) {
    CURRENCYFMTW record{copy.numDigits,   copy.leadingZero,   copy.grouping,
                        copy.decimalSep,  copy.thousandSep,   copy.negativeOrder,
                        copy.positiveOrder, copy.symbol};
    return GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, value, &record, out, capacity);
  }
  NUMBERFMTW record{copy.numDigits,  copy.leadingZero,  copy.grouping,
                    copy.decimalSep, copy.thousandSep, copy.negativeOrder};
  return GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, &record, out, capacity);
}

// Reads separators, grouping, decimal count, symbol and positive order from the locale's
// rendering of the ten-digit probe.
void ReadLayout(bool currency, LocaleFormat& format) {
  WCHAR text[kProbeChars];
  if (LocaleText(currency, TEXT("1234567890"), nullptr, text, kProbeChars) <= 1) return;
  text[kProbeChars - 1] = 0;

  int first = -1;
  int last = -1;
  for (int i = 0; text[i] != 0; ++i) {
    if (IsDigit(text[i])) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return;

  // Integer part: ten digits, with separator runs between some of them.
  int groupEnds[10];  // digits seen when a separator run started
  int groups = 0;
  int digits = 0;
  int i = first;
  bool thousandSeen = false;
  while (i <= last && digits < 10) {
    if (IsDigit(text[i])) {
      ++digits;
      ++i;
      continue;
    }
    int start = i;
    while (i <= last && !IsDigit(text[i])) ++i;
    if (!thousandSeen) {
      CopyRun(text + start, i - start, format.thousandSep, kSeparatorChars);
      thousandSeen = true;
    }
    groupEnds[groups++] = digits;
  }
  if (!thousandSeen) format.thousandSep[0] = 0;

  // Group sizes from the decimal separator leftwards: 10 - last boundary, and so on.
  format.grouping = 0;
  if (groups > 0) {
    int firstSize = 10 - groupEnds[groups - 1];
    int secondSize = groups > 1 ? groupEnds[groups - 1] - groupEnds[groups - 2] : firstSize;
    if (firstSize >= 1 && firstSize <= 9 && secondSize >= 1 && secondSize <= 9) {
      format.grouping = static_cast<UINT>(
          firstSize == secondSize ? firstSize : firstSize * 10 + secondSize);
    }
  }

  // Decimal separator and decimal count.
  format.numDigits = 0;
  if (i <= last) {
    int start = i;
    while (i <= last && !IsDigit(text[i])) ++i;
    CopyRun(text + start, i - start, format.decimalSep, kSeparatorChars);
    UINT count = 0;
    while (i <= last && IsDigit(text[i])) {
      ++count;
      ++i;
    }
    format.numDigits = count;
  }

  if (!currency) return;
  // Symbol before (0, or 2 with a space) or after (1, or 3 with a space) the amount.
  int suffix = last + 1;
  int suffixLength = 0;
  while (text[suffix + suffixLength] != 0) ++suffixLength;
  if (first > 0) {
    int length = first;
    format.positiveOrder = 0;
    if (IsSpace(text[length - 1])) {
      --length;
      format.positiveOrder = 2;
    }
    CopyRun(text, length, format.symbol, kSymbolChars);
  } else if (suffixLength > 0) {
    int start = suffix;
    format.positiveOrder = 1;
    if (IsSpace(text[start])) {
      ++start;
      --suffixLength;
      format.positiveOrder = 3;
    }
    CopyRun(text + start, suffixLength, format.symbol, kSymbolChars);
  }
}

// Picks the setting whose rendering of probe equals the locale's own; keeps the default
// when none does.
void MatchSetting(bool currency, const WCHAR* probe, LocaleFormat& format, UINT& field,
                  UINT candidates) {
  WCHAR wanted[kProbeChars];
  if (LocaleText(currency, probe, nullptr, wanted, kProbeChars) <= 1) return;
  // The default goes first, so a probe that cannot tell the settings apart keeps it.
  UINT original = field;
  for (UINT step = 0; step <= candidates; ++step) {
    field = step == 0 ? original : step - 1;
    WCHAR text[kProbeChars];
    if (LocaleText(currency, probe, &format, text, kProbeChars) > 1 && Equal(text, wanted)) {
      return;
    }
  }
  field = original;
}

// "-", integer digits (at least one), ".", four decimals.
void PlainText(int64_t count, WCHAR* out) {
  uint64_t magnitude = count < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(count)
                                 : static_cast<uint64_t>(count);
  WCHAR reversed[24];
  int length = 0;
  uint64_t units = magnitude / 10000;
  uint64_t decimals = magnitude % 10000;
  for (int i = 0; i < 4; ++i) {
    reversed[length++] = static_cast<WCHAR>(TEXT('0') + decimals % 10);
    decimals /= 10;
  }
  reversed[length++] = TEXT('.');
  do {
    reversed[length++] = static_cast<WCHAR>(TEXT('0') + units % 10);
    units /= 10;
  } while (units != 0);
  int used = 0;
  if (count < 0) out[used++] = TEXT('-');
  while (length > 0) out[used++] = reversed[--length];
  out[used] = 0;
}

}  // namespace

const char* CCurrency::FormatLocale(char* out, size_t outSize, bool currency, int decimals,
                                    bool thousands) const {
  if (out == nullptr || outSize == 0) return out;
  out[0] = 0;

  WCHAR value[32];
  PlainText(count_, value);

  WCHAR text[kResultChars];
  int written;
  if (decimals < 0 && thousands) {
    written = LocaleText(currency, value, nullptr, text, kResultChars);
  } else {
    LocaleFormat format;
    ReadLayout(currency, format);
    MatchSetting(currency, TEXT("0.5"), format, format.leadingZero, 2);
    MatchSetting(currency, TEXT("-1"), format, format.negativeOrder, currency ? 16 : 5);
    if (decimals >= 0) format.numDigits = static_cast<UINT>(decimals > 9 ? 9 : decimals);
    if (!thousands) {
      format.thousandSep[0] = 0;
      format.grouping = 0;
    }
    written = LocaleText(currency, value, &format, text, kResultChars);
  }
  if (written <= 1) return out;
  text[kResultChars - 1] = 0;

  size_t used = 0;
  for (int i = 0; text[i] != 0 && used + 1 < outSize; ++i) {
    WCHAR c = text[i];
    out[used++] = c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?';
  }
  out[used] = 0;
  return out;
}
