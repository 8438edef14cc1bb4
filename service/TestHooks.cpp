#include "TestHooks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <windows.h>
#include "vq/devpath.h"
#include "vq/seh.h"

#include "ServiceEntry.h"

namespace {

std::atomic<int32_t> g_threadsStarted{0};
std::atomic<int32_t> g_threadsEnded{0};
std::atomic<int32_t> g_liveObjects{0};
std::atomic<int32_t> g_mostObjects{0};

volatile int g_zero = 0;
volatile double g_zeroReal = 0.0;
volatile int* volatile g_nowhere = nullptr;
volatile bool g_endRecursion = false;  // never set: the recursion runs out of stack

int Recurse(int depth) {
  if (g_endRecursion) return depth;
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[0];
}

// The first line of a device file, blanks and line ends cut; false when there is none.
bool ReadWord(const char* path, char* out, size_t size) {
  FILE* file = VQOpenStream(path, "r");
  if (file == nullptr) return false;
  out[0] = '\0';
  if (fgets(out, static_cast<int>(size), file) == nullptr) out[0] = '\0';
  fclose(file);
  for (char* p = out; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = '\0';
  }
  return true;
}

int SlowMs(const char* key) {
  char text[128];
  if (!ReadWord("\\VQBoard\\service-slow", text, sizeof text)) return 0;
  const char* at = strstr(text, key);
  if (at == nullptr) return 0;
  int ms = 0;
  if (sscanf(at + strlen(key), "%d", &ms) != 1 || ms < 0 || ms > 60000) return 0;
  return ms;
}

void PauseMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void TestHookConstruct() { PauseMs(SlowMs("construct=")); }

void TestHookPass(CLog& log) {
  PauseMs(SlowMs("pass="));
  char kind[32];
  if (!ReadWord("\\VQBoard\\service-fault", kind, sizeof kind)) return;
  DeleteFileW(TEXT("\\VQBoard\\service-fault"));
  log.Print("Test fault: %s", kind);
  if (strcmp(kind, "access") == 0) {
    // One machine instruction each, so that neither the optimiser nor the undefined-behaviour
    // sanitizer stands between the fault and the guard. Page 0 is never mapped.
#if defined(__x86_64__)
    void* nowhere = reinterpret_cast<void*>(16);
    asm volatile("movl $1, (%0)" : : "r"(nowhere) : "memory");
#else
    *g_nowhere = 1;
#endif
  } else if (strcmp(kind, "misalign") == 0) {
    // Misaligned data traps only while the processor is told to check it.
    alignas(8) static volatile unsigned char bytes[16] = {};
    volatile unsigned char* odd = bytes + 1;
    VQSetAlignmentTrap(TRUE);
    g_zero = *reinterpret_cast<volatile int*>(odd);
    VQSetAlignmentTrap(FALSE);
  } else if (strcmp(kind, "illegal") == 0) {
    __builtin_trap();
  } else if (strcmp(kind, "intdiv") == 0) {
#if defined(__x86_64__)
    unsigned zero = static_cast<unsigned>(g_zero);
    asm volatile("xorl %%edx, %%edx\n\tmovl $10, %%eax\n\tdivl %0" : : "r"(zero) : "rax", "rdx", "cc");
#else
    g_zero = 10 / g_zero;
#endif
  } else if (strcmp(kind, "fltdiv") == 0) {
    g_zeroReal = 1.0 / g_zeroReal;
  } else if (strcmp(kind, "stack") == 0) {
    g_zero = Recurse(0);
  }
}

void TestCountThread(int delta) {
  if (delta > 0) g_threadsStarted.fetch_add(1);
  else g_threadsEnded.fetch_add(1);
}

void TestCountObject(int delta) {
  int32_t now = g_liveObjects.fetch_add(delta) + delta;
  int32_t most = g_mostObjects.load();
  while (now > most && !g_mostObjects.compare_exchange_weak(most, now)) {
  }
}

// Test build only: threads started, threads ended, live service objects, most at once.
VQL_EXPORT void VQL_TestCounters(int32_t* out) {
  out[0] = g_threadsStarted.load();
  out[1] = g_threadsEnded.load();
  out[2] = g_liveObjects.load();
  out[3] = g_mostObjects.load();
}

bool TestCountersControl(void* out, DWORD outLength, DWORD* returned) {
  int32_t values[4];
  VQL_TestCounters(values);
  if (out == nullptr || outLength < sizeof values) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  memcpy(out, values, sizeof values);
  if (returned != nullptr) *returned = sizeof values;
  return true;
}
