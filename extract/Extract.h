// What the units of VQExtract share: the run-wide flag, result reporting, and one export block
// and one importer per entity group. Every block asks for its count, prints "." per object,
// writes its sections through the export's CIniFile (SetSection + AppendString) and prints its
// summary line; it returns 0, or -1 at the first failing library call (already reported).
// Every importer reads its own section (it changes the file's current section) and returns
// true when the record was written into the server.
#pragma once

#include <cstdint>

#include "CIniFile.h"

// Set by VERSION; the export then writes only the header, ports, tank gauges and ZigBee devices.
extern bool versionOnly;

// 0: true, nothing printed. Otherwise prints "%s - %s.\n" with message and the library's text
// for the code, and returns false.
bool CheckResult(const char* message, int32_t code);

int ExportPorts(CIniFile& ini, bool pam);
int ExportZigBees(CIniFile& ini);
int ExportGrades(CIniFile& ini);
int ExportTanks(CIniFile& ini);
int ExportPumps(CIniFile& ini);
int ExportSensors(CIniFile& ini);
int ExportProducts(CIniFile& ini);
int ExportAttendants(CIniFile& ini);
int ExportCardClients(CIniFile& ini);

bool ImportPort(CIniFile& ini, int32_t n);
bool ImportZigBee(CIniFile& ini, int32_t n);
bool ImportGrade(CIniFile& ini, int32_t n);
bool ImportTank(CIniFile& ini, int32_t n);
bool ImportPump(CIniFile& ini, int32_t n);
bool ImportSensor(CIniFile& ini, int32_t n);
bool ImportProduct(CIniFile& ini, int32_t n);
bool ImportAttendant(CIniFile& ini, int32_t n);
bool ImportClient(CIniFile& ini, int32_t n);

int ExportConfiguration(const char* fileName, bool pam, bool company, bool gsc, bool ipt);
int ImportFile(const char* fileName);
