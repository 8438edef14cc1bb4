/*
 * Drives a running service host from a separate process and turns each outcome into an exit
 * status. Control and unload first get a handle through Find, which tells a missing host apart
 * from a missing service, and then make one call on it. Loading goes by service name and needs no
 * handle beforehand. Listing uses no handle either: it exchanges one message with the host on the
 * device root and prints the text that comes back.
 */
#include "HostControl.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>
#include "vq/devpath.h"

#include "host/ServiceWire.h"

namespace {

// Each byte becomes one UTF-16 unit, read as unsigned so that 0xE9 gives U+00E9 and not a
// sign-extended 0xFFE9.
std::u16string Wide(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) out.push_back(*p);
  return out;
}

// The whole text must be one number that fits a DWORD: "0x10" gives 16, while "0x", "-1", "12a"
// and an empty text are refused.
bool ParseCode(const char* text, DWORD& code) {
  std::string s = text;
  int base = 10;
  const char* b = s.c_str();
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    b += 2;
  }
  const char* e = s.c_str() + s.size();
  auto r = std::from_chars(b, e, code, base);
  return b != e && r.ec == std::errc() && r.ptr == e;
}

HANDLE Find(const char* device) {
  std::u16string name = Wide(device);
  HANDLE h = GetServiceHandle(name.data(), nullptr, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_NOT_READY) {
      // Nothing answered on the device root: the same words as `vqhost list`.
      const char* root = VQDeviceRoot();
      fprintf(stderr, "vqhost: no service host runs on %s, so no service %s is loaded\n",
              root != nullptr ? root : "(no root)", device);
    } else {
      fprintf(stderr, "vqhost: no service %s is loaded (error %u)\n", device, static_cast<unsigned>(error));
    }
  }
  return h;
}

}  // namespace

int RunControl(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "vqhost: usage: vqhost ctl PFX1: start|stop|refresh|status|CODE\n");
    return 2;
  }
  const char* device = argv[0];
  const char* what = argv[1];
  DWORD code = 0;
  // The word is settled before the host is contacted, so a mistyped command returns 2 even when no
  // host runs.
  if (strcmp(what, "start") == 0) code = IOCTL_SERVICE_START;
  else if (strcmp(what, "stop") == 0) code = IOCTL_SERVICE_STOP;
  else if (strcmp(what, "refresh") == 0) code = IOCTL_SERVICE_REFRESH;
  else if (strcmp(what, "status") == 0) code = IOCTL_SERVICE_STATUS;
  else if (!ParseCode(what, code)) {
    fprintf(stderr, "vqhost: unknown control \"%s\" (start, stop, refresh, status or a number)\n", what);
    return 2;
  }
  HANDLE service = Find(device);
  if (service == INVALID_HANDLE_VALUE) return 1;
  DWORD value = 0, returned = 0;
  BOOL result = ServiceIoControl(service, code, nullptr, 0, &value, sizeof value, &returned, nullptr);
  // Taken straight after the call, before the prints below can change it.
  DWORD error = GetLastError();
  if (!result) {
    fprintf(stdout, "0\n");
    fprintf(stderr, "vqhost: %s %s failed, error %u\n", device, what, static_cast<unsigned>(error));
    return 1;
  }
  fprintf(stdout, "%u\n", static_cast<unsigned>(code == IOCTL_SERVICE_STATUS ? value : static_cast<DWORD>(result)));
  return 0;
}

int RunList() {
  using namespace vq::services;
  CWireWriter request;
  WriteHeader(request, Op::kList);
  std::vector<uint8_t> answer;
  const char* root = VQDeviceRoot();
  if (root == nullptr || ExchangeMessage(vq::channel::RawCalls(), root, request, answer, 30) != ExchangeResult::kOk) {
    fprintf(stderr, "vqhost: no service host runs on %s\n", root != nullptr ? root : "(no root)");
    return 1;
  }
  CWireReader r(answer.data(), answer.size());
  uint16_t op = ReadHeader(r);
  // The result and error words stand before the text in the answer, so they are read past to reach
  // it.
  r.U32();
  r.U32();
  std::vector<uint8_t> text = r.Block(kMaxList);
  if (!r.AtEnd() || op != static_cast<uint16_t>(Op::kList)) {
    fprintf(stderr, "vqhost: the host's answer is malformed\n");
    return 1;
  }
  // The text is counted, not terminated; with no service loaded it is empty, which still counts as
  // success.
  if (!text.empty()) fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int RunLoad(const char* name) {
  std::u16string wide = Wide(name);
  HANDLE h = ActivateService(wide.c_str(), 0);
  // Failure is a null handle here, not the INVALID_HANDLE_VALUE that Find returns.
  if (h == nullptr) {
    fprintf(stderr, "vqhost: cannot load %s, error %u\n", name, static_cast<unsigned>(GetLastError()));
    return 1;
  }
  fprintf(stdout, "loaded %s\n", name);
  return 0;
}

int RunUnload(const char* device) {
  HANDLE h = Find(device);
  if (h == INVALID_HANDLE_VALUE) return 1;
  if (!DeregisterService(h)) {
    fprintf(stderr, "vqhost: cannot unload %s, error %u\n", device, static_cast<unsigned>(GetLastError()));
    return 1;
  }
  fprintf(stdout, "unloaded %s\n", device);
  return 0;
}
