// Base types of the platform interface. Wide characters are 16-bit, as on the board. This
// header and vq/oleauto.h compile as C (C11) as well, for the C interfaces built on them.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define VQAPI extern "C" __attribute__((visibility("default")))
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#define VQAPI __attribute__((visibility("default")))
#endif

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef void* HANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef DWORD LCID;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A wide-character literal: TEXT("abc") is a WCHAR text, as Win32's TEXT() is with UNICODE set.
#define TEXT(quote) u##quote

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

// Broken-down time, every field 16-bit. wDayOfWeek counts from Sunday = 0.
typedef struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;
typedef SYSTEMTIME* LPSYSTEMTIME;

// 100-ns intervals since 1601-01-01 00:00, split in two 32-bit halves.
typedef struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;
typedef FILETIME* LPFILETIME;
