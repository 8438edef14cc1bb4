#include "CLogService.h"


#include <cstdio>

#include "CSetupScript.h"
#include "CSignature.h"
#include "NamedServices.h"
#ifdef VQ_SERVICE_FAULT_HOOK
#include "TestHooks.h"
#endif
#include "vq/devpath.h"

namespace {

constexpr const WCHAR* kPenDrive = TEXT("\\Hard Disk");
constexpr const char* kScriptPath = "\\Hard Disk\\VQSetup.scp";
constexpr const char* kReportPath = "\\Hard Disk\\VQSetup.log";
constexpr const WCHAR* kScriptPathW = TEXT("\\Hard Disk\\VQSetup.scp");
// With this key on the board only pen drives signed by it are taken (CSignature.h).
constexpr const char* kTrustKeyPath = "\\NDFlash\\VQForecourt\\trusted.pub";
constexpr const WCHAR* kTrustKeyPathW = TEXT("\\NDFlash\\VQForecourt\\trusted.pub");
// A script is a short text: one larger than this is no script the board takes when it checks.
constexpr size_t kSignedScriptMax = 1024 * 1024;
constexpr DWORD kStartupRecordSize = 68;
// The configuration backup, and the name the export is written to before it replaces it.
constexpr const WCHAR* kConfigPath = TEXT("\\config.ini");
constexpr const WCHAR* kConfigNewPath = TEXT("\\config.ini.new");
constexpr const char* kConfigNewName = "config.ini.new";

bool PenDrivePresent() {
  DWORD attributes = GetFileAttributesW(kPenDrive);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

CLogService::CLogService()
    : CService("\\VQLog", kBanner, "\\NDFlash\\VQForecourt\\VQLog.ini", nullptr, false),
      reporter_(MainLog()),
      usbLink_(MainLog()) {
  wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CLogService::~CLogService() {
  StopLed();
  ForgetLingeringLed();
  if (wakeEvent_ != nullptr) CloseHandle(wakeEvent_);
}

void CLogService::Run() {
  CIniFile& settings = Settings();
  settings.SetSection("Log");
  MainLog().screenOutput = settings.ReadBool("Screen");
  MainLog().SetFileOutput(settings.ReadBool("File"));
  MainLog().socketOutput = settings.ReadBool("Socket");
  MainLog().Print("VQLog service entering main loop");

  runningFlag = 1;
  bool penDriveSeen = false;
  FILE* script = nullptr;
  if (!stopFlag) {
    do {
      Pass(penDriveSeen, script);
    } while (!stopFlag);
  }
  if (script != nullptr) fclose(script);
  runningFlag = 0;
}

void CLogService::Pass(bool& penDriveSeen, FILE*& script) {
  if (script != nullptr) {
    fclose(script);
    script = nullptr;
  }
  reporter_.CloseReport();
  StopLed();

  HANDLE waitList[1] = {wakeEvent_};
  if (WaitForMultipleObjects(1, waitList, FALSE, kPassWaitMs) == WAIT_FAILED) {
    MainLog().Print("error result for WaitForMultipleObjects Error %d",
                    static_cast<int>(GetLastError()));
  }
#ifdef VQ_SERVICE_FAULT_HOOK
  TestHookPass(MainLog());
#endif

  if (!PenDrivePresent()) {
    if (penDriveSeen) {
      MainLog().Print("Pen drive removed.");
      penDriveSeen = false;
    }
    return;
  }
  if (penDriveSeen) return;
  MainLog().Print("Pen drive found.");
  penDriveSeen = true;

  script = VQOpenStream(kScriptPath, "r");
  if (script == nullptr) return;
  if (!reporter_.OpenReport(kReportPath)) return;
  MainLog().Print("VQSetup.scp found.");

  // With a trust key the script is read once, checked, and run from that memory. A script
  // that is refused is left on the pen drive; nothing of the pass runs.
  TrustKey trust;
  CFileBytes signedScript;
  // A key that cannot be looked at (a failing flash) is no missing key: the pass is refused.
  const bool checked = GetFileAttributesW(kTrustKeyPathW) != INVALID_FILE_ATTRIBUTES ||
                       (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND);
  if (checked) {
    char why[kSignatureReasonSize];
    char reason[kSignatureReasonSize + 64];
    bool sound = LoadTrustKey(kTrustKeyPath, trust, why, sizeof why);
    if (!sound) {
      std::snprintf(reason, sizeof reason, "this board's trusted.pub cannot be used: %s", why);
    } else {
      fclose(script);
      script = nullptr;
      sound = signedScript.Read(kScriptPath, kSignedScriptMax, reason, sizeof reason) &&
              VerifyFileSignature(trust, kScriptPath, signedScript.Data(), signedScript.Size(), reason,
                                  sizeof reason);
    }
    if (!sound) {
      reporter_.ReportLine(true, "VQSetup.scp is not signed by a key this board trusts (%s); nothing was run.",
                           reason);
      RestartServices();
      return;
    }
  }

  StartNamedService(TEXT("VQServer"));
  ExportConfiguration();
  StopNamedService(TEXT("VQ2Serial"));
  StopNamedService(TEXT("VQServer"));

  // Handed to the USB link both as the port to use and as the place where the device index
  // that answered is kept, so that the check after the script asks the same device.
  int32_t controllerPort = 1;
  CStr serial;
  CStr boot;
  CStr driver;
  if (usbLink_.OpenController(static_cast<uint16_t>(controllerPort), serial, boot, driver,
                              &controllerPort) < 0) {
    MainLog().Print("Failed to open USB port.");
    // The controller services were unloaded above: a station must not stay without them
    // until the next pen drive.
    RestartServices();
    return;
  }
  reporter_.ReportLine(true, "Driver version      [%s]", driver.Narrow());
  reporter_.ReportLine(true, "Boot version        [%s]", boot.Narrow());
  reporter_.ReportLine(true, "Serial No           [%s]", serial.Narrow());
  usbLink_.Close();

  if (!network_.Load()) {
    network_.Release();
    RestartServices();
    return;
  }
  reporter_.ReportLine(false, "Starting to process VQSetup.scp....");
  StartLed();

  CSetupScript interpreter(reporter_, network_);
  if (checked) {
    interpreter.SetTrustKey(&trust);
    interpreter.Run(reinterpret_cast<const char*>(signedScript.Data()), signedScript.Size());
  } else {
    interpreter.Run(script);
  }

  reporter_.ReportLine(false, "Processing complete.");
  if (usbLink_.OpenController(static_cast<uint16_t>(controllerPort), serial, boot, driver,
                              &controllerPort) < 0) {
    MainLog().Print("Failed to open USB port.");
  } else {
    reporter_.ReportLine(true, "Driver version      [%s]", driver.Narrow());
    usbLink_.Close();
  }

  if (script != nullptr) fclose(script);
  script = nullptr;
  DeleteFileW(kScriptPathW);
  network_.Release();
  StopLed();
  RestartServices();
}

void CLogService::RestartServices() {
  StartNamedService(TEXT("VQ2Serial"));
  StartNamedService(TEXT("VQServer"));
}

void CLogService::ExportConfiguration() {
  // The export goes to a file beside "\config.ini" and takes its place only once VQExtract has
  // ended with 0 on a non-empty file, so a failed export (a full flash, a server that stops
  // answering) never costs the station its last good configuration backup.
  const char* kept = GetFileAttributesW(kConfigPath) != INVALID_FILE_ATTRIBUTES
                         ? "the previous config.ini is kept."
                         : "there is no previous config.ini.";
  // What an earlier pass left (it ended during the export) is no export of this pass.
  if (!DeleteFileW(kConfigNewPath)) {
    DWORD error = GetLastError();
    if (GetFileAttributesW(kConfigNewPath) != INVALID_FILE_ATTRIBUTES) {
      reporter_.ReportLine(false, "config.ini not exported, %s cannot be removed (error %d); %s", kConfigNewName,
                           static_cast<int>(error), kept);
      return;
    }
  }

  WCHAR commandLine[] = TEXT("export \\config.ini.new");
  STARTUPINFOW startup{};
  startup.cb = kStartupRecordSize;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(TEXT("VQExtract.exe"), commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    reporter_.ReportLine(false, "config.ini extraction failed, VQExtract cannot be started (error %d); %s",
                         static_cast<int>(GetLastError()), kept);
    return;
  }
  // The export of a whole station takes seconds; an extractor that hangs (a server that
  // accepts and never answers) must not hold the pen-drive run and every stop request, so it
  // is ended after kExtractBoundMs.
  DWORD started = GetTickCount();
  DWORD code = 0;
  bool queried = GetExitCodeProcess(process.hProcess, &code) != 0;
  bool bounded = false;
  while (queried && code == STILL_ACTIVE) {
    if (GetTickCount() - started >= kExtractBoundMs) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, kExitPollMs);
      MainLog().Print("VQExtract did not end within %u s and was stopped.",
                      static_cast<unsigned>(kExtractBoundMs / 1000));
      bounded = true;
      break;
    }
    Sleep(kExitPollMs);
    queried = GetExitCodeProcess(process.hProcess, &code) != 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  if (queried && !bounded && code == 0) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(kConfigNewPath, &found);
    bool present = search != INVALID_HANDLE_VALUE;
    if (present) FindClose(search);
    bool file = present && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (file && (found.nFileSizeLow != 0 || found.nFileSizeHigh != 0)) {
      if (MoveFileExW(kConfigNewPath, kConfigPath, MOVEFILE_REPLACE_EXISTING)) {
        reporter_.ReportLine(false, "config.ini extracted successfully");
        return;
      }
      DWORD error = GetLastError();
      DeleteFileW(kConfigNewPath);
      reporter_.ReportLine(false, "config.ini extraction failed, %s cannot replace it (error %d); %s",
                           kConfigNewName, static_cast<int>(error), kept);
      return;
    }
    DeleteFileW(kConfigNewPath);
    reporter_.ReportLine(false, "config.ini extraction failed, exit code 0 but %s %s; %s", kConfigNewName,
                         file ? "is empty" : "is missing", kept);
    return;
  }
  // Whatever the extractor left is no backup; gone before the line says so.
  DeleteFileW(kConfigNewPath);
  if (bounded) {
    reporter_.ReportLine(false, "config.ini extraction failed, VQExtract was stopped; %s", kept);
  } else if (!queried) {
    reporter_.ReportLine(false, "config.ini extraction failed, the exit code of VQExtract is unknown; %s", kept);
  } else {
    reporter_.ReportLine(false, "config.ini extraction failed, exit code %d; %s", static_cast<int>(code), kept);
  }
}

void CLogService::StartLed() {
  StopLed();
  MainLog().Print("Starting LED.");
  led_.stop = 0;
  led_.running = 0;
  led_.thread = CreateThread(nullptr, 0, LedThread, &led_, 0, nullptr);
  if (led_.thread == nullptr) led_.thread = INVALID_HANDLE_VALUE;
}

void CLogService::StopLed() {
  if (led_.thread == INVALID_HANDLE_VALUE) return;
  MainLog().Print("Stopping LED.");
  // Asked to stop in every case: a thread that has not reached its loop yet sees the flag
  // there and ends, instead of blinking on with nobody left to stop it.
  led_.stop = 1;
  bool ended = true;
  if (led_.running) {
    ended = WaitForSingleObject(led_.thread, kLedStopWaitMs) == WAIT_OBJECT_0;
    MainLog().Print("LED stopped.");
  }
  if (ended) {
    CloseHandle(led_.thread);
  } else {
    // Still finishing its last 100 ms: kept, so that destruction can wait for it before the
    // control record it uses goes away.
    ForgetLingeringLed();
    ledLingering_ = led_.thread;
  }
  led_.thread = INVALID_HANDLE_VALUE;
}

void CLogService::ForgetLingeringLed() {
  if (ledLingering_ == nullptr) return;
  WaitForSingleObject(ledLingering_, INFINITE);
  CloseHandle(ledLingering_);
  ledLingering_ = nullptr;
}
