// The export driver: writes a new configuration file with the [Application] section, the
// gateway settings sections when an option asks for them, and then the nine entity blocks in
// their fixed order. Returns 0 for a complete file and -1 otherwise; lines written before a
// failure stay in the file.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

#include "CDateTime.h"
#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "FileText.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// The GSC unit's address written under [GSC] Name: the unit's factory address on the
// station's private network.
const char kGscAddress[] = "192.168.1.100";

// Removes an old file of that name, so that the export never writes into old content.
// A file that is not there is fine.
bool DeleteOldFile(const char* fileName) {
  CStr name(fileName);
  if (DeleteFileW(name.Wide())) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  char reason[160];
  DescribeError(error, reason, sizeof reason);
  char root[4200];
  DescribeDeviceRoot(fileName, root, sizeof root);
  printf("Cannot delete the old file %s - %s%s\n", fileName, reason, root);
  return false;
}

bool WriteApplication(CRun& run, CIniFile& ini, const CDateTime& started) {
  char date[CDateTime::kFormatSize];
  run.SelectSection(ini, "Application");
  PutString(ini, "Name", "VQ2Serial service configuration");
  PutString(ini, "IniVersion", "23.01");
  PutString(ini, "DateGenerated", started.Format(date, nullptr, nullptr));

  CBstr clientVersion;
  if (!run.CheckResult("DllVersion failed.", DllVersion(clientVersion.Out()))) return false;
  PutText(run, ini, "ClientVersion", clientVersion.Get());

  CBstr serverVersion;
  if (!run.CheckResult("ServerVersion failed.", ServerVersion(serverVersion.Out()))) return false;
  PutText(run, ini, "ServerVersion", serverVersion.Get());
  return true;
}

// The serial gateway's own settings, all fixed texts; [Server] repeats the logon's ports and
// call timeout.
void WriteGatewaySettings(CIniFile& ini, bool company, bool gsc, bool ipt) {
  ini.SetSection("Log");
  PutString(ini, "Screen", "1");
  PutString(ini, "File", "1");
  PutString(ini, "Socket", "0");

  ini.SetSection("Server");
  PutString(ini, "Name", "<local>");
  PutString(ini, "CallPort", "5123");
  PutString(ini, "EventsPort", "5124");
  PutString(ini, "CallTimeout", "10000");

  ini.SetSection("Port");
  PutString(ini, "Name", "COM2");

  ini.SetSection("Protocol");
  PutString(ini, "Name", company ? "Company" : "PAM");

  ini.SetSection("Company");
  PutString(ini, "Baudrate", "9600");
  PutString(ini, "DataBits", "8");
  PutString(ini, "Parity", "N");
  PutString(ini, "StopBits", "1");

  ini.SetSection("Pam");
  PutString(ini, "Baudrate", "4800");
  PutString(ini, "DataBits", "7");
  PutString(ini, "Parity", "O");
  PutString(ini, "StopBits", "1");
  PutString(ini, "PriceDspFormat", "1");
  PutString(ini, "VolumeDspFormat", "10");
  PutString(ini, "ValueDspFormat", "10");
  PutString(ini, "PumpType", "4");

  if (gsc) {
    ini.SetSection("GSC");
    PutString(ini, "GSC", "Yes");
    PutString(ini, "Name", kGscAddress);
    PutString(ini, "CommandPort", "6001");
    PutString(ini, "EventPort", "6003");
    PutString(ini, "LogAll", "No");
    PutString(ini, "AutoClear", "No");
  }

  if (ipt) {
    ini.SetSection("IPT");
    PutString(ini, "IPT", "Yes");
    PutString(ini, "Terminal", "1");
    PutString(ini, "Port", "COM1");
    PutString(ini, "Baudrate", "9600");
    PutString(ini, "DataBits", "8");
    PutString(ini, "Parity", "N");
    PutString(ini, "StopBits", "1");
  }
}

int RunBlocks(CRun& run, CIniFile& ini, bool pam) {
  if (ExportPorts(run, ini, pam) != 0) return -1;
  if (ExportZigBees(run, ini) != 0) return -1;
  if (ExportGrades(run, ini) != 0) return -1;
  if (ExportTanks(run, ini) != 0) return -1;
  if (ExportPumps(run, ini) != 0) return -1;
  if (ExportSensors(run, ini) != 0) return -1;
  if (ExportProducts(run, ini) != 0) return -1;
  if (ExportAttendants(run, ini) != 0) return -1;
  if (ExportCardClients(run, ini) != 0) return -1;
  return 0;
}

}  // namespace

int ExportConfiguration(CRun& run, const char* fileName, bool pam, bool company, bool gsc,
                        bool ipt) {
  CDateTime started;
  started.Now();

  if (!DeleteOldFile(fileName)) return -1;
  CIniFile ini(fileName, true);
  // Created here rather than by the first write, so that a file that cannot be created is
  // reported instead of giving an empty export that claims success. The file carries the
  // attendants' and card clients' passwords, so only its owner may read it.
  if (!VQCreatePrivateFile(fileName) || !ini.Open()) {
    char reason[160];
    DescribeError(GetLastError(), reason, sizeof reason);
    char root[4200];
    DescribeDeviceRoot(fileName, root, sizeof root);
    printf("Cannot create the file %s - %s%s\n", fileName, reason, root);
    return -1;
  }

  if (!WriteApplication(run, ini, started)) return -1;
  if (pam || company || gsc || ipt) WriteGatewaySettings(ini, company, gsc, ipt);
  if (RunBlocks(run, ini, pam) != 0) return -1;

  // Buffered lines reach the disk at the latest here; a file that did not take them all
  // (the disk is full) is no complete export.
  // The stream's own error is the reason: the flush at the close fails again with it.
  errno = 0;
  if (!ini.Close()) {
    char reason[160];
    DescribeStreamError(reason, sizeof reason);
    char root[4200];
    DescribeDeviceRoot(fileName, root, sizeof root);
    printf("Cannot write the file %s - %s%s\n", fileName, reason, root);
    return -1;
  }
  printf("\nAll done.\n");
  return 0;
}
