// INTERIM, removed when the event objects land: weak placeholders so that the library links
// before then. Every call fails with ERROR_NOT_SUPPORTED.
#include "vq/errors.h"
#include "vq/sync.h"

extern "C" {
__attribute__((weak)) HANDLE CreateEventW(void*, BOOL, BOOL, LPCWSTR) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
__attribute__((weak)) HANDLE OpenEventW(DWORD, BOOL, LPCWSTR) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
__attribute__((weak)) BOOL SetEvent(HANDLE) { return FALSE; }
__attribute__((weak)) BOOL ResetEvent(HANDLE) { return FALSE; }
}
