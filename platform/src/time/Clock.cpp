// The device clock and the tick count.
//
// Real clocks: the local and UTC time are the host's, moved by the device's clock offset,
// which SetLocalTime keeps in the file "<device root>/.vqplatform/clock-offset" (a decimal
// count of milliseconds), so that every process on the device sees the clock the board was
// set to. The host's clock is never changed. The tick count is the host's monotonic clock.
//
// Driven clocks (tests): VQDriveLocalTime and VQDriveTickCount fix the clocks at a value;
// they stand still until VQAdvanceClock, a Sleep or a timed-out wait moves them. The driven
// state is shared with the processes on the same device root (kernel/DrivenClock.h). While
// the local clock is driven, SetLocalTime moves the driven clock and leaves the offset file
// alone.
//
// The host's clocks are read through the system-call table (kind "clock"); a failed read
// gives the last value read, so the clocks stand still rather than jump.
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>

#include "kernel/DrivenClock.h"
#include "channel/LocalChannel.h"
#include "sys/StateFolder.h"
#include "sys/Syscalls.h"
#include "time/TimeMath.h"
#include "sys/Win32Error.h"
#include "vq/clock.h"
#include "vq/testing.h"
#include "vq/devpath.h"
#include "vq/locks.h"

namespace {

constexpr int64_t kMs1601To1970 = vq::kDays1601To1970 * vq::kMsPerDay;
constexpr int64_t kOffsetRecheckMs = 1000;

struct ClockState {
  vq::Mutex lock;
  // Cache of the offset file, read again when the root changes or after kOffsetRecheckMs.
  std::string offsetRoot VQ_GUARDED_BY(lock);
  bool offsetKnown VQ_GUARDED_BY(lock) = false;
  int64_t offsetMs VQ_GUARDED_BY(lock) = 0;
  int64_t offsetReadAt VQ_GUARDED_BY(lock) = 0;
};

ClockState& State() {
  // Never destroyed: threads may still read the clock while the process ends.
  static ClockState* state = new ClockState;
  return *state;
}

std::atomic<int64_t> g_lastMonotonicMs{0};
std::atomic<int64_t> g_lastRealtimeMs{0};

// One host clock in ms, or the last value read when the read fails.
int64_t ReadHostClock(clockid_t id, std::atomic<int64_t>& last) {
  timespec ts{};
  if (vq::sys::ClockGetTime(id, &ts) != 0) return last.load(std::memory_order_relaxed);
  int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  last.store(ms, std::memory_order_relaxed);
  return ms;
}

int64_t MonotonicMs() { return ReadHostClock(CLOCK_MONOTONIC, g_lastMonotonicMs); }

int64_t HostUtcMs1970() { return ReadHostClock(CLOCK_REALTIME, g_lastRealtimeMs); }

// The host zone's offset from UTC, in seconds, at the UTC moment utcSeconds.
int64_t ZoneOffsetAt(int64_t utcSeconds) {
  time_t t = static_cast<time_t>(utcSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// The UTC moment (ms since 1970) of a local wall-clock time (ms since 1970 as if it were UTC).
int64_t UtcFromLocalMs1970(int64_t localMs) {
  int64_t seconds = localMs >= 0 ? localMs / 1000 : -((-localMs + 999) / 1000);
  int64_t guess = seconds - ZoneOffsetAt(seconds);
  int64_t offset = ZoneOffsetAt(guess);
  return localMs - offset * 1000;
}

std::string OffsetFilePath(const std::string& root) { return vq::StateFolder(root) + "/clock-offset"; }

int64_t DeviceOffsetMs(ClockState& state) VQ_REQUIRES(state.lock) {
  std::string root = VQDeviceRoot();
  int64_t now = MonotonicMs();
  if (state.offsetKnown && root == state.offsetRoot && now - state.offsetReadAt < kOffsetRecheckMs) {
    return state.offsetMs;
  }
  int64_t offset = 0;
  {
    vq::sys::CountAs bookkeeping(vq::sys::Call::kState);
    int fd = vq::sys::Open(OffsetFilePath(root).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char text[32];
      size_t used = 0;
      ssize_t got = 0;
      while (used < sizeof text - 1 &&
             ((got = vq::sys::Read(fd, text + used, sizeof text - 1 - used)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) used += static_cast<size_t>(got);
      }
      text[used] = '\0';
      long long value = 0;
      if (got >= 0 && sscanf(text, "%lld", &value) == 1) offset = value;
      vq::sys::Close(fd);
    }
  }
  state.offsetRoot = root;
  state.offsetMs = offset;
  state.offsetKnown = true;
  state.offsetReadAt = now;
  return offset;
}

// Writes the offset file whole (a new file renamed over the old one), a short write
// continued; false with the last error set when it cannot.
bool WriteDeviceOffset(ClockState& state, int64_t offsetMs) VQ_REQUIRES(state.lock) {
  vq::sys::CountAs bookkeeping(vq::sys::Call::kState);
  std::string root = VQDeviceRoot();
  if (!vq::channel::MakeStateFolder(vq::channel::PlatformCalls(), root)) {
    vq::SetErrorFromErrno(errno);
    return false;
  }
  std::string path = OffsetFilePath(root);
  std::string temp = path + ".new";
  int fd = vq::sys::Open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    vq::SetErrorFromErrno(errno);
    return false;
  }
  char text[32];
  int len = snprintf(text, sizeof text, "%" PRId64 "\n", offsetMs);
  bool ok = len > 0;
  int err = 0;
  size_t done = 0;
  while (ok && done < static_cast<size_t>(len)) {
    ssize_t wrote = vq::sys::Write(fd, text + done, static_cast<size_t>(len) - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
      err = wrote < 0 ? errno : EIO;
    }
  }
  if (vq::sys::Close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && vq::sys::Rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    vq::sys::Unlink(temp.c_str());
    vq::SetErrorFromErrno(err);
    return false;
  }
  state.offsetRoot = root;
  state.offsetMs = offsetMs;
  state.offsetKnown = true;
  state.offsetReadAt = MonotonicMs();
  return true;
}

// The device's UTC time, ms since 1970.
int64_t DeviceUtcMs1970(ClockState& state, const vq::DrivenView& driven) VQ_REQUIRES(state.lock) {
  if (driven.local) return UtcFromLocalMs1970(driven.localMs - kMs1601To1970);
  return HostUtcMs1970() + DeviceOffsetMs(state);
}

// The device's local time, ms since 1601.
int64_t DeviceLocalMs(ClockState& state, const vq::DrivenView& driven) VQ_REQUIRES(state.lock) {
  if (driven.local) return driven.localMs;
  int64_t utc = DeviceUtcMs1970(state, driven);
  int64_t seconds = utc >= 0 ? utc / 1000 : -((-utc + 999) / 1000);
  return utc + ZoneOffsetAt(seconds) * 1000 + kMs1601To1970;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME out) {
  if (out == nullptr) return;
  vq::DrivenView driven = vq::ReadDriven();
  ClockState& state = State();
  vq::MutexLock guard(state.lock);
  vq::MsToSystemTime(DeviceLocalMs(state, driven), *out);
}

void GetSystemTime(LPSYSTEMTIME out) {
  if (out == nullptr) return;
  vq::DrivenView driven = vq::ReadDriven();
  ClockState& state = State();
  vq::MutexLock guard(state.lock);
  vq::MsToSystemTime(DeviceUtcMs1970(state, driven) + kMs1601To1970, *out);
}

BOOL SetLocalTime(const SYSTEMTIME* in) {
  if (in == nullptr || !vq::IsValidSystemTime(*in, 1601, 30827)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t wanted = vq::SystemTimeToMs(*in);
  if (vq::SetDrivenLocal(wanted)) return TRUE;
  ClockState& state = State();
  vq::MutexLock guard(state.lock);
  int64_t offset = UtcFromLocalMs1970(wanted - kMs1601To1970) - HostUtcMs1970();
  return WriteDeviceOffset(state, offset) ? TRUE : FALSE;
}

DWORD GetTickCount(void) {
  vq::DrivenView driven = vq::ReadDriven();
  int64_t ms = driven.tick ? driven.tickMs : MonotonicMs();
  return static_cast<DWORD>(static_cast<uint64_t>(ms));  // wraps every 2^32 ms
}

void VQDriveLocalTime(const SYSTEMTIME* local) {
  if (local == nullptr || !vq::IsValidSystemTime(*local, 1601, 30827)) return;
  vq::DriveLocal(vq::SystemTimeToMs(*local));
}

void VQDriveTickCount(DWORD tick) { vq::DriveTick(tick); }

void VQAdvanceClock(DWORD ms) { vq::AdvanceDriven(ms); }

void VQReleaseClock(void) { vq::ReleaseDriven(); }
