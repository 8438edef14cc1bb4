// Threads on POSIX threads. Each thread handle holds a reference to the thread's object, and
// so does the running thread itself, so closing the handle early is harmless.
//
// Priorities: the Windows CE levels 0 (highest) .. 7 (lowest), 3 normal, become nice values
// of the thread (Linux keeps one per thread id) relative to the nice value it started with:
// 0:-15 1:-10 2:-5 3:0 4:+5 5:+10 6:+15 7:+19 (capped at 19). Lowering always works;
// raising above the starting value needs privileges the program may not have, and then only
// the level is recorded. GetThreadPriority reports the level last set either way.
#include <cerrno>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "host/NamedSegment.h"
#include "kernel/ThreadObject.h"
#include "kernel/ProcessObject.h"
#include "sys/Win32Error.h"

namespace vq {

namespace {

constexpr int kNiceOffset[8] = {-15, -10, -5, 0, 5, 10, 15, 19};

void* ThreadMain(void* argument) {
  auto* holder = static_cast<std::shared_ptr<CThreadObject>*>(argument);
  std::shared_ptr<CThreadObject> self = std::move(*holder);
  delete holder;
  self->Run();
  return nullptr;
}

}  // namespace

CThreadObject::CThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
    : start_(start), parameter_(parameter), suspended_(suspended) {}

void CThreadObject::Run() {
  {
    MutexLock guard(lock_);
    tid_ = gettid();
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
    baseNice_ = errno == 0 ? nice : 0;
    if (priority_ != THREAD_PRIORITY_NORMAL) ApplyPriorityLocked();
    changed_.notify_all();
    while (suspended_) WaitOn(changed_, lock_);
  }
  DWORD code = start_(parameter_);
  {
    MutexLock guard(lock_);
    exitCode_ = code;
    finished_ = true;
    finishedFlag_.store(true, std::memory_order_release);
    changed_.notify_all();
  }
  // Waiters block on the change counters of the shared states; tell every one.
  ForEachSegment([](CSegment* segment) { segment->NotifyChange(); });
}

pid_t CThreadObject::WaitForId() {
  MutexLock guard(lock_);
  while (tid_ == 0) WaitOn(changed_, lock_);
  return tid_;
}

DWORD CThreadObject::ExitCode() {
  MutexLock guard(lock_);
  return finished_ ? exitCode_ : STILL_ACTIVE;
}

DWORD CThreadObject::Resume() {
  MutexLock guard(lock_);
  if (!suspended_) return 0;
  suspended_ = false;
  changed_.notify_all();
  return 1;
}

void CThreadObject::SetPriority(int level) {
  MutexLock guard(lock_);
  priority_ = level;
  ApplyPriorityLocked();
}

int CThreadObject::Priority() {
  MutexLock guard(lock_);
  return priority_;
}

void CThreadObject::ApplyPriorityLocked() {
  if (tid_ == 0 || finished_) return;  // applied when the thread starts, or moot
  int nice = baseNice_ + kNiceOffset[priority_];
  if (nice > 19) nice = 19;
  if (nice < -20) nice = -20;
  // Raising may be refused without privileges; the level stays recorded.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice);
}

}  // namespace vq

using vq::CThreadObject;
using vq::HandleType;

HANDLE CreateThread(void* /*securityAttributes*/, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<CThreadObject>(start, parameter, (flags & CREATE_SUSPENDED) != 0);
  HANDLE handle = vq::AddHandle(HandleType::kThread, object);
  if (handle == nullptr) return nullptr;
  auto* holder = new (std::nothrow) std::shared_ptr<CThreadObject>(object);
  pthread_attr_t attributes;
  int err = holder == nullptr ? ENOMEM : pthread_attr_init(&attributes);
  if (err == 0) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Only a stack larger than the host's default is asked for: the board's sizes are far
    // below what the host (and a sanitizer) needs.
    size_t defaultSize = 0;
    if (stackSize > 0 && pthread_attr_getstacksize(&attributes, &defaultSize) == 0 && stackSize > defaultSize) {
      pthread_attr_setstacksize(&attributes, stackSize);
    }
    pthread_t thread;
    err = pthread_create(&thread, &attributes, vq::ThreadMain, holder);
    pthread_attr_destroy(&attributes);
  }
  if (err != 0) {
    delete holder;
    vq::RemoveHandle(handle);
    SetLastError(err == EAGAIN || err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : vq::Win32FromErrno(err));
    return nullptr;
  }
  if (threadId != nullptr) *threadId = static_cast<DWORD>(object->WaitForId());
  return handle;
}

DWORD ResumeThread(HANDLE thread) {
  auto object = vq::Lookup<CThreadObject>(thread, HandleType::kThread);
  if (object == nullptr) return 0xFFFFFFFFu;
  return object->Resume();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto object = vq::Lookup<CThreadObject>(thread, HandleType::kThread);
  if (object == nullptr) return FALSE;
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->SetPriority(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto object = vq::Lookup<CThreadObject>(thread, HandleType::kThread);
  if (object == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  return object->Priority();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  HandleType type = HandleType::kThread;
  auto object = vq::LookupHandle(thread, HandleType::kThread, HandleType::kPrimaryThread, &type);
  if (object == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (type == HandleType::kThread) {
    *exitCode = static_cast<CThreadObject*>(object.get())->ExitCode();
    return TRUE;
  }
  DWORD code = 0;
  if (!static_cast<vq::CProcessObject*>(object.get())->ExitCode(code)) return FALSE;
  *exitCode = code;
  return TRUE;
}

DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }
