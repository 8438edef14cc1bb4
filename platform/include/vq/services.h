// The services interface: loading, finding and unloading services of the service host by
// name. Services are stream-style libraries (or registered programs) that the host loads from
// its registry under the device root; a service is addressed by its three-letter prefix and
// instance ("VQS1:").
//
// The calls reach the running service host (vqhost) through its channel under the device
// root, from any process, the host's own included. Handles of loaded services belong to the
// calling process; one process gets one handle per loaded service (repeated look-ups give the
// same value), which stays valid until the service is unloaded. CloseHandle may close it early.
#pragma once

#include "vq/types.h"

typedef uintptr_t DWORD_PTR;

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

#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127
#endif

// Entry points of a stream-style service library with prefix PFX, exported with C linkage as
// PFX_Init, PFX_Deinit, PFX_Open, PFX_Close, PFX_Read, PFX_Write, PFX_Seek and PFX_IOControl.
// The device context that PFX_Init returns is pointer-sized (0: the service did not start);
// the host keeps it and hands it back to PFX_Deinit and PFX_IOControl. It never leaves the
// host's process. The host requires Init, Deinit and IOControl; the others are optional.
// An optional DllMain receives DLL_PROCESS_ATTACH (module = the library's handle) before
// PFX_Init, and DLL_PROCESS_DETACH after PFX_Deinit; a FALSE answer to the attach refuses
// the load. Thread notifications are not sent.
typedef DWORD_PTR (*PFN_SERVICE_INIT)(DWORD_PTR hostContext);
typedef BOOL (*PFN_SERVICE_DEINIT)(DWORD_PTR context);
typedef DWORD_PTR (*PFN_SERVICE_OPEN)(DWORD_PTR context, DWORD access, DWORD shareMode);
typedef BOOL (*PFN_SERVICE_CLOSE)(DWORD_PTR open);
typedef DWORD (*PFN_SERVICE_READ)(DWORD_PTR open, LPVOID buffer, DWORD length);
typedef DWORD (*PFN_SERVICE_WRITE)(DWORD_PTR open, LPVOID buffer, DWORD length);
typedef DWORD (*PFN_SERVICE_SEEK)(DWORD_PTR open, LONG distance, DWORD method);
typedef BOOL (*PFN_SERVICE_IOCONTROL)(DWORD_PTR context, DWORD code, BYTE* in, DWORD inSize,
                                      BYTE* out, DWORD outSize, DWORD* returned);
typedef BOOL (*PFN_DLLMAIN)(HANDLE module, DWORD reason, LPVOID reserved);

// Loads the service registered under name (e.g. L"VQServer"; letter case ignored): a handle
// of the loaded service, or null with the last error: ERROR_SERVICE_DOES_NOT_EXIST (not in the
// registry), ERROR_SERVICE_ALREADY_RUNNING (loaded already), ERROR_ALREADY_EXISTS (another
// loaded service has its device name), ERROR_MOD_NOT_FOUND / ERROR_PROC_NOT_FOUND (library or
// entry point missing), ERROR_FILE_NOT_FOUND (program missing), ERROR_GEN_FAILURE (the load
// notification or Init refused, or the program ended at once), ERROR_TIMEOUT (the program did
// not get ready in time), ERROR_NOT_READY (no service host runs on this device root, or it is
// shutting down). clientInfo is handed to nothing; it belongs to the activated services.
VQAPI HANDLE ActivateService(LPCWSTR name, DWORD clientInfo);
// The handle of the loaded service with device name prefix (e.g. L"VQS1:"; letter case
// ignored). Its file name (library or program, without folders) is written into dllName,
// *dllNameSize bytes, terminated; either may be null to skip it. INVALID_HANDLE_VALUE with
// the last error: ERROR_SERVICE_NOT_ACTIVE when no such service is loaded,
// ERROR_INVALID_PARAMETER for a malformed name, ERROR_INSUFFICIENT_BUFFER (with *dllNameSize
// set to the bytes needed) when the name does not fit, ERROR_NOT_READY without a host.
VQAPI HANDLE GetServiceHandle(LPWSTR prefix, LPWSTR dllName, LPDWORD dllNameSize);
// Unloads the service (Deinit and the unload notification, or the program ended); the handle
// is closed. FALSE with the last error (ERROR_INVALID_HANDLE when the service is gone).
VQAPI BOOL DeregisterService(HANDLE service);
// Sends a control code to a loaded service: the result and last error of its IOControl, the
// output buffer as it left it and the count through returned (when given). Buffers are
// limited to 65536 bytes each (ERROR_INVALID_PARAMETER). A program service answers
// IOCTL_SERVICE_STATUS with 1 and other codes with ERROR_NOT_SUPPORTED.
VQAPI BOOL ServiceIoControl(HANDLE service, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD returned, void* overlapped);
