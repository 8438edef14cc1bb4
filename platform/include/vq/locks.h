// Lock rules that the compiler checks: Clang's thread-safety analysis (-Wthread-safety, on in
// every Clang build, cmake/Warnings.cmake) reads these marks; other compilers see nothing.
//   VQ_GUARDED_BY(m)    a member or variable read and written only with m held
//   VQ_PT_GUARDED_BY(m) what a pointer points to, likewise
//   VQ_REQUIRES(m)      a function called only with m held (it neither takes nor drops it)
//   VQ_EXCLUDES(m)      a function called only without m (it takes m itself)
//   VQ_ACQUIRE / VQ_RELEASE / VQ_TRY_ACQUIRE   a function that takes or drops a lock
//   VQ_CAPABILITY(name) a class that is a lock; VQ_SCOPED_CAPABILITY one that holds one
// vq::Mutex is std::mutex with the marks (libstdc++'s std::mutex carries none), and
// vq::MutexLock its scoped holder. A condition variable waits on Mutex::Native() under a
// std::unique_lock that adopts the held lock and releases it again unlocked (see WaitOn).
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VQ_THREAD_ANNOTATION(x)
#endif

#define VQ_CAPABILITY(x) VQ_THREAD_ANNOTATION(capability(x))
#define VQ_SCOPED_CAPABILITY VQ_THREAD_ANNOTATION(scoped_lockable)
#define VQ_GUARDED_BY(x) VQ_THREAD_ANNOTATION(guarded_by(x))
#define VQ_PT_GUARDED_BY(x) VQ_THREAD_ANNOTATION(pt_guarded_by(x))
#define VQ_REQUIRES(...) VQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VQ_EXCLUDES(...) VQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VQ_ACQUIRE(...) VQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VQ_RELEASE(...) VQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VQ_TRY_ACQUIRE(...) VQ_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VQ_RETURN_CAPABILITY(x) VQ_THREAD_ANNOTATION(lock_returned(x))
#define VQ_NO_THREAD_SAFETY_ANALYSIS VQ_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vq {

class VQ_CAPABILITY("mutex") Mutex {
 public:
  void lock() VQ_ACQUIRE() { native_.lock(); }
  void unlock() VQ_RELEASE() { native_.unlock(); }
  bool try_lock() VQ_TRY_ACQUIRE(true) { return native_.try_lock(); }
  // For a condition variable's wait only, with the lock held.
  std::mutex& Native() { return native_; }

 private:
  std::mutex native_;
};

class VQ_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VQ_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() VQ_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits on cv with mutex held, as condition_variable::wait_until does; the lock is held again
// when it returns. True unless the deadline passed.
template <class Clock, class Duration>
bool WaitOn(std::condition_variable& cv, Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
    VQ_REQUIRES(mutex) {
  std::unique_lock<std::mutex> held(mutex.Native(), std::adopt_lock);
  bool signalled = cv.wait_until(held, deadline) == std::cv_status::no_timeout;
  held.release();
  return signalled;
}

inline void WaitOn(std::condition_variable& cv, Mutex& mutex) VQ_REQUIRES(mutex) {
  std::unique_lock<std::mutex> held(mutex.Native(), std::adopt_lock);
  cv.wait(held);
  held.release();
}

}  // namespace vq
