// Loading and unloading the board's outside services (VQServer, VQ2Serial) through the
// platform's services interface. Both report on standard output only, never in the log.
#pragma once

#include <windows.h>

// 1 when the service registered under name was activated, 0 otherwise.
int StartNamedService(const WCHAR* name);
// 1 when the service (addressed by its prefix: "VQS1:" for VQServer) was unloaded, 0 otherwise.
int StopNamedService(const WCHAR* name);
