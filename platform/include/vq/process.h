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
// Programs run directly (posix_spawn), with default signal handling; nothing of this process
// is inherited but the standard streams and the environment (the platform's descriptors are
// all close-on-exec, whatever inheritHandles says). The environment and currentDirectory
// arguments must be null, as on Windows CE (ERROR_NOT_SUPPORTED). argv[0] of the new program is
// its host path. Characters from 0x100 up have no narrow form (ERROR_INVALID_PARAMETER).
// Failures: ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED (not runnable),
// ERROR_BAD_EXE_FORMAT. processInformation receives a process handle, a primary-thread handle
// (waitable; GetExitCodeThread gives the process's code), and the process id for both ids.

// STILL_ACTIVE (259) while the process runs; then its exit status (0..255; exit(-1) reads 255),
// the code given to TerminateProcess, or 0xC0000000 + the signal number when a signal killed
// it. FALSE when the status was lost (another part of the process reaped the child).
VQAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the process (SIGKILL); afterwards it reports exitCode. FALSE with ERROR_ACCESS_DENIED
// once it has ended.
VQAPI BOOL TerminateProcess(HANDLE process, UINT exitCode);
