// The script's exec command: runs a program and waits for it to end.
#include "CSetupScript.h"

#include <cstring>
#include "vq/devpath.h"

namespace {

// Where a checked pen-drive program runs from: a private copy, removed when it has ended.
constexpr const char* kPrivateProgram = "\\NDFlash\\VQForecourt\\VQSetup.run";
constexpr const WCHAR* kPrivateProgramW = TEXT("\\NDFlash\\VQForecourt\\VQSetup.run");

bool EndsWithExe(const char* text) {
  const size_t n = std::strlen(text);
  if (n < 4) return false;
  const char* tail = text + n - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

bool IsBare(const char* text) { return std::strchr(text, '\\') == nullptr && std::strchr(text, '/') == nullptr; }

// Starts image with the command line and follows it to its end, then reports the line. Only
// whether the program could be followed to its end counts, not its exit code. There is no time
// limit: an installer may run as long as it needs.
void RunToItsEnd(CReporter& reporter, LPCWSTR image, LPWSTR arguments, const char* program, const char* commandLine) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(STARTUPINFOW);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(image, arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    reporter.ReportLine(true, "%s %s - failed!!", program, commandLine);
    return;
  }
  DWORD code = STILL_ACTIVE;
  BOOL queried;
  while ((queried = GetExitCodeProcess(process.hProcess, &code)) && code == STILL_ACTIVE) {
    Sleep(CSetupScript::kExecPollMs);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (queried) {
    reporter.ReportLine(true, "%s %s - successful.", program, commandLine);
  } else {
    reporter.ReportLine(true, "%s %s - failed!!", program, commandLine);
  }
}

}  // namespace

// The platform runs a bare name from "\Windows" (or its program table), any other name as a
// file under the root, as named or without ".exe": either form may lead onto the pen drive.
bool CSetupScript::FromPenDrive(const char* program) {
  if (IsBare(program)) return false;
  if (OnPenDrive(program)) return true;
  if (!EndsWithExe(program)) return false;
  char shorter[kScriptWordSize];
  const size_t n = std::strlen(program) - 4;
  std::memcpy(shorter, program, n);
  shorter[n] = '\0';
  return OnPenDrive(shorter);
}

void CSetupScript::ExecSigned(const char* program, const char* commandLine, const WCHAR* wideCommandLine) {
  // The file the platform would start: as named, else without ".exe".
  char path[kScriptWordSize];
  std::snprintf(path, sizeof path, "%s", program);
  WideText widePath;
  Widen(path, widePath);
  if (GetFileAttributesW(widePath) == INVALID_FILE_ATTRIBUTES && EndsWithExe(path)) {
    path[std::strlen(path) - 4] = '\0';
  }
  CFileBytes bytes;
  char reason[kSignatureReasonSize];
  if (!bytes.Read(path, kSignedFileMax, reason, sizeof reason) ||
      !VerifyFileSignature(*trust_, path, bytes.Data(), bytes.Size(), reason, sizeof reason)) {
    reporter_.ReportLine(true, "%s %s - refused: it is not signed by a key this board trusts (%s).", program,
                         commandLine, reason);
    return;
  }
  // What an earlier pass left behind is no checked copy of this program.
  DeleteFileW(kPrivateProgramW);
  if (!VQCreatePrivateProgram(kPrivateProgram, bytes.Data(), bytes.Size())) {
    reporter_.ReportLine(true, "%s %s - failed!! (its checked copy cannot be written, error %d)", program,
                         commandLine, static_cast<int>(GetLastError()));
    DeleteFileW(kPrivateProgramW);
    return;
  }
  WCHAR arguments[kWideMax + 1];
  size_t i = 0;
  for (; wideCommandLine[i] != 0 && i < kWideMax; ++i) arguments[i] = wideCommandLine[i];
  arguments[i] = 0;
  RunToItsEnd(reporter_, kPrivateProgramW, arguments, program, commandLine);
  DeleteFileW(kPrivateProgramW);
}

void CSetupScript::Exec(const char* cursor) {
  Word program, commandLine;
  if (!NextToken(cursor, program)) {
    reporter_.ReportLine(false, "exec invalid!!");
    return;
  }
  if (!NextToken(cursor, commandLine)) {
    reporter_.ReportLine(false, "exec command line invalid!!");
    return;
  }
  WideText wideProgram, wideCommandLine;
  Widen(program, wideProgram);
  Widen(commandLine, wideCommandLine);
  if (trust_ != nullptr && FromPenDrive(program)) {
    ExecSigned(program, commandLine, wideCommandLine);
    return;
  }

  RunToItsEnd(reporter_, wideProgram, wideCommandLine, program, commandLine);
}
