// The services interface, client side: every call is one request to the service host over
// its channel (host/ServiceWire.h). The host keeps the services and their device contexts;
// a caller holds a handle that names the loaded instance by the host's id for it, so a handle
// of an instance that has been unloaded (even if the service is loaded again) is refused.
#include <map>
#include <memory>
#include <mutex>
#include <cstring>

#include "host/ServiceWire.h"
#include "kernel/HandleTable.h"
#include "vq/devpath.h"
#include "vq/errors.h"
#include "vq/services.h"

namespace vq::services {

namespace {

// A request waits this long for its answer: loads and unloads of programs are bounded by the
// host well below it, so only a host that hangs runs into it.
constexpr int kAnswerTimeoutSeconds = 120;

class CServiceHandle : public CKernelObject {
 public:
  explicit CServiceHandle(uint32_t id) : id(id) {}
  const uint32_t id;
};

// One handle per loaded instance in this process, so that repeated look-ups do not use up
// handles (the callers never close them).
std::mutex g_handlesLock;
std::map<uint32_t, HANDLE> g_handles;

std::shared_ptr<CServiceHandle> LookupService(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<CServiceHandle>(LookupHandle(handle, HandleType::kOther));
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

HANDLE HandleFor(uint32_t id) {
  std::lock_guard<std::mutex> guard(g_handlesLock);
  auto found = g_handles.find(id);
  if (found != g_handles.end()) {
    auto object = std::dynamic_pointer_cast<CServiceHandle>(LookupHandle(found->second, HandleType::kOther));
    if (object != nullptr && object->id == id) return found->second;
    g_handles.erase(found);  // closed by the caller meanwhile
  }
  HANDLE handle = AddHandle(HandleType::kOther, std::make_shared<CServiceHandle>(id));
  if (handle != nullptr) g_handles[id] = handle;
  return handle;
}

void ForgetHandle(HANDLE handle, uint32_t id) {
  std::lock_guard<std::mutex> guard(g_handlesLock);
  auto found = g_handles.find(id);
  if (found != g_handles.end() && found->second == handle) g_handles.erase(found);
  RemoveHandle(handle);
}

// Sends request and receives the answer into answer. False with the last error: ERROR_NOT_READY
// when no host answers, ERROR_TIMEOUT when it does not answer in time.
bool Exchange(const CWireWriter& request, std::vector<uint8_t>& answer) {
  const char* root = VQDeviceRoot();
  ExchangeResult result = root != nullptr ? ExchangeMessage(vq::channel::PlatformCalls(), root, request, answer, kAnswerTimeoutSeconds)
                                          : ExchangeResult::kNoHost;
  if (result == ExchangeResult::kOk) return true;
  SetLastError(result == ExchangeResult::kTimeout ? ERROR_TIMEOUT : ERROR_NOT_READY);
  return false;
}

// Reads the common part of an answer: the operation must be op; ok and lastError receive the
// call's result. False (ERROR_INVALID_DATA) for an answer that is not ours.
bool ReadAnswerHeader(CWireReader& r, Op op, uint32_t& ok, uint32_t& lastError) {
  uint16_t got = ReadHeader(r);
  ok = r.U32();
  lastError = r.U32();
  if (!r.Ok() || got != static_cast<uint16_t>(op)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

bool WideText(LPCWSTR text, std::u16string& out) {
  out.clear();
  if (text == nullptr) return false;
  for (size_t i = 0; text[i] != 0; ++i) {
    if (i >= kMaxName) return false;
    out.push_back(text[i]);
  }
  return true;
}

}  // namespace

}  // namespace vq::services

using namespace vq::services;

HANDLE ActivateService(LPCWSTR name, DWORD clientInfo) {
  std::u16string text;
  if (!WideText(name, text) || text.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CWireWriter request;
  WriteHeader(request, Op::kActivate);
  request.Text(text);
  request.U32(clientInfo);
  std::vector<uint8_t> answer;
  if (!Exchange(request, answer)) return nullptr;
  CWireReader r(answer.data(), answer.size());
  uint32_t ok = 0, lastError = 0;
  if (!ReadAnswerHeader(r, Op::kActivate, ok, lastError)) return nullptr;
  uint32_t id = r.U32();
  if (!r.Ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (ok == 0) {
    SetLastError(lastError);
    return nullptr;
  }
  return HandleFor(id);
}

HANDLE GetServiceHandle(LPWSTR prefix, LPWSTR dllName, LPDWORD dllNameSize) {
  std::u16string text, device;
  if (!WideText(prefix, text) || !NormaliseDeviceName(text, device)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  CWireWriter request;
  WriteHeader(request, Op::kLookup);
  request.Text(device);
  std::vector<uint8_t> answer;
  if (!Exchange(request, answer)) return INVALID_HANDLE_VALUE;
  CWireReader r(answer.data(), answer.size());
  uint32_t ok = 0, lastError = 0;
  if (!ReadAnswerHeader(r, Op::kLookup, ok, lastError)) return INVALID_HANDLE_VALUE;
  uint32_t id = r.U32();
  std::u16string file = r.Text();
  if (!r.Ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }
  if (ok == 0) {
    SetLastError(lastError);
    return INVALID_HANDLE_VALUE;
  }
  if (dllName != nullptr && dllNameSize != nullptr) {
    DWORD needed = static_cast<DWORD>((file.size() + 1) * sizeof(WCHAR));
    if (*dllNameSize < needed) {
      *dllNameSize = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return INVALID_HANDLE_VALUE;
    }
    for (size_t i = 0; i < file.size(); ++i) dllName[i] = file[i];
    dllName[file.size()] = 0;
  }
  HANDLE handle = HandleFor(id);
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

BOOL DeregisterService(HANDLE service) {
  auto object = LookupService(service);
  if (object == nullptr) return FALSE;
  CWireWriter request;
  WriteHeader(request, Op::kDeregister);
  request.U32(object->id);
  std::vector<uint8_t> answer;
  if (!Exchange(request, answer)) return FALSE;
  CWireReader r(answer.data(), answer.size());
  uint32_t ok = 0, lastError = 0;
  if (!ReadAnswerHeader(r, Op::kDeregister, ok, lastError)) return FALSE;
  if (ok == 0) {
    // A service that is gone already leaves a handle that can never work again.
    if (lastError == ERROR_INVALID_HANDLE) ForgetHandle(service, object->id);
    SetLastError(lastError);
    return FALSE;
  }
  ForgetHandle(service, object->id);
  return TRUE;
}

BOOL ServiceIoControl(HANDLE service, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      LPDWORD returned, void* /*overlapped*/) {
  auto object = LookupService(service);
  if (object == nullptr) return FALSE;
  if ((in != nullptr && inSize > kMaxBuffer) || (out != nullptr && outSize > kMaxBuffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint8_t flags = static_cast<uint8_t>((in != nullptr ? kHasIn : 0) | (out != nullptr ? kHasOut : 0) |
                                       (returned != nullptr ? kHasReturned : 0));
  CWireWriter request;
  WriteHeader(request, Op::kIoControl);
  request.U32(object->id);
  request.U32(code);
  // The host runs the call with this thread's last error, so that a service that leaves it
  // untouched leaves it untouched here too.
  request.U32(GetLastError());
  request.U8(flags);
  request.U32(inSize);
  request.Block(in, in != nullptr ? inSize : 0);
  request.U32(outSize);
  // The output buffer goes along, so that bytes the service does not write stay as they were.
  request.Block(out, out != nullptr ? outSize : 0);
  request.U32(returned != nullptr ? *returned : 0);
  std::vector<uint8_t> answer;
  if (!Exchange(request, answer)) return FALSE;
  CWireReader r(answer.data(), answer.size());
  uint32_t result = 0, lastError = 0;
  if (!ReadAnswerHeader(r, Op::kIoControl, result, lastError)) return FALSE;
  std::vector<uint8_t> outBytes = r.Block(kMaxBuffer);
  uint32_t count = r.U32();
  if (!r.Ok() || (out != nullptr && outBytes.size() != outSize)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (out != nullptr && outSize != 0) memcpy(out, outBytes.data(), outSize);
  if (returned != nullptr) *returned = count;
  SetLastError(lastError);
  return static_cast<BOOL>(result);
}
