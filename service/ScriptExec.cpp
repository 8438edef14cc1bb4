// The script's exec command: runs a program and waits for it to end.
#include "CSetupScript.h"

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

  STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(wideProgram, wideCommandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    reporter_.ReportLine(true, "%s %s - failed!!", program, commandLine);
    return;
  }
  // Only whether the program could be followed to its end counts, not its exit code. There is
  // no time limit: an installer may run as long as it needs.
  DWORD code = STILL_ACTIVE;
  BOOL queried;
  while ((queried = GetExitCodeProcess(process.hProcess, &code)) && code == STILL_ACTIVE) {
    Sleep(kExecPollMs);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (queried) {
    reporter_.ReportLine(true, "%s %s - successful.", program, commandLine);
  } else {
    reporter_.ReportLine(true, "%s %s - failed!!", program, commandLine);
  }
}
