// The exported entry points of libVQLog.so, as the service host finds them by the prefix VQL.
// Values that carry a context or an open handle are pointer-sized on this platform.
#pragma once

#include <cstdint>
#include <cstring>

#include <windows.h>
#include "vq/compiler.h"

#define VQL_EXPORT VQ_EXPORT_C

VQL_EXPORT BOOL DllMain(HANDLE module, DWORD reason, LPVOID reserved);
VQL_EXPORT DWORD_PTR VQL_Init(DWORD_PTR context);
VQL_EXPORT BOOL VQL_Deinit(DWORD_PTR context);
VQL_EXPORT DWORD_PTR VQL_Open(DWORD_PTR context, DWORD access, DWORD shareMode);
VQL_EXPORT BOOL VQL_Close(DWORD_PTR openHandle);
VQL_EXPORT DWORD VQL_Read(DWORD_PTR openHandle, void* buffer, DWORD length);
VQL_EXPORT DWORD VQL_Write(DWORD_PTR openHandle, void* buffer, DWORD length);
VQL_EXPORT DWORD VQL_Seek(DWORD_PTR openHandle, LONG distance, DWORD method);
VQL_EXPORT BOOL VQL_IOControl(DWORD_PTR context, DWORD code, BYTE* in, DWORD inLength, BYTE* out,
                              DWORD outLength, DWORD* returned);
