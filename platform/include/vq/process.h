// Processes, started directly (never through a shell).
#pragma once

#include "vq/types.h"

struct STARTUPINFOW {
  DWORD cb;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// applicationName is a device path ("\Windows\VQExtract.exe"); a bare name or a null name
// (the first word of the command line) is looked for in "\Windows", then in the folder named
// by VQ_BIN (the build's program folder). ".exe" may be left off the file on disk. The command
// line is split into arguments by the platform's rules (quotes, backslashes before quotes);
// with an application name, the command line holds the arguments only, as on Windows CE.
VQAPI BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void* processAttributes,
                          void* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                          PROCESS_INFORMATION* processInformation);
// STILL_ACTIVE (259) while the process runs.
VQAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
VQAPI BOOL TerminateProcess(HANDLE process, UINT exitCode);

// The argument split used by CreateProcessW, for tests and for the programs' own use.
// Splits a narrow command line into at most maxArgs arguments written into storage
// (storageSize bytes), each 0-terminated; argv receives pointers into storage.
// Returns the argument count, or -1 when the storage or the vector is too small.
VQAPI int VQSplitCommandLine(const char* commandLine, char* storage, size_t storageSize,
                             char** argv, int maxArgs);
