// What the units of VQExtract share: the run (CRun), result reporting, and one export block
// and one importer per entity group. Every block asks for its count, prints "." per object,
// writes its sections through the export's CIniFile (SetSection + AppendString) and prints its
// summary line; it returns 0, or -1 at the first failing library call (already reported).
// Every importer reads its own section (it changes the file's current section) and returns
// true when the record was written into the server.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vq/compiler.h"

#include "CIniFile.h"
#include "NumberText.h"

// One run of VQExtract: what its units share, handed to each of them. What the command line
// chose (VERSION), the section that SelectSection chose last (the record that messages about
// changed texts and skipped records name), and the failures reported so far.
class CRun {
 public:
  // versionOnly: VERSION; the export then writes only the header, ports, tank gauges and
  // ZigBee devices.
  explicit CRun(bool versionOnly) : versionOnly_(versionOnly) {}
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  bool VersionOnly() const { return versionOnly_; }

  // 0: true, nothing printed. Otherwise prints "%s - %s.\n" with message and the library's
  // text for the code, counts the failure and returns false.
  bool CheckResult(const char* message, int32_t code);

  // Failures reported so far in this run: every failed library call (CheckResult) and every
  // record that an importer refused with a message of its own. The import driver compares the
  // count before and after each section to tell a record that was not imported.
  int32_t Failures() const { return failures_; }
  void CountFailure() { ++failures_; }

  // Selects the section named by a format with the object's identifier ("Pump%02d"), or by a
  // name of its own, in ini, and remembers its name.
  void SelectSection(CIniFile& ini, NameFormat format, int id);
  void SelectSection(CIniFile& ini, const char* name);
  const char* Section() const { return section_; }

 private:
  bool versionOnly_;
  int32_t failures_ = 0;
  char section_[CIniFile::kHeaderSize] = "";
};

// The "." printed for every exported object and every imported section with a number. The
// dots reach the console at once when the last flush is 100 ms old or more, otherwise with the
// next flush of standard output (every message that must be seen flushes it, and so does the
// end of the run): a console still sees them move, without a write for each one.
void PrintDot();

// Whether a block prints its summary line for a count of 0 (only the ports block does).
enum class Summary { kWhenAny, kAlways };

// What every entity block does after its count call: for ordinals 1 to count, "." and
// exportOne(ordinal), which returns 0, or -1 after reporting its failure (the block then ends
// with -1 at once); then "\n%3d <word> exported successfully.\n" with the count. A failure
// ends the block before that line, so the count printed is the count written.
template <typename ExportOne>
int ExportObjects(int32_t count, const char* word, Summary summary, ExportOne exportOne) {
  for (int32_t ordinal = 1; ordinal <= count; ++ordinal) {
    PrintDot();
    if (exportOne(ordinal) != 0) return -1;
  }
  if (count > 0 || summary == Summary::kAlways)
    printf("\n%3d %s exported successfully.\n", static_cast<int>(count), word);
  return 0;
}

int ExportPorts(CRun& run, CIniFile& ini, bool pam);
int ExportZigBees(CRun& run, CIniFile& ini);
int ExportGrades(CRun& run, CIniFile& ini);
int ExportTanks(CRun& run, CIniFile& ini);
int ExportPumps(CRun& run, CIniFile& ini);
int ExportSensors(CRun& run, CIniFile& ini);
int ExportProducts(CRun& run, CIniFile& ini);
int ExportAttendants(CRun& run, CIniFile& ini);
int ExportCardClients(CRun& run, CIniFile& ini);

// The importers hand the record they read to the sink (ImportSink.h): the import's sends it,
// the plan's compares it with what the server holds.
class CImportSink;
bool ImportPort(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportZigBee(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportGrade(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportTank(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportPump(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportSensor(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportProduct(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportAttendant(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportClient(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n);

int ExportConfiguration(CRun& run, const char* fileName, bool pam, bool company, bool gsc,
                        bool ipt);
// 0 when every record that the file holds reached the server (or the file is an export of an
// empty station); -1 when the file cannot be read, holds no configuration, or a record was not
// imported (its failure printed). Every section is tried in any case.
int ImportFile(CRun& run, const char* fileName);
// The plan of that import (IMPORT ... /CHECK): reads the file as the import does and shows,
// per record, what the import would write into the server, reading the server only. 0 when
// nothing would change, 1 when something would, -1 when the file cannot be read, holds no
// configuration, or a read call failed.
int PlanImport(CRun& run, const char* fileName);
