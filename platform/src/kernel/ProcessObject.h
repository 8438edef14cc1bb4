// Internal: the object behind a process handle (and its primary thread's handle).
#pragma once

#include <sys/types.h>

#include "kernel/HandleTable.h"
#include "vq/locks.h"

namespace vq {

class CProcessObject : public CWaitable {
 public:
  // Takes over the child pid (and its pidfd, or -1 where the kernel has none).
  CProcessObject(pid_t pid, int pidfd);
  // A child still running when its last handle goes is reaped by a helper thread, so that it
  // never lingers as a zombie.
  ~CProcessObject() override;

  bool Signalled() override;
  // The pidfd (readable once the child ended), or -1 where the kernel has none.
  int PidFd() const { return pidfd_; }
  // STILL_ACTIVE while running, the exit code afterwards; false when the child's status is
  // lost (someone else reaped it).
  bool ExitCode(DWORD& code);
  // Kills the child with SIGKILL; it then reports code. False once it has ended.
  bool Terminate(UINT code);
  pid_t Pid() const { return pid_; }

 private:
  // Collects the child's status if it has ended.
  void ReapLocked() VQ_REQUIRES(lock_);

  Mutex lock_;
  const pid_t pid_;
  const int pidfd_;
  bool ended_ VQ_GUARDED_BY(lock_) = false;
  bool lost_ VQ_GUARDED_BY(lock_) = false;
  bool terminated_ VQ_GUARDED_BY(lock_) = false;
  DWORD terminateCode_ VQ_GUARDED_BY(lock_) = 0;
  DWORD exitCode_ VQ_GUARDED_BY(lock_) = 0;
};

}  // namespace vq
