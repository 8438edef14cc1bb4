// A stream-style service library for the host tests, prefix TST. It records every entry
// point it sees in the trace file "\TstService.trace" under the device root, one line each,
// and answers control codes as the table in IOControl says, so that a test can check what the
// host routed and what came back.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"

namespace {

struct Record {
  DWORD_PTR hostContext = 0;
  std::atomic<int> started{0};
};
Record g_record;
HANDLE g_module = nullptr;

std::string Hex(unsigned long long v) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", v);
  return text;
}

void Trace(const std::string& line) {
  FILE* f = VQOpenStream("\\TstService.trace", "a");
  if (f == nullptr) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

unsigned long long Value(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HANDLE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    Trace("attach module=" + Hex(Value(module)));
    DWORD attributes = GetFileAttributesW(u"\\TstService.refuse");
    if (attributes != INVALID_FILE_ATTRIBUTES) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH) {
    Trace("detach module=" + Hex(Value(module)));
  } else {
    Trace("notification " + std::to_string(reason));
  }
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR TST_Init(DWORD_PTR hostContext) {
  g_record.hostContext = hostContext;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&g_record);
  Trace("init host=" + Hex(hostContext) + " context=" + Hex(context));
  if (hostContext == 0xDEAD) return 0;  // the registry asks for a refused start
  g_record.started = 1;
  // A thread that outlives Deinit: the host must keep the library mapped for it.
  std::thread([] {
    usleep(300000);
    Trace("late thread");
  }).detach();
  return context;
}

extern "C" __attribute__((visibility("default"))) BOOL TST_Deinit(DWORD_PTR context) {
  Trace("deinit context=" + Hex(context));
  g_record.started = 0;
  return TRUE;
}

// Control codes:
//   IOCTL_SERVICE_START / STOP  started = 1 / 0; result 1
//   IOCTL_SERVICE_STATUS        started as 32 bits into out, 4 through returned when given;
//                               no out or under 4 bytes: last error 1784, result 0
//   0x0104002C                  result 0, last error untouched
//   0x00990000 echo             out = in reversed (up to outSize), returned = bytes written
//   0x00990004                  last error 1234, result 0
//   0x00990008                  the context it was given, 8 bytes into out
//   0x0099000C activate         ActivateService(in as wide text) from inside the host, then
//                               DeregisterService; out[0] = activated, out[1] = deregistered
//   0x00990010 slow             sleeps the 32-bit milliseconds in in (at most 10000), traces
//                               "slow begin" and "slow end"; result 1
//   anything else               last error 87, result 0
extern "C" __attribute__((visibility("default"))) BOOL TST_IOControl(DWORD_PTR context, DWORD code, BYTE* in,
                                                                    DWORD inSize, BYTE* out, DWORD outSize,
                                                                    DWORD* returned) {
  Trace("ioctl code=" + Hex(code) + " context=" + Hex(context));
  switch (code) {
    case IOCTL_SERVICE_START:
      g_record.started = 1;
      return TRUE;
    case IOCTL_SERVICE_STOP:
      g_record.started = 0;
      return TRUE;
    case IOCTL_SERVICE_STATUS: {
      if (out == nullptr || outSize < 4) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
      }
      DWORD v = static_cast<DWORD>(g_record.started.load());
      memcpy(out, &v, 4);
      if (returned != nullptr) *returned = 4;
      return TRUE;
    }
    case 0x0104002C:
      return FALSE;
    case 0x00990000: {
      DWORD n = 0;
      for (; in != nullptr && out != nullptr && n < inSize && n < outSize; ++n) out[n] = in[inSize - 1 - n];
      if (returned != nullptr) *returned = n;
      return TRUE;
    }
    case 0x00990004:
      SetLastError(1234);
      return FALSE;
    case 0x00990008:
      if (out == nullptr || outSize < 8) return FALSE;
      memcpy(out, &context, 8);
      return TRUE;
    case 0x0099000C: {
      if (in == nullptr || out == nullptr || outSize < 2 || inSize % 2 != 0 || inSize > 200) return FALSE;
      WCHAR name[101] = {};
      memcpy(name, in, inSize);
      HANDLE h = ActivateService(name, 2);
      out[0] = h != nullptr;
      out[1] = h != nullptr && DeregisterService(h);
      return TRUE;
    }
    case 0x00990010: {
      DWORD ms = 0;
      if (in == nullptr || inSize != 4) return FALSE;
      memcpy(&ms, in, 4);
      Trace("slow begin");
      usleep((ms > 10000 ? 10000 : ms) * 1000);
      Trace("slow end");
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
