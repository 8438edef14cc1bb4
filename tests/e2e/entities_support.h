// Helpers of the entity tests (entities_*_test.cpp, which are written inside namespace
// entities and so name them directly): cut one section out of a configuration file, count or
// list the calls in the server's log, and make a station state. One record of the server's
// state is e2e::StateRecord; an import of a hand-written file, e2e::RunImport.
#pragma once

#include <string>
#include <vector>

#include "e2e_support.h"

namespace entities {

// The occurrence-th section called name in a configuration file, from its "[name]" line to
// the line before the next header (each line with its "\r\n"); "" when there is none.
inline std::string Section(const std::string& file, const std::string& name, int occurrence = 1) {
  const std::string header = "\r\n[" + name + "]\r\n";
  size_t at = std::string::npos;
  size_t from = 0;
  for (int i = 0; i < occurrence; ++i) {
    at = file.find(header, from);
    if (at == std::string::npos) return "";
    from = at + header.size();
  }
  size_t end = file.find("\r\n[", at + header.size() - 2);
  size_t begin = at + 2;
  return file.substr(begin, (end == std::string::npos ? file.size() : end) - begin);
}

// Everything of a file from the section name's first header on (with the "\r\n" before it).
inline std::string From(const std::string& file, const std::string& name) {
  size_t at = file.find("\r\n[" + name + "]\r\n");
  return at == std::string::npos ? "" : file.substr(at);
}

// How many times the server served call (its log has one line per call).
inline int Calls(const std::string& log, const std::string& call) {
  return e2e::CountOf(log, ": " + call + "(");
}

// The argument lists of the calls of one name, in the order the server received them.
inline std::vector<std::string> CallArguments(const std::string& log, const std::string& call) {
  std::vector<std::string> out;
  const std::string needle = ": " + call + "(";
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    size_t begin = at + needle.size();
    size_t end = log.find(") -> ", begin);
    out.push_back(log.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
  }
  return out;
}

// The names of the write calls (Set...) in the order the server received them, each with
// its first argument (the identifier): "SetTankPropertiesEx2 1".
inline std::vector<std::string> Writes(const std::string& log) {
  std::vector<std::string> out;
  const std::string needle = ": Set";
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    size_t begin = at + 2;
    size_t open = log.find('(', begin);
    size_t comma = log.find_first_of(",)", open);
    if (open == std::string::npos || comma == std::string::npos) break;
    std::string name = log.substr(begin, open - begin);
    if (name == "SetClientType") continue;
    out.push_back(name + " " + log.substr(open + 1, comma - open - 1));
  }
  return out;
}

// A station state: the [station] record and the given records behind it.
inline std::string Station(const std::string& records) {
  return e2e::StationHeader() + "\n" + records;
}

}  // namespace entities
