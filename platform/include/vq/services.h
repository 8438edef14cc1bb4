// The services interface: loading, finding and unloading services of the service host by
// name. Services are stream-style libraries (or registered programs) that the host loads from
// its registry under the device root; a service is addressed by its three-letter prefix and
// instance ("VQS1:").
#pragma once

#include "vq/types.h"

// Library notifications that the host sends to a service library's DllMain.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Service control codes (device type 0x0104).
#define IOCTL_SERVICE_START 0x01040004u
#define IOCTL_SERVICE_STOP 0x01040008u
#define IOCTL_SERVICE_REFRESH 0x0104000Cu
#define IOCTL_SERVICE_STATUS 0x01040020u

// Loads the service registered under name (e.g. L"VQServer"): a handle of the loaded service,
// or null with the last error (ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_ALREADY_RUNNING).
VQAPI HANDLE ActivateService(LPCWSTR name, DWORD clientInfo);
// The handle of the loaded service with device name prefix (e.g. L"VQS1:"); its library name
// is written into dllName (*dllNameSize bytes). INVALID_HANDLE_VALUE with the last error when
// no such service is loaded.
VQAPI HANDLE GetServiceHandle(LPWSTR prefix, LPWSTR dllName, LPDWORD dllNameSize);
// Unloads the service; FALSE with the last error.
VQAPI BOOL DeregisterService(HANDLE service);
// Sends a control code to a loaded service.
VQAPI BOOL ServiceIoControl(HANDLE service, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD returned, void* overlapped);
