/*
 * Converts a station between memory and its text form, and reads and writes that text as a file.
 * The parser goes line by line: a header selects the current record, and the fields below it are
 * looked up in the schema table, whose type letter picks the value parser. Everything lands in a
 * separate CStation that is swapped into the caller's after validation, so a bad file changes
 * nothing. The formatter walks the same table and writes values in forms the parser reads back.
 * Saving goes through a temporary file that replaces the old one by a rename.
 */
#include "StationFile.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Negative, so it cannot collide with a kind index, and different from the -1 that means no header
// yet.
constexpr int kStationSection = -2;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Also drops carriage returns at the end, so files with CRLF line ends read the same.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && (Blank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// The whole string must be digits of the base. A sign or a 0x prefix is refused, so callers strip
// them first; a value beyond 64 bits fails through r.ec.
bool ParseUnsigned(const std::string& s, int base, uint64_t& v) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, v, base);
  return r.ec == std::errc() && r.ptr == e;
}

// An integer field's value: decimal (signed) or 0x hexadecimal (a bit pattern of the width).
bool ParseInteger(const std::string& s, char type, int64_t& out) {
  int bits = type == 'h' ? 16 : type == 'i' ? 32 : 64;
  // A bare "0x" is too short for this branch and fails below as a decimal.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    uint64_t v = 0;
    if (!ParseUnsigned(s.substr(2), 16, v)) return false;
    // The bits < 64 test must come first, because shifting a 64-bit value by 64 is undefined. For
    // 16 bits, 0x10000 >> 16 is 1 and is refused.
    if (bits < 64 && v >> bits != 0) return false;
    // The narrow signed cast extends the sign: 0xFFFF in a 16-bit field becomes -1, the same value
    // as the decimal -1.
    if (bits == 16) out = static_cast<int16_t>(v);
    else if (bits == 32) out = static_cast<int32_t>(v);
    else out = static_cast<int64_t>(v);
    return true;
  }
  bool negative = !s.empty() && s[0] == '-';
  // One sign is cut off here; in "+-5" the second one stays and ParseUnsigned refuses it.
  std::string digits = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? s.substr(1) : s;
  uint64_t v = 0;
  if (!ParseUnsigned(digits, 10, v)) return false;
  if (bits == 64) {
    // 64-bit fields are bit patterns: 0..2^64-1, or down to -2^63.
    if (negative) {
      if (v > (uint64_t{1} << 63)) return false;
      // Negating in unsigned arithmetic keeps -2^63 from overflowing: v = 1 gives
      // 0xFFFFFFFFFFFFFFFF, which is -1.
      out = static_cast<int64_t>(0 - v);
    } else {
      out = static_cast<int64_t>(v);
    }
    return true;
  }
  // For 16 bits the limit is 32768: "-32768" passes because a negative may equal it, "32768" does
  // not.
  uint64_t limit = uint64_t{1} << (bits - 1);
  if (negative ? v > limit : v >= limit) return false;
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// from_chars reads a minus but no plus, so a plus is skipped by hand and "+-1" refused. It ignores
// the locale, so the decimal point is a dot everywhere; "1e999" is out of range and fails.
bool ParseReal(const std::string& s, double& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') {
    ++b;
    if (b == e || *b == '-') return false;
  }
  auto r = std::from_chars(b, e, out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == e;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text; null for the word null. UTF-8 outside the escapes becomes UTF-16.
bool ParseText(const std::string& s, WireValue& out, std::string& why) {
  if (s == "null") {
    out = WireValue::NullText();
    return true;
  }
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    why = "a text must be in double quotes, or null";
    return false;
  }
  std::u16string t;
  // end is the index of the closing quote. A value such as "ab\" therefore ends in a lone
  // backslash, since its last quote counts as the closing one.
  size_t i = 1, end = s.size() - 1;
  while (i < end) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      why = "a double quote inside a text must be written \\\"";
      return false;
    }
    if (c == '\\') {
      if (i + 1 >= end) {
        why = "a text ends in a lone backslash";
        return false;
      }
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case '"': t.push_back(u'"'); break;
        case '\\': t.push_back(u'\\'); break;
        case 'n': t.push_back(u'\n'); break;
        case 'r': t.push_back(u'\r'); break;
        case 't': t.push_back(u'\t'); break;
        case 'u': {
          // i already stands after the u, and the four digits must fit before the closing quote.
          if (end - i < 4) {
            why = "\\u needs four hexadecimal digits";
            return false;
          }
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = HexDigit(s[i + static_cast<size_t>(k)]);
            if (d < 0) {
              why = "\\u needs four hexadecimal digits";
              return false;
            }
            v = v * 16 + static_cast<unsigned>(d);
          }
          i += 4;
          // Stored as one UTF-16 unit without a surrogate check: a character above U+FFFF is
          // written as two escapes, which is how AppendText writes it.
          t.push_back(static_cast<char16_t>(v));
          break;
        }
        default:
          why = "unknown escape in a text";
          return false;
      }
      continue;
    }
    if (c < 0x20) {
      why = "a control character in a text must be escaped";
      return false;
    }
    if (c < 0x80) {
      t.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    // UTF-8: the lead byte gives the length; continuation bytes are 10xxxxxx.
    int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (n < 0 || end - i <= static_cast<size_t>(n)) {
      why = "a text holds bytes that are not UTF-8";
      return false;
    }
    // The mask keeps the lead byte's payload and each continuation byte adds six bits: E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    uint32_t cp = c & (n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07);
    for (int k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) {
        why = "a text holds bytes that are not UTF-8";
        return false;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A longer form than needed is refused, such as E0 80 AF for a slash. Two-byte forms need no
    // test here, because the leads C0 and C1 were refused above.
    bool overlong = (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      why = "a text holds bytes that are not UTF-8";
      return false;
    }
    i += static_cast<size_t>(n) + 1;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower
      // ten bits DE00.
      cp -= 0x10000;
      t.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      t.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      t.push_back(static_cast<char16_t>(cp));
    }
  }
  // Counts UTF-16 units, so a character above U+FFFF counts as two.
  if (t.size() > kWireMaxText) {
    why = "a text is longer than 65535 characters";
    return false;
  }
  out = WireValue::Text(t.data(), t.size());
  return true;
}

void Fail(std::string& error, size_t line, const std::string& what) {
  error = "line " + std::to_string(line) + ": " + what;
}

}  // namespace

bool ParseStation(const std::string& text, CStation& station, std::string& error) {
  CStation parsed;
  // Validate runs on parsed, so parsed needs the caller's strict setting.
  parsed.strict = station.strict;
  int kind = -1;  // nothing yet
  Record* record = nullptr;
  // One flag per field of the current record, reset at each record header; it tells a repeated key
  // from a field still at its default.
  std::vector<bool> seen;
  bool stationSeen = false, versionSeen = false;

  size_t lineNo = 0, pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    ++lineNo;
    // Skipped lines were counted already, so error messages match the file. A # after a value
    // starts no comment; it becomes part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;

    if (line[0] == '[') {
      if (line.back() != ']') {
        Fail(error, lineNo, "a record header must end with ]");
        return false;
      }
      // The size is at least 2 here, because a lone [ does not end with ] and was refused above.
      std::string inner = Trim(line.substr(1, line.size() - 2));
      size_t blank = inner.find_first_of(" \t");
      std::string word = inner.substr(0, blank);
      std::string idText = blank == std::string::npos ? "" : Trim(inner.substr(blank));
      if (SameWord(word.c_str(), "station") && idText.empty()) {
        if (stationSeen) {
          Fail(error, lineNo, "[station] given twice");
          return false;
        }
        stationSeen = true;
        kind = kStationSection;
        record = nullptr;
        continue;
      }
      int k = FindKind(word.c_str());
      if (k < 0) {
        Fail(error, lineNo, "unknown record kind \"" + word + "\"");
        return false;
      }
      uint64_t id = 0;
      // The upper bound makes the cast to int32_t below exact. Comparing numbers, not text, makes
      // [port 05] a repeat of [port 5].
      if (!ParseUnsigned(idText, 10, id) || id < 1 || id > 0x7FFFFFFF) {
        Fail(error, lineNo, "a record needs an identifier from 1 to 2147483647");
        return false;
      }
      // emplace leaves an existing record alone and reports it through added. NewRecord sets the
      // types and defaults, which fields left out of the file keep.
      auto [it, added] = parsed.records[k].emplace(static_cast<int32_t>(id), NewRecord(k));
      if (!added) {
        Fail(error, lineNo, "record [" + word + " " + idText + "] given twice");
        return false;
      }
      kind = k;
      record = &it->second;
      seen.assign(KindInfo(k).count, false);
      continue;
    }

    // The first = separates key and value, so a quoted text may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Fail(error, lineNo, "expected \"[kind id]\" or \"Key = value\"");
      return false;
    }
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (kind == -1) {
      Fail(error, lineNo, "a field before any record header");
      return false;
    }
    if (kind == kStationSection) {
      if (!SameWord(key.c_str(), "ServerVersion")) {
        Fail(error, lineNo, "unknown key \"" + key + "\" in [station]");
        return false;
      }
      if (versionSeen) {
        Fail(error, lineNo, "ServerVersion given twice");
        return false;
      }
      versionSeen = true;
      WireValue v;
      std::string why;
      if (!ParseText(value, v, why) || v.isNull) {
        Fail(error, lineNo, v.isNull ? "ServerVersion cannot be null" : why);
        return false;
      }
      parsed.serverVersion = v.text;
      continue;
    }
    int f = FindField(kind, key.c_str());
    if (f < 0) {
      Fail(error, lineNo,
           "unknown key \"" + key + "\" in a " + std::string(KindInfo(kind).word) + " record");
      return false;
    }
    if (seen[static_cast<size_t>(f)]) {
      Fail(error, lineNo, "key \"" + key + "\" given twice");
      return false;
    }
    seen[static_cast<size_t>(f)] = true;
    const FieldDef& def = KindInfo(kind).fields[f];
    // The slot's type was set by NewRecord. Reals and integers fill in just their member, while
    // ParseText replaces the whole value.
    WireValue& slot = (*record)[static_cast<size_t>(f)];
    std::string why;
    switch (def.type) {
      case 's':
        if (!ParseText(value, slot, why)) {
          Fail(error, lineNo, why);
          return false;
        }
        break;
      case 'd':
        if (!ParseReal(value, slot.real)) {
          Fail(error, lineNo, "\"" + value + "\" is not a real number");
          return false;
        }
        break;
      // Covers 'h', 'i' and 'q'; ParseInteger takes the width from the type letter.
      default:
        if (!ParseInteger(value, def.type, slot.integer)) {
          Fail(error, lineNo,
               "\"" + value + "\" is not an integer of " +
                   (def.type == 'h' ? "16" : def.type == 'i' ? "32" : "64") + " bits");
          return false;
        }
        break;
    }
  }
  // Waits until the whole file is read, when records that stand further down exist too.
  if (!parsed.Validate(error)) return false;
  // From here on nothing can be refused, so the caller's station changes as a whole; its old
  // records go away with parsed.
  for (int k = 0; k < kKindCount; ++k) station.records[k].swap(parsed.records[k]);
  station.serverVersion = parsed.serverVersion;
  return true;
}

bool LoadStation(const char* path, CStation& station, std::string& error) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error, so ferror must tell them apart,
  // and before fclose ends the stream.
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    error = std::string("cannot read ") + path;
    return false;
  }
  if (!ParseStation(text, station, error)) {
    error = std::string(path) + ": " + error;
    return false;
  }
  return true;
}

namespace {

void AppendText(std::string& out, const WireValue& v) {
  if (v.isNull) {
    out += "null";
    return;
  }
  out += '"';
  for (char16_t c : v.text) {
    if (c == u'"') out += "\\\"";
    else if (c == u'\\') out += "\\\\";
    else if (c == u'\n') out += "\\n";
    else if (c == u'\r') out += "\\r";
    else if (c == u'\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
      out += esc;
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const FieldDef& def, const WireValue& v) {
  char buffer[64];
  switch (def.type) {
    case 's':
      AppendText(out, v);
      return;
    case 'd': {
      // Without a precision, to_chars writes the shortest text that reads back as the same double.
      // It adds no terminating null, hence the append up to r.ptr and the return before the line
      // that appends buffer as a C string.
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v.real);
      out.append(buffer, r.ptr);
      return;
    }
    case 'q':
      std::snprintf(buffer, sizeof buffer, "0x%016" PRIX64, static_cast<uint64_t>(v.integer));
      break;
    case 'i':
      if (def.hex) {
        std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32,
                      static_cast<uint32_t>(static_cast<int32_t>(v.integer)));
      } else {
        std::snprintf(buffer, sizeof buffer, "%" PRId64, v.integer);
      }
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "%" PRId64, v.integer);
      break;
  }
  out += buffer;
}

}  // namespace

// Writes every field of a record, defaults included, with keys straight from the schema table, so
// a new table entry appears in the file without a change here.
std::string FormatStation(const CStation& station) {
  std::string out =
      "# VQServer stand-in station. \"[kind id]\" starts a record, \"Key = value\" sets a field;\n"
      "# texts in double quotes or null, integers decimal or 0x hexadecimal, reals decimal.\n\n"
      "[station]\nServerVersion = ";
  AppendText(out, WireValue::Text(station.serverVersion.data(), station.serverVersion.size()));
  out += "\n";
  for (int k = 0; k < kKindCount; ++k) {
    const KindDef& def = KindInfo(k);
    for (const auto& [id, r] : station.records[k]) {
      out += "\n[";
      out += def.word;
      out += ' ';
      out += std::to_string(id);
      out += "]\n";
      for (size_t i = 0; i < def.count; ++i) {
        out += def.fields[i].name;
        out += " = ";
        AppendValue(out, def.fields[i], r[i]);
        out += '\n';
      }
    }
  }
  return out;
}

bool SaveStation(const char* path, const CStation& station, std::string& error) {
  std::string text = FormatStation(station);
  std::string temporary = std::string(path) + ".tmp";
  // The station holds attendant and card passwords: the saved file is its owner's only.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // On success the stream owns fd and fclose closes it; when fdopen fails, fd is still open and is
  // closed by hand.
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  // The reason is the first step's that failed: a full disk fails the write or the flush, and
  // the steps after it fail again for reasons of their own.
  int reason = 0;
  auto step = [&reason](bool done) {
    if (!done && reason == 0) reason = errno != 0 ? errno : EIO;
    // Cleared so that a step that fails without setting errno is reported as EIO, not with an
    // older step's reason.
    errno = 0;
  };
  errno = 0;
  // The order matters: the data goes to the stream, to the system and to the disk before the
  // rename, so the final name does not point to unwritten data. fclose runs even after a failure,
  // to release the stream.
  step(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  step(std::fflush(f) == 0);
  step(fsync(fileno(f)) == 0);
  step(std::fclose(f) == 0);
  // Skipped after a failure, which leaves the previous file at path as it was.
  if (reason == 0) step(std::rename(temporary.c_str(), path) == 0);
  if (reason != 0) {
    error = std::string("cannot write ") + path + ": " + std::strerror(reason);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
