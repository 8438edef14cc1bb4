// CConfigView: a configuration file as VQExtract's import sees it. The section names come
// from CIniFile's section walk, and every value from CIniFile::ReadString, so the rules are
// the import's own: names ignore letter case, the first section of a name and the first line
// of a key are the ones read, values lose their trailing blanks and one pair of surrounding
// double quotes, and lines are taken in the reader's 1,023-byte pieces. A line without "=" is
// no key. The key names are those of the lines of a section's first occurrence.
#pragma once

#include <string>
#include <vector>

struct KeyValue {
  std::string key;
  std::string value;
};

struct SectionView {
  std::string name;          // as the first header of that name spells it
  int occurrences = 0;       // headers of that name in the file (the import reads the first)
  std::vector<KeyValue> keys;  // in file order, each key once
};

class CConfigView {
 public:
  // Reads the file; false with the reason (the system's words) when it cannot be read.
  bool Load(const char* fileName, std::string& reason);

  const std::vector<SectionView>& Sections() const { return sections_; }
  // The section of that name (ignoring case), or null.
  const SectionView* Find(const std::string& name) const;

 private:
  std::vector<SectionView> sections_;
};

// Whether two names are the same ignoring ASCII letter case, as the reader compares them.
bool SameName(const std::string& a, const std::string& b);
