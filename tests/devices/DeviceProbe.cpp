// VQDeviceProbe <device> <share mode> <hold ms>: opens the device for reading and writing
// with that share mode, creates "<device root>/probe.ready" once open, keeps it open for hold
// ms and exits with 0, or exits at once with the open's last error (below 256).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>
#include "vq/devpath.h"

int main(int argc, char** argv) {
  if (argc != 4) return 255;
  std::u16string name;
  for (const char* c = argv[1]; *c != 0; ++c) name.push_back(static_cast<unsigned char>(*c));
  DWORD share = static_cast<DWORD>(strtoul(argv[2], nullptr, 0));
  HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error > 0 && error < 255 ? static_cast<int>(error) : 254;
  }
  if (FILE* ready = VQOpenStream("\\probe.ready", "w")) fclose(ready);
  Sleep(static_cast<DWORD>(strtoul(argv[3], nullptr, 10)));
  CloseHandle(device);
  return 0;
}
