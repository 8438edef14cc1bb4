// Internal: the platform's event loop, in the manner of libuv's: watchers for descriptors,
// one-shot timers and signals, run by one thread at a time through RunOnce, which blocks in
// one poll until a watched descriptor is ready, a timer is due, a watched signal came, Wake
// was called or the time-out passed, and then runs the callbacks of what happened.
//
// A loop costs nothing while it waits: no periodic wake-up. Signals reach it through a
// self-pipe (the handler marks the signal and writes a byte), so a signal that arrives just
// before the wait is never lost, and Wake works the same way from any thread or a signal
// handler. Timers run on the host's monotonic clock (real time).
//
// Watchers may be added and stopped from any thread, also from inside a callback; a watcher
// stopped before its callback runs is not called. Callbacks run without the loop's lock.
// The wait goes through the fault seam (kind "poll"), the wake pipe's creation too (kind
// "open"); the few calls made from a signal handler do not, since the seam is not
// async-signal-safe.
#pragma once

#include <poll.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vq::channel {

class CEventLoop {
 public:
  using IoCallback = std::function<void(short revents)>;
  using Callback = std::function<void()>;

  CEventLoop() = default;
  ~CEventLoop();
  CEventLoop(const CEventLoop&) = delete;
  CEventLoop& operator=(const CEventLoop&) = delete;

  // Makes the wake pipe; false with errno. Every other call needs it done.
  bool Open();

  // Watches fd for events (POLLIN, POLLOUT); the callback gets what poll reported (also
  // POLLHUP, POLLERR), each time RunOnce finds the descriptor ready. Returns the watcher's id
  // (never 0).
  uint64_t WatchFd(int fd, short events, IoCallback callback);
  // Calls callback once, afterMs (real time) from now. Returns the timer's id (never 0).
  uint64_t StartTimer(int64_t afterMs, Callback callback);
  // Changes what a descriptor watcher waits for (from the next wait on).
  void Modify(uint64_t id, short events);
  // Stops a descriptor watcher or a timer (an id that is gone is ignored).
  void Stop(uint64_t id);

  // Calls callback from RunOnce after signo arrived (several arrivals before the loop runs
  // make one call). The loop installs its own handler (SA_RESTART) and puts the previous
  // disposition back when it ends. One loop per signal in a process: false with EBUSY when
  // another loop watches it, with EINVAL for a signal that cannot be caught.
  bool WatchSignal(int signo, Callback callback);

  // Ends the current wait of RunOnce, or the next one, at once. Safe from any thread and from
  // a signal handler.
  void Wake();

  // Waits at most timeoutMs (-1: no limit but the timers') and runs what is ready. 0, or -1
  // with errno when the wait failed (a signal that interrupts it is no failure).
  int RunOnce(int64_t timeoutMs);

  // Descriptor watchers and timers held now.
  size_t WatcherCount() const;

 private:
  struct FdWatcher {
    uint64_t id;
    int fd;
    short events;
    IoCallback callback;
  };
  struct Timer {
    uint64_t id;
    int64_t dueMs;
    Callback callback;
  };
  struct SignalWatcher {
    int signo;
    Callback callback;
    struct sigaction previous;
  };

  void DrainWakePipe();

  mutable std::mutex lock_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  uint64_t nextId_ = 1;
  std::vector<FdWatcher> fds_;
  std::vector<Timer> timers_;
  std::vector<SignalWatcher> signals_;
  // What RunOnce polls, kept from one wait to the next so that a wait allocates nothing; a
  // RunOnce called from inside a callback uses its own.
  std::vector<pollfd> polled_;
  std::vector<uint64_t> polledIds_;
  bool running_ = false;
  // timers_.size(), kept under the lock and read without it: a wait with no timer takes the
  // lock only for what it polls.
  std::atomic<size_t> timerCount_{0};
};

}  // namespace vq::channel
