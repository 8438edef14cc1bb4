// What the units of VQExtract share: the run-wide flag, result reporting, and one export block
// and one importer per entity group. Every block asks for its count, prints "." per object,
// writes its sections through the export's CIniFile (SetSection + AppendString) and prints its
// summary line; it returns 0, or -1 at the first failing library call (already reported).
// Every importer reads its own section (it changes the file's current section) and returns
// true when the record was written into the server.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CIniFile.h"

// Set by VERSION; the export then writes only the header, ports, tank gauges and ZigBee devices.
extern bool versionOnly;

// 0: true, nothing printed. Otherwise prints "%s - %s.\n" with message and the library's text
// for the code, and returns false.
bool CheckResult(const char* message, int32_t code);

// Failures reported so far in this run: every failed library call (CheckResult) and every
// record that an importer refused with a message of its own. The import driver compares the
// count before and after each section to tell a record that was not imported.
int32_t FailuresReported();
void CountFailure();

// The "." printed for every exported object and every imported section with a number.
inline void PrintDot() {
  fputs(".", stdout);
  fflush(stdout);
}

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

int ExportPorts(CIniFile& ini, bool pam);
int ExportZigBees(CIniFile& ini);
int ExportGrades(CIniFile& ini);
int ExportTanks(CIniFile& ini);
int ExportPumps(CIniFile& ini);
int ExportSensors(CIniFile& ini);
int ExportProducts(CIniFile& ini);
int ExportAttendants(CIniFile& ini);
int ExportCardClients(CIniFile& ini);

// The importers hand the record they read to the sink (ImportSink.h): the import's sends it,
// the plan's compares it with what the server holds.
class CImportSink;
bool ImportPort(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportZigBee(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportGrade(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportTank(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportPump(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportSensor(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportProduct(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportAttendant(CIniFile& ini, CImportSink& sink, int32_t n);
bool ImportClient(CIniFile& ini, CImportSink& sink, int32_t n);

int ExportConfiguration(const char* fileName, bool pam, bool company, bool gsc, bool ipt);
// 0 when every record that the file holds reached the server (or the file is an export of an
// empty station); -1 when the file cannot be read, holds no configuration, or a record was not
// imported (its failure printed). Every section is tried in any case.
int ImportFile(const char* fileName);
// The plan of that import (IMPORT ... /CHECK): reads the file as the import does and shows,
// per record, what the import would write into the server, reading the server only. 0 when
// nothing would change, 1 when something would, -1 when the file cannot be read, holds no
// configuration, or a read call failed.
int PlanImport(const char* fileName);
