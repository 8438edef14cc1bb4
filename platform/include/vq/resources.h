// String resources. A module registers its table once (vq/strtable.h) (a program's own module is
// GetModuleHandleW(nullptr)); LoadStringW then serves it as the platform does.
#pragma once

#include "vq/types.h"

// The program's own module for a null name; null for any other name.
VQAPI HMODULE GetModuleHandleW(LPCWSTR moduleName);

// Copies at most cchBuffer - 1 characters of string id into buffer and 0-terminates it.
// A null module is the program's own. Returns the number of characters copied, or 0 when
// the string is missing or empty (last error ERROR_RESOURCE_NAME_NOT_FOUND), the module has
// no table (ERROR_RESOURCE_DATA_NOT_FOUND), or buffer is null or cchBuffer is 0 or less
// (ERROR_INVALID_PARAMETER).
VQAPI int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int cchBuffer);
