// ResolveIPv4 (CSocket.h) on both systems: a dotted address at once, a name on a thread of
// its own, since a name look-up can take longer than any time-out and the caller must be able
// to leave at its deadline.
#include "CSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#endif

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "VQClient.h"

namespace {

// What a look-up thread and its caller share. The caller may give up at its deadline; the
// thread then finishes alone and the last owner frees the state.
struct Lookup {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int32_t result = VQ_E_HOST_NOT_FOUND;
  std::string host;
  std::vector<uint32_t> addresses;
};

void RunLookup(void* arg) {
  std::shared_ptr<Lookup> state(*static_cast<std::shared_ptr<Lookup>*>(arg));
  delete static_cast<std::shared_ptr<Lookup>*>(arg);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = getaddrinfo(state->host.c_str(), nullptr, &hints, &list);
  std::vector<uint32_t> found;
  int32_t result = VQ_E_HOST_NOT_FOUND;
  if (r == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
      const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      found.push_back(ntohl(sa->sin_addr.s_addr));
    }
    freeaddrinfo(list);
    if (!found.empty()) result = VQ_OK;
  } else if (r == EAI_MEMORY) {
    result = VQ_E_OUT_OF_MEMORY;
  }
  std::lock_guard<std::mutex> guard(state->lock);
  state->addresses = std::move(found);
  state->result = result;
  state->finished = true;
  state->done.notify_all();
}

// Starts RunLookup(arg) on a detached thread; false when no thread could be made.
#if defined(_WIN32)
DWORD WINAPI LookupThread(LPVOID arg) {
  RunLookup(arg);
  return 0;
}
bool StartLookup(void* arg) {
  HANDLE thread = CreateThread(nullptr, 0, LookupThread, arg, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}
#else
void* LookupThread(void* arg) {
  RunLookup(arg);
  return nullptr;
}
bool StartLookup(void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int r = pthread_create(&thread, &attr, LookupThread, arg);
  pthread_attr_destroy(&attr);
  return r == 0;
}
#endif

}  // namespace

int32_t ResolveIPv4(const char* host, Deadline deadline, std::vector<uint32_t>& addresses) {
  addresses.clear();
  if (!SocketsReady()) return VQ_E_HOST_NOT_FOUND;
  in_addr numeric{};
  if (inet_pton(AF_INET, host, &numeric) == 1) {
    addresses.push_back(ntohl(numeric.s_addr));
    return VQ_OK;
  }
  auto state = std::make_shared<Lookup>();
  state->host = host;
  auto* arg = new std::shared_ptr<Lookup>(state);
  if (!StartLookup(arg)) {
    delete arg;
    return VQ_E_OUT_OF_MEMORY;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  if (!state->done.wait_until(guard, deadline, [&] { return state->finished; })) {
    return VQ_E_TIMEOUT;
  }
  addresses = state->addresses;
  return state->result;
}
