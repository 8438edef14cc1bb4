// Internal: the object behind a thread handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <sys/types.h>

#include "kernel/HandleTable.h"
#include "vq/locks.h"
#include "vq/threads.h"

namespace vq {

class CThreadObject : public CWaitable {
 public:
  CThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended);

  bool Signalled() override { return finishedFlag_.load(std::memory_order_acquire); }
  // STILL_ACTIVE while the thread runs, its exit code afterwards.
  DWORD ExitCode();
  // Lets a thread made with CREATE_SUSPENDED begin; returns the previous suspend count.
  DWORD Resume();
  // Records the level and applies it as a nice value where the host allows.
  void SetPriority(int level);
  int Priority();

  // Runs on the new thread: records its id, waits while suspended, runs the routine.
  void Run();
  // Blocks until the new thread has recorded its id.
  pid_t WaitForId();

 private:
  void ApplyPriorityLocked() VQ_REQUIRES(lock_);

  Mutex lock_;
  std::condition_variable changed_;
  LPTHREAD_START_ROUTINE start_;
  LPVOID parameter_;
  bool suspended_ VQ_GUARDED_BY(lock_);
  pid_t tid_ VQ_GUARDED_BY(lock_) = 0;
  int baseNice_ VQ_GUARDED_BY(lock_) = 0;
  int priority_ VQ_GUARDED_BY(lock_) = THREAD_PRIORITY_NORMAL;
  bool finished_ VQ_GUARDED_BY(lock_) = false;
  std::atomic<bool> finishedFlag_{false};  // finished_ for the waits, which take no lock
  DWORD exitCode_ VQ_GUARDED_BY(lock_) = STILL_ACTIVE;
};

}  // namespace vq
