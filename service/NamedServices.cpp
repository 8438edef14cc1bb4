/*
 * Starts a service by its name and stops one by its handle, reporting each outcome as a printed
 * line and a 1 or 0. Starting passes the name on unchanged. Stopping first derives a device name
 * from it, looks up the handle under that name and then deregisters it. The narrow copy of the
 * name serves the messages alone.
 */
#include "NamedServices.h"

#include <cstdio>

namespace {

constexpr int kNameMax = 64;

// The low byte of each character, cut to the buffer.
void NarrowCopy(const WCHAR* name, char (&out)[kNameMax]) {
  int n = 0;
  // A null name gives an empty text; the limit of 63 characters keeps room for the terminator.
  for (; name != nullptr && name[n] != 0 && n < kNameMax - 1; ++n) {
    out[n] = static_cast<char>(name[n] & 0xFF);
  }
  out[n] = '\0';
}

WCHAR Upper(WCHAR c) { return c >= TEXT('a') && c <= TEXT('z') ? static_cast<WCHAR>(c - TEXT('a') + TEXT('A')) : c; }

}  // namespace

int StartNamedService(const WCHAR* name) {
  char narrow[kNameMax];
  NarrowCopy(name, narrow);
  HANDLE service = ActivateService(name, 2);
  if (service != nullptr && service != INVALID_HANDLE_VALUE) {
    printf("Service %s started.\n", narrow);
    fflush(stdout);
    return 1;
  }
  printf("Failed to start service %s error %d.\n", narrow, static_cast<int>(GetLastError()));
  fflush(stdout);
  return 0;
}

int StopNamedService(const WCHAR* name) {
  char narrow[kNameMax];
  NarrowCopy(name, narrow);
  // The platform addresses a service by its three-letter prefix and instance 1.
  WCHAR device[6] = {};
  int n = 0;
  // "vq2serial" gives "VQ2" here and "VQ21:" below; the zero-filled sixth element ends the text.
  for (; n < 3 && name != nullptr && name[n] != 0; ++n) device[n] = Upper(name[n]);
  if (n == 3) {
    device[3] = TEXT('1');
    device[4] = TEXT(':');
  } else {
    device[0] = 0;  // a name shorter than three letters has no prefix to look up
  }
  WCHAR library[30] = {};  // 60 bytes
  DWORD librarySize = sizeof library;
  HANDLE service = device[0] != 0 ? GetServiceHandle(device, library, &librarySize)
                                  : INVALID_HANDLE_VALUE;
  if (service == nullptr || service == INVALID_HANDLE_VALUE) {
    // No lookup ran in this case, so the last error is set here for the message below to print.
    if (device[0] == 0) SetLastError(ERROR_INVALID_PARAMETER);
    printf("Failed to find service %s error %d.\n", narrow, static_cast<int>(GetLastError()));
    fflush(stdout);
    return 0;
  }
  if (DeregisterService(service)) {
    printf("Service %s stopped.\n", narrow);
    fflush(stdout);
    return 1;
  }
  printf("Failed to stop service %s error %d.\n", narrow, static_cast<int>(GetLastError()));
  fflush(stdout);
  return 0;
}
