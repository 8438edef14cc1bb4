// Internal: the object behind a thread handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>

#include "kernel/HandleTable.h"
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
  // REQUIRES: lock_ held.
  void ApplyPriorityLocked();

  std::mutex lock_;
  std::condition_variable changed_;
  LPTHREAD_START_ROUTINE start_;
  LPVOID parameter_;
  bool suspended_;
  pid_t tid_ = 0;
  int baseNice_ = 0;
  int priority_ = THREAD_PRIORITY_NORMAL;
  bool finished_ = false;
  std::atomic<bool> finishedFlag_{false};  // finished_ for the waits, which take no lock
  DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace vq
