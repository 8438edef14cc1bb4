/*
 * Turns program paths into one board form and scans the VQ_PROGRAMS text line by line, putting
 * each entry's name through that same form before comparing.
 */
#include "kernel/BoardPrograms.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vq {

std::string BoardPathForm(const char* path) {
  std::string form = "\\";
  for (const char* c = path; *c != '\0'; ++c) {
    char next = *c == '/' ? '\\' : *c;
    // Because form starts with a backslash, a leading separator in path is dropped here, not
    // doubled.
    if (next == '\\' && form.back() == '\\') continue;
    form += next;
  }
  return form;
}

bool FindBoardProgram(const std::string& boardPath, std::string& hostPath) {
  const char* table = getenv("VQ_PROGRAMS");
  if (table == nullptr) return false;
  for (const char* line = table; *line != '\0';) {
    const char* end = strchr(line, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    // Bounded by length, so a line without '=' cannot borrow one from the next.
    const char* equals = static_cast<const char*>(memchr(line, '=', length));
    if (equals != nullptr && equals != line) {
      std::string name = BoardPathForm(std::string(line, static_cast<size_t>(equals - line)).c_str());
      std::string host(equals + 1, line + length);
      // Entries without an absolute host path are skipped; the first match wins.
      if (!host.empty() && host[0] == '/' && strcasecmp(name.c_str(), boardPath.c_str()) == 0) {
        hostPath = host;
        return true;
      }
    }
    line += length;
    if (*line == '\n') ++line;
  }
  return false;
}

}  // namespace vq
