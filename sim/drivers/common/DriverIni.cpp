/*
 * Parses an ini file into a map of sections, each a map of keys to values, and answers lookups
 * from it. Load stores section and key names in lower case and the lookups lower their arguments
 * the same way, which makes the match ignore case. Values stay text with their case kept;
 * ParseNumber turns such text into a range-checked number.
 */
#include "DriverIni.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <windows.h>
#include "vq/devpath.h"

namespace vqdrv {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The line without its comment.
std::string StripComment(const std::string& line) {
  // Starts at 1 because a ';' needs a blank before it: "5 ;x" gives "5 ", while "a;b" and ";x"
  // stay whole.
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == ';' && isspace(static_cast<unsigned char>(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

}  // namespace

bool CDriverIni::Load(const char* path) {
  sections_.clear();
  FILE* file = VQOpenStream(path, "r");
  if (file == nullptr) return false;
  std::string section;
  std::string line;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = fgetc(file)) != EOF && c != '\n') {
      // Characters past 4096 are read but dropped, so the rest of a long line is not taken for a
      // new one.
      if (line.size() < 4096) line.push_back(static_cast<char>(c));
    }
    more = c != EOF;
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text[0] == '[') {
      size_t close = text.find(']');
      if (close != std::string::npos) {
        section = Lower(Trim(text.substr(1, close - 1)));
        // Creates the section even when no key follows, so HasSection finds it.
        sections_[section];
      }
      continue;
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos || section.empty()) continue;
    std::string key = Lower(Trim(text.substr(0, equals)));
    sections_[section][key] = Trim(StripComment(text.substr(equals + 1)));
  }
  fclose(file);
  return true;
}

bool CDriverIni::HasSection(const std::string& section) const { return sections_.count(Lower(section)) != 0; }

const std::string* CDriverIni::Find(const std::string& section, const std::string& key) const {
  auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return nullptr;
  auto k = s->second.find(Lower(key));
  return k == s->second.end() ? nullptr : &k->second;
}

bool ParseNumber(const std::string& text, long low, long high, long* value) {
  // strtol alone would skip leading blanks and take a '+'; the first character rules these out.
  if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
  errno = 0;
  char* end = nullptr;
  long parsed = strtol(text.c_str(), &end, 10);
  // "12x" stops at 'x' and a lone "-" converts nothing, so *end is not 0; errno catches overflow.
  // On failure *value stays untouched.
  if (errno != 0 || end == nullptr || *end != 0 || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace vqdrv
