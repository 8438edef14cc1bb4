/*
 * Appends time-stamped lines to the trace file, opening and closing it for each one.
 */
#include "CLedTrace.h"

#include <cstdio>

#include <windows.h>
#include "vq/devpath.h"

namespace vqdrv {

bool CLedTrace::Append(const char* what) {
  DWORD tick = GetTickCount();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CreateDirectoryW(u"\\VQBoard", nullptr);
  FILE* file = VQOpenStream("\\VQBoard\\led.trace", "a");
  if (file == nullptr) return false;
  int written = fprintf(file, "%u %04u-%02u-%02u %02u:%02u:%02u.%03u %s\n", static_cast<unsigned>(tick),
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        now.wMilliseconds, what);
  // fprintf may only fill the buffer; a full disk can show up first in fclose, so both results
  // count.
  bool ok = fclose(file) == 0 && written > 0;
  return ok;
}

}  // namespace vqdrv
