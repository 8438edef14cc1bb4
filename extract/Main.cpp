// VQExtract: copies a forecourt configuration between the controller server and an INI file.
// Reads the command line, logs on through the client library, runs the import or the export,
// logs off and exits with the operation's result (0, or -1).
#include <clocale>
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CStr.h"
#include "Extract.h"
#include "VQClient.h"

namespace {

const char kVersion[] = "25.61";
const char kDefaultServer[] = "127.0.0.1";

const int kImportAttempts = 6;
const int kExportAttempts = 1;

// Fixed logon arguments of the client interface; the [Server] header section of the export
// repeats the ports and the timeout.
const int32_t kLogonVersion = 110;
const int32_t kLogonLevel = 5;
const int32_t kCallPort = 5123;
const int32_t kEventsPort = 5124;
const int32_t kCallTimeout = 10000;
const int32_t kLogonBufferSize = 1024;
const int32_t kClientType = 0x5EA17C0D;

struct CommandLine {
  bool import = false;
  CStr fileName{""};
  CStr server{kDefaultServer};
  bool pam = false;
  bool company = false;
  bool gsc = false;
  bool ipt = false;
  bool check = false;  // /CHECK: the import's plan, nothing written
  bool versionOnly = false;  // VERSION
};

// Keywords may stand anywhere, in any order, and a later one overrides an earlier one; any
// other word is the file name while that is empty, and the server after that.
void ScanArguments(int argc, char** argv, CommandLine& line) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (NarrowCompareNoCase(word, "IMPORT") == 0) {
      line.import = true;
    } else if (NarrowCompareNoCase(word, "EXPORT") == 0) {
      line.import = false;
    } else if (NarrowCompareNoCase(word, "VERSION") == 0) {
      line.import = false;
      line.versionOnly = true;
    } else if (NarrowCompareNoCase(word, "/GSC") == 0) {
      line.gsc = true;
    } else if (NarrowCompareNoCase(word, "/PAM") == 0) {
      line.pam = true;
      line.company = false;
    } else if (NarrowCompareNoCase(word, "/COMPANY") == 0) {
      line.company = true;
      line.pam = false;
    } else if (NarrowCompareNoCase(word, "/IPT") == 0) {
      line.ipt = true;
    } else if (NarrowCompareNoCase(word, "/CHECK") == 0) {
      line.check = true;
    } else if (line.fileName.Length() == 0) {
      line.fileName.Assign(word);
    } else {
      line.server.Assign(word);
    }
  }
  // IPT needs GSC, GSC needs PAM, and PAM excludes Company.
  if (line.ipt) line.gsc = true;
  if (line.gsc) {
    line.pam = true;
    line.company = false;
  }
  if (line.pam) line.company = false;
}

// Up to attempts logons, one after the other without a pause; the last attempt's result.
int32_t Logon(CStr& server, const char* mode, int attempts) {
  int32_t result = -1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    printf("Try %d, Connecting to %s for %s.\n", attempt, server.Narrow(), mode);
    fflush(stdout);
    BSTR name = server.ToBSTR();
    result = ClientLogonEx(kLogonVersion, kLogonLevel, name, kCallPort, kEventsPort, kCallTimeout,
                           0, 0, kLogonBufferSize);
    SysFreeString(name);
    if (result == 0) break;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (setlocale(LC_ALL, "C") == nullptr) printf("Failed SetLocale \n");

  if (argc == 2 && (NarrowCompareNoCase(argv[1], "--help") == 0 ||
                    NarrowCompareNoCase(argv[1], "-h") == 0 || NarrowCompareNoCase(argv[1], "/?") == 0)) {
    printf("VQExtract IMPORT | EXPORT | VERSION <destination INI file name> "
           "[<server name>|<server IP>] [/PAM | /Company] \n"
           "Of the words that are no keyword, the first is the INI file and the last one after\n"
           "it the server (default %s); keywords may stand anywhere. /CHECK with IMPORT shows the\n"
           "import's plan and writes nothing. Device paths (a leading backslash) lie under the\n"
           "device root (VQ_ROOT).\n"
           "Exit code 0: done; 1: /CHECK found that the import would change something;\n"
           "255 (-1): the run failed, or the command line is incomplete.\n",
           kDefaultServer);
    return 0;
  }
  if (argc < 3) {
    printf("VQExtract IMPORT | EXPORT | VERSION <destination INI file name> "
           "[<server name>|<server IP>] [/PAM | /Company] \n");
    return -1;
  }

  CommandLine line;
  ScanArguments(argc, argv, line);
  if (line.fileName.Length() == 0) {
    printf("VQExtract IMPORT | EXPORT <destination INI file name> [<server name>|<server IP>] "
           "[/PAM | /Company] \n");
    return -1;
  }

  if (line.check && !line.import) {
    printf("/CHECK shows the plan of an IMPORT; EXPORT and VERSION have none.\n");
    return -1;
  }

  printf("VQExtract %s\n\n", kVersion);
  const char* mode = line.check ? "import check" : line.import ? "import" : "export";
  printf("Connecting to %s for %s.\n", line.server.Narrow(), mode);

  CRun run(line.versionOnly);
  int32_t logon = Logon(line.server, mode, line.import ? kImportAttempts : kExportAttempts);
  if (!run.CheckResult("Logon failed", logon)) return -1;

  run.CheckResult("SetClientType failed", SetClientType(kClientType));

  int result;
  if (line.check)
    result = PlanImport(run, line.fileName.Narrow());
  else if (line.import)
    result = ImportFile(run, line.fileName.Narrow());
  else
    result =
        ExportConfiguration(run, line.fileName.Narrow(), line.pam, line.company, line.gsc,
                            line.ipt);

  ClientLogoff();
  fflush(stdout);
  return result;
}
