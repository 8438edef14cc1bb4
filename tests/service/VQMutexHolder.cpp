// Helper program of the USB link tests: another process using the controller's named mutex.
//   VQMutexHolder hold <marker file> <ms> release|die
//       takes "VQForecourtUSBMutex", appends "held" to the marker file, sleeps ms, then either
//       appends "released" and releases it, or ends at once without releasing it (exit 3).
//   VQMutexHolder try
//       exit 0 when the mutex can be taken at once (it is released again), 1 when another
//       holds it, 2 on an error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <windows.h>

namespace {

const WCHAR kName[] = u"VQForecourtUSBMutex";

void Mark(const char* path, const char* text) {
  FILE* f = fopen(path, "a");
  if (f == nullptr) return;
  fprintf(f, "%s\n", text);
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
  if (mutex == nullptr) return 2;
  if (argc == 2 && strcmp(argv[1], "try") == 0) {
    DWORD got = WaitForMultipleObjects(1, &mutex, FALSE, 0);
    if (got == WAIT_TIMEOUT) return 1;
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED_0) return 2;
    ReleaseMutex(mutex);
    return 0;
  }
  if (argc != 5 || strcmp(argv[1], "hold") != 0) return 2;
  DWORD got = WaitForMultipleObjects(1, &mutex, FALSE, INFINITE);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED_0) return 2;
  Mark(argv[2], "held");
  usleep(static_cast<useconds_t>(atoi(argv[3])) * 1000u);
  if (strcmp(argv[4], "die") == 0) _exit(3);
  Mark(argv[2], "released");
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}
