// Critical sections: a recursive mutex allocated by InitializeCriticalSection, so the thread
// that holds it may enter again (each Enter needs its Leave).
#include <cstdlib>
#include <pthread.h>

#include "vq/threads.h"

namespace {
pthread_mutex_t* Impl(LPCRITICAL_SECTION cs) {
  return cs != nullptr ? static_cast<pthread_mutex_t*>(cs->impl) : nullptr;
}
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs == nullptr) return;
  cs->impl = nullptr;
  auto* mutex = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
  if (mutex == nullptr) abort();  // the platform raises an exception here; nothing can go on
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  cs->impl = mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_t* mutex = Impl(cs);
  if (mutex == nullptr) return;
  pthread_mutex_destroy(mutex);
  free(mutex);
  cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (pthread_mutex_t* mutex = Impl(cs)) pthread_mutex_lock(mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (pthread_mutex_t* mutex = Impl(cs)) pthread_mutex_unlock(mutex);
}
