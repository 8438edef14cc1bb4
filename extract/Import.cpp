// The import driver: walks the configuration file section by section and hands every section
// whose name holds a number to the importer of the first word of the dispatch table that the
// name contains. Importers never end the run: every section is tried, and a record that could
// not be imported (its failure printed) is counted and makes the result -1. The plan of an
// import (/CHECK) walks the file the same way, with the plan's sink in place of the server's:
// the importers read the same records, and the plan compares them with what the server holds.
#include <cstdint>
#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "FileText.h"
#include "ImportSink.h"

namespace {

struct ImportKind {
  const char* word;  // looked for case-sensitively anywhere in the section name
  bool (*importer)(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
  const char* heading;
  const char* one;
  const char* many;
};

// Tried in this order: the first word found decides ("TankPump01" goes to the tanks).
const ImportKind kKinds[] = {
    {"Port", ImportPort, "\n  Ports ", "Port", "Ports"},
    {"Grade", ImportGrade, "\n  Grades ", "Grade", "Grades"},
    {"Tank", ImportTank, "\n  Tanks ", "Tank", "Tanks"},
    {"ZigBee", ImportZigBee, "\n  ZigBee devices", "ZigBee device", "ZigBee devices"},
    {"Pump", ImportPump, "\n  Pumps ", "Pump", "Pumps"},
    {"Sensor", ImportSensor, "\n  Sensors ", "Sensor", "Sensors"},
    {"Attendant", ImportAttendant, "\n  Attendants ", "Attendant", "Attendants"},
    {"Product", ImportProduct, "\n  Products ", "Product", "Products"},
    {"Client", ImportClient, "\n  Cards ", "Card", "Cards"},
};
constexpr int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// Summary lines come in this order: products before attendants, unlike the dispatch order.
const int kSummaryOrder[kKindCount] = {0, 1, 2, 3, 4, 5, 7, 6, 8};

// Every digit of the name, left to right, as one decimal number ('Tank1Gauge2' gives 12).
// Worked modulo 2^32, so a long run of digits wraps instead of overflowing.
int32_t SectionNumber(const WCHAR* name, int length) {
  uint32_t value = 0;
  for (int i = 0; i < length; ++i) {
    WCHAR c = name[i];
    if (c >= TEXT('0') && c <= TEXT('9')) value = value * 10u + static_cast<uint32_t>(c - TEXT('0'));
  }
  return static_cast<int32_t>(value);
}

// The kinds whose word starts with each ASCII character, one bit per kind.
struct FirstLetters {
  uint16_t kinds[128] = {};
  FirstLetters() {
    for (int k = 0; k < kKindCount; ++k)
      kinds[static_cast<unsigned char>(kKinds[k].word[0])] |= static_cast<uint16_t>(1u << k);
  }
};

// The first kind of the table whose word the name holds (compared case-sensitively), or
// kKindCount: one pass over the name, trying at each place only the words that start with
// its character.
int KindOf(const WCHAR* name, int length) {
  static const FirstLetters first;
  int best = kKindCount;
  for (int p = 0; p < length; ++p) {
    WCHAR c = name[p];
    if (c >= 128) continue;
    unsigned candidates = first.kinds[c];
    while (candidates != 0) {
      int k = 0;
      while ((candidates & (1u << k)) == 0) ++k;
      candidates &= ~(1u << k);
      if (k >= best) break;
      const char* word = kKinds[k].word;
      int i = 1;
      while (word[i] != '\0' && p + i < length &&
             name[p + i] == static_cast<WCHAR>(static_cast<unsigned char>(word[i])))
        ++i;
      if (word[i] == '\0') {
        best = k;
        break;
      }
    }
    if (best == 0) break;
  }
  return best;
}

// The summary lines of one kind: how many were imported and how many were not. The ports'
// lines come first and the first of them starts with an empty line.
void PrintSummary(int k, int32_t imported, int32_t refused) {
  const char* lead = k == 0 ? "\n\n" : "";
  if (imported > 0) {
    printf("%s%3d %s imported successfully.\n", lead, static_cast<int>(imported),
           imported == 1 ? kKinds[k].one : kKinds[k].many);
    lead = "";
  }
  if (refused > 0) {
    printf("%s%3d %s not imported.\n", lead, static_cast<int>(refused),
           refused == 1 ? kKinds[k].one : kKinds[k].many);
  }
}

// Whether a file of the import can be opened for writing as well. The import only reads, but
// the settings file is worked in the export's mode where it can be; a file that allows reading
// only (a backup kept read-only) is read without write access rather than as an empty file.
bool Writable(const char* fileName) {
  FILE* stream = VQOpenStream(fileName, "r+bN");
  if (stream == nullptr) return false;
  std::fclose(stream);
  return true;
}

// The sink of a walk as the walk hands it to the importers: everything it does talks to the
// server or to the console, so after each of its calls the settings file is looked at again
// at the next lookup (CIniFile::ShareChecks). The lookups of one record between two such
// calls share one look at the file.
class CCheckingSink : public CImportSink {
 public:
  CCheckingSink(CImportSink& sink, CIniFile& ini) : sink_(sink), ini_(ini) {}
  bool Planning() const override { return sink_.Planning(); }
  bool Write(const CRecordCall& record) override {
    bool written = sink_.Write(record);
    ini_.CheckAgain();
    return written;
  }
  void Mark(const char* text) override {
    sink_.Mark(text);
    ini_.CheckAgain();
  }
  bool Skipped(const char* section, const char* reason) override {
    bool result = sink_.Skipped(section, reason);
    ini_.CheckAgain();
    return result;
  }
  void Refused(const char* message) override {
    sink_.Refused(message);
    ini_.CheckAgain();
  }

 private:
  CImportSink& sink_;
  CIniFile& ini_;
};

}  // namespace

// The walk of the import and of its plan: the sink sends the records or compares them.
static int WalkFile(CRun& run, const char* fileName, CImportSink& walkSink) {
  // Checked before the settings file opens it, which would create a missing file.
  char reason[160];
  if (!CheckReadableFile(fileName, reason, sizeof reason)) {
    char root[4200];
    DescribeDeviceRoot(fileName, root, sizeof root);
    printf("Cannot read the file %s - %s%s\n", fileName, reason, root);
    return -1;
  }

  // The plan opens the file for reading only.
  CIniFile ini(fileName, !walkSink.Planning() && Writable(fileName));
  ini.ShareChecks(true);
  CCheckingSink sink(walkSink, ini);
  int32_t counters[kKindCount] = {};
  int32_t refused[kKindCount] = {};
  int lastGroup = -1;
  bool dispatched = false;
  bool application = false;
  const int32_t failuresBefore = run.Failures();
  CStr name;
  const CStr applicationName("Application");

  for (int32_t ordinal = 1; ini.GetSectionName(ordinal, name); ++ordinal) {
    const WCHAR* text = name.Wide();
    const int length = name.Length();
    int32_t number = text != nullptr ? SectionNumber(text, length) : 0;
    if (number == 0) {  // header sections and names without digits
      if (name.EqualsNoCase(applicationName)) application = true;
      continue;
    }
    const int k = KindOf(text, length);
    if (k < kKindCount) {
      if (k != lastGroup) {
        sink.Mark(kKinds[k].heading);
        lastGroup = k;
      }
      dispatched = true;
      const int32_t before = run.Failures();
      if (kKinds[k].importer(run, ini, sink, number))
        ++counters[k];
      else if (run.Failures() != before)
        ++refused[k];
    }
    if (!sink.Planning()) {
      PrintDot();
      ini.CheckAgain();
    }
  }
  ini.Close();

  // An export of an empty station holds the [Application] section and nothing to import.
  if (!dispatched && !application) {
    printf("\nThe file %s holds no configuration: neither a section that the import "
           "recognises nor the [Application] section of an export.\n",
           fileName);
    return -1;
  }

  if (sink.Planning()) return 0;
  for (int s = 0; s < kKindCount; ++s) {
    int k = kSummaryOrder[s];
    PrintSummary(k, counters[k], refused[k]);
  }
  printf("\nAll done.\n");
  return run.Failures() != failuresBefore ? -1 : 0;
}

int ImportFile(CRun& run, const char* fileName) {
  CServerSink sink(run);
  return WalkFile(run, fileName, sink);
}

int PlanImport(CRun& run, const char* fileName) {
  CPlanSink plan(run);
  const int32_t failuresBefore = run.Failures();
  if (WalkFile(run, fileName, plan) != 0) return -1;
  int result = plan.Finish();
  return run.Failures() != failuresBefore ? -1 : result;
}
