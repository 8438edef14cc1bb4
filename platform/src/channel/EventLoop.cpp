// The platform's event loop over poll(2), with a self-pipe for signals and wake-ups.
//
// One source, two images: the platform library, whose calls go through the fault seam, and
// the stand-ins' static copy (VQ_CHANNEL_PLAIN_CALLS, the library VQChannelLoop), which cannot
// reach the library's hidden symbols and makes the plain calls.
#include "channel/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>

#if !defined(VQ_CHANNEL_PLAIN_CALLS)
#include "sys/Syscalls.h"
#endif

namespace vq::channel {

namespace {

#if defined(VQ_CHANNEL_PLAIN_CALLS)
int CallPoll(pollfd* fds, size_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
int CallPipe(int fds[2], int flags) { return ::pipe2(fds, flags); }
int CallClose(int fd) { return ::close(fd); }
#else
int CallPoll(pollfd* fds, size_t count, int timeoutMs) { return sys::LoopPoll(fds, count, timeoutMs); }
int CallPipe(int fds[2], int flags) { return sys::LoopPipe(fds, flags); }
int CallClose(int fd) { return sys::Close(fd); }
#endif

// The host's monotonic clock in ms (not through the seam: a failing clock must not make a
// wait endless).
int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Per signal: the write end of the pipe of the loop that watches it (-1: none), and whether
// it came since that loop last looked. Lock-free, since the handler reads and writes them.
std::atomic<int> g_signalPipe[NSIG];
std::atomic<bool> g_signalCame[NSIG];
std::once_flag g_signalInit;
std::mutex g_signalLock;  // watching and unwatching signals

void InitSignals() {
  for (int i = 0; i < NSIG; ++i) {
    g_signalPipe[i].store(-1);
    g_signalCame[i].store(false);
  }
}

void OnSignal(int signo) {
  int saved = errno;
  if (signo > 0 && signo < NSIG) {
    g_signalCame[signo].store(true);
    int fd = g_signalPipe[signo].load();
    if (fd >= 0) {
      char byte = 1;
      // Raw write: async-signal-safe; a full pipe already wakes the loop.
      ssize_t ignored = ::write(fd, &byte, 1);
      (void)ignored;
    }
  }
  errno = saved;
}

}  // namespace

CEventLoop::~CEventLoop() {
  {
    std::lock_guard<std::mutex> guard(g_signalLock);
    for (SignalWatcher& watcher : signals_) {
      sigaction(watcher.signo, &watcher.previous, nullptr);
      g_signalPipe[watcher.signo].store(-1);
    }
  }
  if (wakeRead_ >= 0) CallClose(wakeRead_);
  if (wakeWrite_ >= 0) CallClose(wakeWrite_);
}

bool CEventLoop::Open() {
  std::call_once(g_signalInit, InitSignals);
  if (wakeRead_ >= 0) return true;
  int fds[2];
  if (CallPipe(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  return true;
}

uint64_t CEventLoop::WatchFd(int fd, short events, IoCallback callback) {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t id = nextId_++;
  fds_.push_back(FdWatcher{id, fd, events, std::move(callback)});
  return id;
}

uint64_t CEventLoop::StartTimer(int64_t afterMs, Callback callback) {
  int64_t due = NowMs() + std::max<int64_t>(afterMs, 0);
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t id = nextId_++;
  timers_.push_back(Timer{id, due, std::move(callback)});
  timerCount_.store(timers_.size());
  return id;
}

void CEventLoop::Modify(uint64_t id, short events) {
  std::lock_guard<std::mutex> guard(lock_);
  for (FdWatcher& watcher : fds_) {
    if (watcher.id == id) watcher.events = events;
  }
}

void CEventLoop::Stop(uint64_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(fds_, [id](const FdWatcher& w) { return w.id == id; });
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
  timerCount_.store(timers_.size());
}

bool CEventLoop::WatchSignal(int signo, Callback callback) {
  if (signo <= 0 || signo >= NSIG || signo == SIGKILL || signo == SIGSTOP) {
    errno = EINVAL;
    return false;
  }
  if (wakeWrite_ < 0) {
    errno = EBADF;
    return false;
  }
  std::lock_guard<std::mutex> signalGuard(g_signalLock);
  if (g_signalPipe[signo].load() >= 0) {
    errno = EBUSY;
    return false;
  }
  SignalWatcher watcher{signo, std::move(callback), {}};
  struct sigaction action{};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  g_signalCame[signo].store(false);
  g_signalPipe[signo].store(wakeWrite_);
  if (sigaction(signo, &action, &watcher.previous) != 0) {
    g_signalPipe[signo].store(-1);
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  signals_.push_back(std::move(watcher));
  return true;
}

void CEventLoop::Wake() {
  if (wakeWrite_ < 0) return;
  char byte = 0;
  // Raw write, as from a signal handler; a full pipe already wakes the loop.
  ssize_t ignored = ::write(wakeWrite_, &byte, 1);
  (void)ignored;
}

void CEventLoop::DrainWakePipe() {
  // Raw reads of the loop's own pipe: a read fault planned for the process must not leave it
  // full, which would turn every later wait into a busy loop.
  char bytes[64];
  while (::read(wakeRead_, bytes, sizeof bytes) > 0) {
  }
}

size_t CEventLoop::WatcherCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fds_.size() + timers_.size();
}

int CEventLoop::RunOnce(int64_t timeoutMs) {
  if (wakeRead_ < 0) {
    errno = EBADF;
    return -1;
  }
  std::vector<pollfd> ownPolled;
  std::vector<uint64_t> ownIds;
  const bool nested = running_;
  std::vector<pollfd>& polled = nested ? ownPolled : polled_;
  std::vector<uint64_t>& ids = nested ? ownIds : polledIds_;
  running_ = true;
  struct Done {
    bool& running;
    bool nested;
    ~Done() { running = nested; }
  } done{running_, nested};
  polled.clear();
  ids.clear();
  int64_t wait = timeoutMs < 0 ? -1 : timeoutMs;
  {
    std::lock_guard<std::mutex> guard(lock_);
    polled.reserve(fds_.size() + 1);
    ids.reserve(fds_.size());
    polled.push_back(pollfd{wakeRead_, POLLIN, 0});
    for (const FdWatcher& watcher : fds_) {
      polled.push_back(pollfd{watcher.fd, watcher.events, 0});
      ids.push_back(watcher.id);
    }
    if (!timers_.empty()) {
      int64_t now = NowMs();
      for (const Timer& timer : timers_) {
        int64_t left = std::max<int64_t>(timer.dueMs - now, 0);
        wait = wait < 0 ? left : std::min(wait, left);
      }
    }
  }
  int ready = CallPoll(polled.data(), polled.size(), wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 0x7FFFFFFF)));
  bool interrupted = false;
  if (ready < 0) {
    if (errno != EINTR) return -1;
    ready = 0;
    interrupted = true;
  }
  const bool woken = (polled[0].revents & POLLIN) != 0;
  if (woken) DrainWakePipe();

  // Signals first: they are what a loop most often waits for to stop. A signal marks itself
  // before it writes to the wake pipe, so one that came is seen once the pipe is readable (or
  // the wait was interrupted); a wait that only a descriptor ended has none to look for.
  std::vector<Callback> signalled;
  if (woken || interrupted) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const SignalWatcher& watcher : signals_) {
      if (g_signalCame[watcher.signo].exchange(false)) signalled.push_back(watcher.callback);
    }
  }
  for (Callback& callback : signalled) callback();

  for (size_t i = 1; i < polled.size() && ready > 0; ++i) {
    if (polled[i].revents == 0) continue;
    IoCallback callback;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto found = std::find_if(fds_.begin(), fds_.end(), [&](const FdWatcher& w) { return w.id == ids[i - 1]; });
      if (found == fds_.end()) continue;  // stopped meanwhile
      callback = found->callback;
    }
    callback(polled[i].revents);
  }

  std::vector<Callback> due;
  if (timerCount_.load() != 0) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!timers_.empty()) {
      int64_t now = NowMs();
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->dueMs <= now) {
          due.push_back(std::move(it->callback));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
      timerCount_.store(timers_.size());
    }
  }
  for (Callback& callback : due) callback();
  return 0;
}

}  // namespace vq::channel
