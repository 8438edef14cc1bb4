// The exported entry points of libVQLog.so, as the service host finds them by the prefix VQL.
// Values that carry a context or an open handle are pointer-sized on this platform.
#pragma once

#include <cstdint>
#include <cstring>

#include <windows.h>

#define VQL_EXPORT extern "C" __attribute__((visibility("default")))

VQL_EXPORT BOOL DllMain(HANDLE module, DWORD reason, LPVOID reserved);
VQL_EXPORT uintptr_t VQL_Init(uintptr_t context);
VQL_EXPORT BOOL VQL_Deinit(uintptr_t context);
VQL_EXPORT uintptr_t VQL_Open(uintptr_t context, DWORD access, DWORD shareMode);
VQL_EXPORT BOOL VQL_Close(uintptr_t openHandle);
VQL_EXPORT DWORD VQL_Read(uintptr_t openHandle, void* buffer, DWORD length);
VQL_EXPORT DWORD VQL_Write(uintptr_t openHandle, const void* buffer, DWORD length);
VQL_EXPORT DWORD VQL_Seek(uintptr_t openHandle, LONG distance, DWORD method);
VQL_EXPORT BOOL VQL_IOControl(uintptr_t context, DWORD code, void* in, DWORD inLength, void* out,
                              DWORD outLength, DWORD* returned);
