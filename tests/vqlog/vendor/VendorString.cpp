/*
 * Keeps the caller's pointer, uncopied, beside a character count.
 */
#include "VendorString.h"

CStr::CStr(const OLECHAR* text, UINT count) : count_(text != nullptr ? count : 0), text_(text) {}

// A count of 40000 gives 32767, not a negative.
int16_t CStr::Length() const { return count_ > 32767 ? int16_t{32767} : static_cast<int16_t>(count_); }
