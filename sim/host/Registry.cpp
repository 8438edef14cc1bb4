/*
 * Turns the registry text into a list of usable service entries and a list of problems.
 * ReadRegistry joins the pieces of each line, strips it and either opens a section or hands a key
 * and value to SetKey. A section is judged by Finish only when the next header or the end of the
 * file closes it, so its keys may come in any order. The first problem met in a section sticks to
 * it and keeps it out of the result, while the other sections are still read.
 */
#include "Registry.h"

#include <charconv>
#include <cstdio>

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// Accepts decimal or 0x-prefixed hexadecimal and leaves out untouched on failure. The whole text
// has to be used up, so "0x1F" gives 31, but "5s" and "0x" fail, as does a value above limit.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out) {
  int base = 10;
  const char* b = text.data();
  const char* e = b + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    b += 2;
  }
  uint64_t v = 0;
  auto r = std::from_chars(b, e, v, base);
  if (text.empty() || r.ec != std::errc() || r.ptr != e || v > limit) return false;
  out = v;
  return true;
}

// A section while its lines are still being read; an empty problem means nothing has gone wrong
// with it so far.
struct Section {
  ServiceConfig config;
  std::string problem;
  bool hasInstance = false;
};

void SetKey(Section& s, const std::string& key, const std::string& value) {
  ServiceConfig& c = s.config;
  uint64_t n = 0;
  // Parses value into n and, on failure, notes a problem unless an earlier one is already there. A
  // later good value for the same key does not clear that problem.
  auto number = [&](uint64_t limit, const char* what) -> bool {
    if (ParseNumber(value, limit, n)) return true;
    if (s.problem.empty()) s.problem = std::string("bad ") + what + " \"" + value + "\"";
    return false;
  };
  if (SameNameNoCase(key, "Prefix")) {
    c.prefix = value;
  } else if (SameNameNoCase(key, "Instance")) {
    // The limit of 9 keeps the instance to one digit, which DeviceName relies on.
    if (number(9, "Instance")) c.instance = static_cast<int>(n);
  } else if (SameNameNoCase(key, "Library")) {
    c.library = value;
  } else if (SameNameNoCase(key, "Program")) {
    c.program = value;
  } else if (SameNameNoCase(key, "Arguments")) {
    c.arguments = value;
  } else if (SameNameNoCase(key, "ReadyFile")) {
    c.readyFile = value;
  } else if (SameNameNoCase(key, "ReadyTimeout")) {
    if (number(600000, "ReadyTimeout")) c.readyTimeoutMs = static_cast<uint32_t>(n);
  } else if (SameNameNoCase(key, "StopTimeout")) {
    if (number(600000, "StopTimeout")) c.stopTimeoutMs = static_cast<uint32_t>(n);
  } else if (SameNameNoCase(key, "Context")) {
    if (number(UINTPTR_MAX, "Context")) c.context = static_cast<uintptr_t>(n);
  } else if (SameNameNoCase(key, "Load")) {
    if (number(1, "Load")) c.loadAtStart = n == 1;
  } else if (s.problem.empty()) {
    s.problem = "unknown key \"" + key + "\"";
  }
}

bool PrefixValid(const std::string& p) {
  if (p.size() != 3) return false;
  for (char ch : p) {
    bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!ok) return false;
  }
  return true;
}

// Only accepted sections are compared for a repeated name, so the first usable one wins and a
// skipped one does not block a later section of the same name.
void Finish(Section& s, std::vector<ServiceConfig>& services, std::vector<std::string>& problems) {
  const ServiceConfig& c = s.config;
  std::string problem = s.problem;
  if (problem.empty() && !PrefixValid(c.prefix)) problem = "Prefix must be three letters or digits";
  // The two tests are equal when both values are missing or both are given, and either case is
  // refused.
  if (problem.empty() && c.library.empty() == c.program.empty()) problem = "give either Library or Program";
  for (const ServiceConfig& other : services) {
    if (problem.empty() && SameNameNoCase(other.name, c.name)) problem = "section repeated";
  }
  if (problem.empty()) {
    services.push_back(c);
  } else {
    problems.push_back("[" + c.name + "] skipped: " + problem);
  }
}

}  // namespace

// Adding the instance to '0' yields a digit only for 0 to 9. Prefix "vqs" with instance 1 gives
// "VQS1:".
std::string ServiceConfig::DeviceName() const {
  std::string out;
  for (char ch : prefix) out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
  out.push_back(static_cast<char>('0' + instance));
  out.push_back(':');
  return out;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void ReadRegistry(const std::string& hostPath, std::vector<ServiceConfig>& services,
                  std::vector<std::string>& problems) {
  services.clear();
  problems.clear();
  FILE* f = fopen(hostPath.c_str(), "re");
  if (f == nullptr) {
    problems.push_back("cannot read " + hostPath);
    return;
  }
  Section current;
  bool inSection = false;
  std::string line;
  int lineNumber = 0;
  char buffer[1024];
  bool continued = false;
  while (fgets(buffer, sizeof buffer, f) != nullptr) {
    std::string piece = buffer;
    bool complete = !piece.empty() && piece.back() == '\n';
    if (!continued) line.clear();
    // The length is tested before the append, so with full pieces of 1023 characters the ninth
    // still goes in (8184 is below 8192) and the line stops at 9207.
    if (line.size() < 8192) line += piece;  // an endless line is cut, not grown without bound
    continued = !complete;
    // A piece without a line end is only part of a line, so parsing waits for the rest.
    if (!complete && !feof(f)) continue;
    continued = false;
    ++lineNumber;
    // A file saved by an editor that marks UTF-8 starts with a byte-order mark.
    if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text[0] == '[') {
      if (inSection) Finish(current, services, problems);
      current = Section();
      inSection = true;
      size_t close = text.find(']');
      // For "[VQServer]" the bracket closes at index 9, so 8 characters are taken from index 1.
      // Text after the bracket is ignored.
      current.config.name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      if (close == std::string::npos || current.config.name.empty()) {
        current.problem = "bad section header on line " + std::to_string(lineNumber);
      }
      continue;
    }
    // The first '=' divides the line, so a value may hold more of them: "Arguments=--a=b" gives
    // the value "--a=b".
    size_t eq = text.find('=');
    if (!inSection) {
      problems.push_back("line " + std::to_string(lineNumber) + " outside any section ignored");
      continue;
    }
    if (eq == std::string::npos) {
      if (current.problem.empty()) current.problem = "line " + std::to_string(lineNumber) + " has no '='";
      continue;
    }
    SetKey(current, Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
  }
  // No header follows the last section, so it is closed here.
  if (inSection) Finish(current, services, problems);
  fclose(f);
}
