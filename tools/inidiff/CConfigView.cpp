/*
 * Builds an in-memory view of an ini file in two passes: a raw line scan gathers the key names
 * under each header, then CIniFile supplies the section names and the values. The passes meet on
 * the header number, so both must count headers alike. Pointers from Find point into the section
 * list and last only until the next Load.
 */
#include "CConfigView.h"

#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

#include "CIniFile.h"
#include "CStr.h"
#include "FileText.h"

namespace {

// The key names of the lines after each header, header by header (index 0: the lines before
// the first header, which no section holds). Lines are read in the pieces CIniFile reads.
bool ScanKeyNames(const char* fileName, std::vector<std::vector<std::string>>& byHeader) {
  FILE* stream = VQOpenStream(fileName, "rbN");
  if (stream == nullptr) return false;
  byHeader.assign(1, {});
  char line[CIniFile::kLineSize];
  while (std::fgets(line, sizeof line, stream) != nullptr) {
    const char* p = line;
    while (*p == ' ') ++p;
    if (*p == '[') {
      byHeader.emplace_back();
      continue;
    }
    const char* equals = p;
    while (*equals != '\0' && *equals != '=') ++equals;
    if (*equals != '=') continue;
    // Trims blanks before the equals sign: "  IP = 5" gives the key "IP", while " =5" leaves
    // nothing and is skipped.
    const char* end = equals;
    while (end > p && end[-1] == ' ') --end;
    if (end == p) continue;
    std::string key(p, end);
    bool seen = false;
    for (const std::string& known : byHeader.back()) seen = seen || SameName(known, key);
    if (!seen) byHeader.back().push_back(key);
  }
  // fgets returns null at the end of the file and on a read error alike; the stream must be asked
  // before it is closed.
  const bool ok = std::ferror(stream) == 0;
  std::fclose(stream);
  return ok;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  return NarrowCompareNoCase(a.c_str(), b.c_str()) == 0;
}

const SectionView* CConfigView::Find(const std::string& name) const {
  for (const SectionView& section : sections_) {
    if (SameName(section.name, name)) return &section;
  }
  return nullptr;
}

bool CConfigView::Load(const char* fileName, std::string& reason) {
  // Cleared first, so a failed load leaves no sections of an earlier file.
  sections_.clear();
  char text[160];
  if (!CheckReadableFile(fileName, text, sizeof text)) {
    reason = text;
    return false;
  }
  std::vector<std::vector<std::string>> keyNames;
  if (!ScanKeyNames(fileName, keyNames)) {
    DescribeError(GetLastError(), text, sizeof text);
    reason = text;
    return false;
  }

  // Read-only, so that nothing is created or changed.
  CIniFile ini(fileName, false);
  CStr name;
  for (int32_t n = 1; ini.GetSectionName(n, name); ++n) {
    std::string spelled(name.Narrow());
    if (const SectionView* known = Find(spelled)) {
      // Find returns a const pointer, so its offset gives the writable element. Headers [A], [B],
      // [a] yield A with 2 occurrences and B with 1; the third key list goes unused.
      ++sections_[static_cast<size_t>(known - sections_.data())].occurrences;
      continue;
    }
    sections_.push_back(SectionView{spelled, 1, {}});
    SectionView* section = &sections_.back();
    // A header number beyond the scan's lists keeps its section, without keys.
    if (static_cast<size_t>(n) >= keyNames.size()) continue;
    ini.SetSection(spelled.c_str());
    for (const std::string& key : keyNames[static_cast<size_t>(n)]) {
      CStr value;
      ini.ReadString(key.c_str(), value);
      section->keys.push_back(KeyValue{key, value.Narrow()});
    }
  }
  ini.Close();
  return true;
}
