// The export driver: writes a new configuration file with the [Application] section, the
// gateway settings sections when an option asks for them, and then the nine entity blocks in
// their fixed order. Returns 0 for a complete file and -1 otherwise; lines written before a
// failure stay in the file.
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CDateTime.h"
#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "VQClient.h"

namespace {

// The GSC unit's address written under [GSC] Name: the unit's factory address on the
// station's private network.
const char kGscAddress[] = "192.168.1.100";

void Put(CIniFile& ini, const char* key, const char* value) {
  CStr text(value);
  ini.AppendString(key, text);
}

// Writes a text that the library returned (a null one as "<null>", its narrow form) and
// frees it.
void PutLibraryText(CIniFile& ini, const char* key, BSTR value) {
  CStr text(static_cast<const WCHAR*>(value));
  if (text.IsAbsent()) text.Assign(text.Narrow());
  ini.AppendString(key, text);
  SysFreeString(value);
}

// Removes an old file of that name, so that the export never writes into old content.
// A file that is not there is fine.
bool DeleteOldFile(const char* fileName) {
  CStr name(fileName);
  if (DeleteFileW(name.Wide())) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  printf("Cannot delete the old file %s (error %u).\n", fileName, static_cast<unsigned>(error));
  return false;
}

bool WriteApplication(CIniFile& ini, const CDateTime& started) {
  char date[CDateTime::kFormatSize];
  ini.SetSection("Application");
  Put(ini, "Name", "VQ2Serial service configuration");
  Put(ini, "IniVersion", "23.01");
  Put(ini, "DateGenerated", started.Format(date, nullptr, nullptr));

  BSTR clientVersion = nullptr;
  int32_t result = DllVersion(&clientVersion);
  if (!CheckResult("DllVersion failed.", result)) {
    SysFreeString(clientVersion);
    return false;
  }
  PutLibraryText(ini, "ClientVersion", clientVersion);

  BSTR serverVersion = nullptr;
  result = ServerVersion(&serverVersion);
  if (!CheckResult("ServerVersion failed.", result)) {
    SysFreeString(serverVersion);
    return false;
  }
  PutLibraryText(ini, "ServerVersion", serverVersion);
  return true;
}

// The serial gateway's own settings, all fixed texts; [Server] repeats the logon's ports and
// call timeout.
void WriteGatewaySettings(CIniFile& ini, bool company, bool gsc, bool ipt) {
  ini.SetSection("Log");
  Put(ini, "Screen", "1");
  Put(ini, "File", "1");
  Put(ini, "Socket", "0");

  ini.SetSection("Server");
  Put(ini, "Name", "<local>");
  Put(ini, "CallPort", "5123");
  Put(ini, "EventsPort", "5124");
  Put(ini, "CallTimeout", "10000");

  ini.SetSection("Port");
  Put(ini, "Name", "COM2");

  ini.SetSection("Protocol");
  Put(ini, "Name", company ? "Company" : "PAM");

  ini.SetSection("Company");
  Put(ini, "Baudrate", "9600");
  Put(ini, "DataBits", "8");
  Put(ini, "Parity", "N");
  Put(ini, "StopBits", "1");

  ini.SetSection("Pam");
  Put(ini, "Baudrate", "4800");
  Put(ini, "DataBits", "7");
  Put(ini, "Parity", "O");
  Put(ini, "StopBits", "1");
  Put(ini, "PriceDspFormat", "1");
  Put(ini, "VolumeDspFormat", "10");
  Put(ini, "ValueDspFormat", "10");
  Put(ini, "PumpType", "4");

  if (gsc) {
    ini.SetSection("GSC");
    Put(ini, "GSC", "Yes");
    Put(ini, "Name", kGscAddress);
    Put(ini, "CommandPort", "6001");
    Put(ini, "EventPort", "6003");
    Put(ini, "LogAll", "No");
    Put(ini, "AutoClear", "No");
  }

  if (ipt) {
    ini.SetSection("IPT");
    Put(ini, "IPT", "Yes");
    Put(ini, "Terminal", "1");
    Put(ini, "Port", "COM1");
    Put(ini, "Baudrate", "9600");
    Put(ini, "DataBits", "8");
    Put(ini, "Parity", "N");
    Put(ini, "StopBits", "1");
  }
}

int RunBlocks(CIniFile& ini, bool pam) {
  if (ExportPorts(ini, pam) != 0) return -1;
  if (ExportZigBees(ini) != 0) return -1;
  if (ExportGrades(ini) != 0) return -1;
  if (ExportTanks(ini) != 0) return -1;
  if (ExportPumps(ini) != 0) return -1;
  if (ExportSensors(ini) != 0) return -1;
  if (ExportProducts(ini) != 0) return -1;
  if (ExportAttendants(ini) != 0) return -1;
  if (ExportCardClients(ini) != 0) return -1;
  return 0;
}

}  // namespace

int ExportConfiguration(const char* fileName, bool pam, bool company, bool gsc, bool ipt) {
  CDateTime started;
  started.Now();

  if (!DeleteOldFile(fileName)) return -1;
  CIniFile ini(fileName, true);
  // Created here rather than by the first write, so that a file that cannot be created is
  // reported instead of giving an empty export that claims success. The file carries the
  // attendants' and card clients' passwords, so only its owner may read it.
  if (!VQCreatePrivateFile(fileName) || !ini.Open()) {
    printf("Cannot create the file %s.\n", fileName);
    return -1;
  }

  if (!WriteApplication(ini, started)) return -1;
  if (pam || company || gsc || ipt) WriteGatewaySettings(ini, company, gsc, ipt);
  if (RunBlocks(ini, pam) != 0) return -1;

  ini.Close();
  printf("\nAll done.\n");
  return 0;
}
