// VQIniDiff OLD NEW: compares two configuration files that VQExtract exported, as its import
// reads them (see CConfigView.h), for whoever keeps configuration backups. Prints, section by
// section, the keys removed ("- key=value"), added ("+ key=value") and changed
// ("~ key: old -> new"); a section that only one file holds is headed "[name] (only in OLD)"
// or "(only in NEW)" and shows all its keys removed or added, and a name that the two files
// repeat a different number of times says so ("! sections of this name: ...").
// The export's date line ([Application] DateGenerated) is left out. Nothing is printed when
// the files match. Exit code: 0 when they match, 1 when they differ, 2 when a file cannot be
// read (or the command line is wrong), with the reason on standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "CConfigView.h"

namespace {

const char kUsage[] =
    "VQIniDiff OLD NEW: compares two exported configuration files key by key, as the import\n"
    "reads them, leaving out the date line. Exit code 0: they match, 1: they differ, 2: a\n"
    "file cannot be read.\n";

bool Ignored(const SectionView& section, const KeyValue& entry) {
  return SameName(section.name, "Application") && SameName(entry.key, "DateGenerated");
}

const KeyValue* FindKey(const SectionView* section, const std::string& key) {
  if (section == nullptr) return nullptr;
  for (const KeyValue& entry : section->keys) {
    if (SameName(entry.key, key)) return &entry;
  }
  return nullptr;
}

// Prints the section's header before its first difference.
struct SectionPrinter {
  const std::string& name;
  const char* only;  // "OLD" or "NEW" for a section that only that file holds, else null
  bool printed = false;
  void Header() {
    if (printed) return;
    if (only != nullptr)
      printf("[%s] (only in %s)\n", name.c_str(), only);
    else
      printf("[%s]\n", name.c_str());
    printed = true;
  }
  void Line(const char* mark, const std::string& key, const std::string& text) {
    Header();
    printf("%s %s%s\n", mark, key.c_str(), text.c_str());
  }
};

// The differences of one section name between the two files; true when there were any.
bool CompareSection(const SectionView* oldSection, const SectionView* newSection) {
  const SectionView& named = oldSection != nullptr ? *oldSection : *newSection;
  SectionPrinter out{named.name,
                     newSection == nullptr ? "OLD" : oldSection == nullptr ? "NEW" : nullptr};
  if (out.only != nullptr) out.Header();
  if (oldSection != nullptr && newSection != nullptr &&
      oldSection->occurrences != newSection->occurrences) {
    out.Header();
    printf("! sections of this name: %d in OLD, %d in NEW (the import reads the first only)\n",
           oldSection->occurrences, newSection->occurrences);
  }
  if (oldSection != nullptr) {
    for (const KeyValue& entry : oldSection->keys) {
      if (Ignored(*oldSection, entry)) continue;
      const KeyValue* now = FindKey(newSection, entry.key);
      if (now == nullptr)
        out.Line("-", entry.key, "=" + entry.value);
      else if (now->value != entry.value)
        out.Line("~", entry.key, ": " + entry.value + " -> " + now->value);
    }
  }
  if (newSection != nullptr) {
    for (const KeyValue& entry : newSection->keys) {
      if (Ignored(*newSection, entry) || FindKey(oldSection, entry.key) != nullptr) continue;
      out.Line("+", entry.key, "=" + entry.value);
    }
  }
  return out.printed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    fputs(kUsage, stderr);
    return 2;
  }
  CConfigView files[2];
  for (int i = 0; i < 2; ++i) {
    std::string reason;
    if (!files[i].Load(argv[i + 1], reason)) {
      fprintf(stderr, "VQIniDiff: cannot read the file %s - %s\n", argv[i + 1], reason.c_str());
      return 2;
    }
  }

  bool differ = false;
  for (const SectionView& section : files[0].Sections())
    differ = CompareSection(&section, files[1].Find(section.name)) || differ;
  for (const SectionView& section : files[1].Sections()) {
    if (files[0].Find(section.name) == nullptr)
      differ = CompareSection(nullptr, &section) || differ;
  }
  fflush(stdout);
  return differ ? 1 : 0;
}
