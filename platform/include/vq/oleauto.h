// OLE Automation strings: a 32-bit byte count stands just before the text, the text is
// 0-terminated. One allocator per process (this library), so any module may free any BSTR.
#pragma once

#include "vq/types.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef double DATE;

// A new string of len characters copied from text (or left zeroed when text is null).
// Returns null when the memory cannot be had.
VQAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// A new copy of a 0-terminated text; null for a null text.
VQAPI BSTR SysAllocString(const OLECHAR* text);
// Frees a string made by the two above; null is allowed.
VQAPI void SysFreeString(BSTR str);
// Character count of the string; 0 for null.
VQAPI UINT SysStringLen(BSTR str);
