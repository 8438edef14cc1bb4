// Stream devices. A device name is three letters, an instance digit and a colon ("LED1:",
// "VQF1:"); opening one reaches the driver stand-in that serves it, a process of its own.
// One WriteFile is one message to the driver; one ReadFile returns one whole message, or 0
// bytes at once when nothing is pending (a message longer than the buffer is cut to it, the rest
// dropped); DeviceIoControl carries a control code with its input and output buffers and the
// count the driver returned. Messages and control-code buffers are at most 4096 bytes
// (ERROR_INVALID_PARAMETER beyond). Reading needs GENERIC_READ and writing GENERIC_WRITE on the
// handle (ERROR_ACCESS_DENIED). A driver that has gone fails the calls with ERROR_DEV_NOT_EXIST.
// A driver may hand out an event through a control code: the output then holds a handle of it,
// valid in the caller's process (4 bytes, low byte first), which the caller closes.
// Drivers serve their devices through vq/driver.h.
#pragma once

#include "vq/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// A device handle, or INVALID_HANDLE_VALUE with the last error: ERROR_DEV_NOT_EXIST when no
// driver serves the name (or its driver has nothing there), ERROR_SHARING_VIOLATION when the
// device is open elsewhere and either open does not share it (the driver decides: the LED driver
// admits every open). Names that are not device names open files by device or native path
// (CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING; share modes are not
// enforced for files; ERROR_ALREADY_EXISTS after CREATE_ALWAYS / OPEN_ALWAYS found the file).
VQAPI HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD shareMode,
                         void* securityAttributes, DWORD creationDisposition, DWORD flags,
                         HANDLE templateFile);
VQAPI BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
VQAPI BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, LPDWORD written,
                     void* overlapped);
VQAPI BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                           DWORD outSize, LPDWORD returned, void* overlapped);
