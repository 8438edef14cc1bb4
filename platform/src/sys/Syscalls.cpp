// The system-call table and its fault plan.
//
// A plan entry says: fail the n-th call of a kind (counted from when the entry was set, 1 for
// the next one) with errno e, once or, with "+", that call and every later one. The plan of a
// new process comes from VQ_FAULTS, e.g. "write@3=ENOSPC,open@1+=EACCES" (errno by name or
// number), read at the first call that goes through the table; VQFailSyscall sets the plan of
// this process and rewrites the variable for the children started afterwards.
#include "sys/Syscalls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vq/testing.h"

namespace vq::sys {

namespace {

constexpr int kCalls = static_cast<int>(Call::kCount);
const char* const kNames[] = {"open",  "read",  "write", "rename",    "unlink", "mkdir",
                              "rmdir", "stat",  "spawn", "clock",     "openwrite", "seek",
                              "close", "sync",  "truncate", "lookup", "poll", "socket"};
static_assert(sizeof kNames / sizeof kNames[0] == kCalls, "one name per kind");

struct Entry {
  std::atomic<long> nth{0};  // 0: no fault planned
  std::atomic<int> error{0};
  std::atomic<bool> sticky{false};
  std::atomic<long> count{0};
};

Entry g_plan[kCalls];
std::atomic<bool> g_anyPlanned{false};
std::once_flag g_fromEnvironment;
// Serialises the planning calls (and the environment they rewrite); the counting path takes
// no lock.
std::mutex g_planLock;

struct ErrnoName {
  const char* name;
  int value;
};
const ErrnoName kErrnos[] = {
    {"EACCES", EACCES},   {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"ENOSPC", ENOSPC},
    {"EIO", EIO},         {"EROFS", EROFS},   {"EEXIST", EEXIST},   {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},   {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY},     {"EINTR", EINTR},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"EAGAIN", EAGAIN},   {"EDQUOT", EDQUOT},
    {"ENOTEMPTY", ENOTEMPTY}, {"EXDEV", EXDEV}, {"EFBIG", EFBIG},   {"EBADF", EBADF},
    {"EINVAL", EINVAL},   {"ENAMETOOLONG", ENAMETOOLONG}, {"ETXTBSY", ETXTBSY},
    {"ELOOP", ELOOP},     {"ENOSYS", ENOSYS}};

// errno by name or by decimal number; 0 when it is neither.
int ParseErrno(const char* text, size_t n) {
  for (const ErrnoName& e : kErrnos) {
    if (strlen(e.name) == n && strncmp(e.name, text, n) == 0) return e.value;
  }
  if (n == 0 || n > 5) return 0;
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int CallIndex(const char* text, size_t n) {
  for (int i = 0; i < kCalls; ++i) {
    if (strlen(kNames[i]) == n && strncmp(kNames[i], text, n) == 0) return i;
  }
  return -1;
}

void Plan(int index, long nth, bool sticky, int error) {
  Entry& e = g_plan[index];
  e.nth.store(0);  // no fault while the entry changes
  e.count.store(0);
  e.error.store(error);
  e.sticky.store(sticky);
  e.nth.store(nth);
  if (nth > 0) g_anyPlanned.store(true);
}

// "call@n[+]=err" items separated by commas. An item that does not parse is named on standard
// error and ignored, so that a mistyped plan does not pass for a plan that never fired.
void ParsePlan(const char* text) {
  while (text != nullptr && *text != '\0') {
    const char* end = strchr(text, ',');
    size_t len = end != nullptr ? static_cast<size_t>(end - text) : strlen(text);
    const char* at = static_cast<const char*>(memchr(text, '@', len));
    const char* eq = static_cast<const char*>(memchr(text, '=', len));
    bool planned = false;
    if (at != nullptr && eq != nullptr && at < eq) {
      int index = CallIndex(text, static_cast<size_t>(at - text));
      long nth = 0;
      const char* p = at + 1;
      while (p < eq && *p >= '0' && *p <= '9' && nth < 1000000000L) nth = nth * 10 + (*p++ - '0');
      bool sticky = p < eq && *p == '+';
      if (sticky) ++p;
      int error = ParseErrno(eq + 1, len - static_cast<size_t>(eq + 1 - text));
      if (index >= 0 && p == eq && nth > 0 && error > 0) {
        Plan(index, nth, sticky, error);
        planned = true;
      }
    }
    if (!planned && len > 0) {
      fprintf(stderr, "VQ_FAULTS: ignored \"%.*s\"\n", static_cast<int>(len), text);
    }
    text = end != nullptr ? end + 1 : nullptr;
  }
}

void LoadEnvironment() {
  std::call_once(g_fromEnvironment, [] { ParsePlan(getenv("VQ_FAULTS")); });
}

// REQUIRES: g_planLock held. VQ_FAULTS rebuilt from the table for the children.
void ExportPlan() {
  char text[1024];
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < kCalls; ++i) {
    long n = g_plan[i].nth.load();
    if (n <= 0) continue;
    int w = snprintf(text + used, sizeof text - used, "%s%s@%ld%s=%d", used > 0 ? "," : "", kNames[i], n,
                     g_plan[i].sticky.load() ? "+" : "", g_plan[i].error.load());
    if (w < 0 || static_cast<size_t>(w) >= sizeof text - used) break;
    used += static_cast<size_t>(w);
  }
  if (used > 0) setenv("VQ_FAULTS", text, 1);
  else unsetenv("VQ_FAULTS");
}

bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

const char* CallName(Call call) { return kNames[static_cast<int>(call)]; }

bool FaultDue(Call call) {
  LoadEnvironment();
  if (!g_anyPlanned.load(std::memory_order_relaxed)) return false;
  Entry& e = g_plan[static_cast<int>(call)];
  long nth = e.nth.load();
  if (nth <= 0) return false;
  long count = e.count.fetch_add(1) + 1;
  if (count == nth || (count > nth && e.sticky.load())) {
    errno = e.error.load();
    return true;
  }
  return false;
}

int Open(const char* path, int flags, mode_t mode) {
  // Both counters move for a writing open, whichever of them fails it.
  bool fail = FaultDue(Call::kOpen);
  int err = errno;
  if (Writes(flags) && FaultDue(Call::kOpenWrite)) {
    fail = true;
    err = errno;
  }
  if (fail) {
    errno = err;
    return -1;
  }
  return ::open(path, flags, mode);
}
ssize_t Read(int fd, void* buffer, size_t size) {
  if (FaultDue(Call::kRead)) return -1;
  return ::read(fd, buffer, size);
}
ssize_t Write(int fd, const void* buffer, size_t size) {
  if (FaultDue(Call::kWrite)) return -1;
  return ::write(fd, buffer, size);
}
off_t Lseek(int fd, off_t offset, int whence) {
  if (FaultDue(Call::kSeek)) return -1;
  return ::lseek(fd, offset, whence);
}
int Close(int fd) {
  if (FaultDue(Call::kClose)) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}
int Fsync(int fd) {
  if (FaultDue(Call::kSync)) return -1;
  return ::fsync(fd);
}
int Ftruncate(int fd, off_t length) {
  if (FaultDue(Call::kTruncate)) return -1;
  return ::ftruncate(fd, length);
}
int Fstat(int fd, struct stat* st) {
  if (FaultDue(Call::kStat)) return -1;
  return ::fstat(fd, st);
}
int Stat(const char* path, struct stat* st) {
  if (FaultDue(Call::kStat)) return -1;
  return ::stat(path, st);
}
int Lstat(const char* path, struct stat* st) {
  if (FaultDue(Call::kStat)) return -1;
  return ::lstat(path, st);
}
int Rename(const char* from, const char* to) {
  if (FaultDue(Call::kRename)) return -1;
  return ::rename(from, to);
}
int RenameNoReplace(const char* from, const char* to) {
  if (FaultDue(Call::kRename)) return -1;
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Unlink(const char* path) {
  if (FaultDue(Call::kUnlink)) return -1;
  return ::unlink(path);
}
int Mkdir(const char* path, mode_t mode) {
  if (FaultDue(Call::kMkdir)) return -1;
  return ::mkdir(path, mode);
}
int Rmdir(const char* path) {
  if (FaultDue(Call::kRmdir)) return -1;
  return ::rmdir(path);
}

namespace {
DIR* DirectoryOf(int fd) {
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return dir;
}
}  // namespace

DIR* OpenDirectory(const char* path) {
  if (FaultDue(Call::kOpen)) return nullptr;
  return DirectoryOf(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
DIR* LookupDirectory(const char* path) {
  if (FaultDue(Call::kLookup)) return nullptr;
  return DirectoryOf(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
int LookupLstat(const char* path, struct stat* st) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::lstat(path, st);
}
int LookupStat(const char* path, struct stat* st) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::stat(path, st);
}
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  bool fail = FaultDue(Call::kOpen);
  int err = errno;
  if (Writes(flags) && FaultDue(Call::kOpenWrite)) {
    fail = true;
    err = errno;
  }
  if (fail) {
    errno = err;
    return -1;
  }
  return ::openat(dir, name, flags, mode);
}
int FstatAt(int dir, const char* name, struct stat* st, int flags) {
  if (FaultDue(Call::kStat)) return -1;
  return ::fstatat(dir, name, st, flags);
}
int UnlinkAt(int dir, const char* name) {
  if (FaultDue(Call::kUnlink)) return -1;
  return ::unlinkat(dir, name, 0);
}
int RmdirAt(int dir, const char* name) {
  if (FaultDue(Call::kRmdir)) return -1;
  return ::unlinkat(dir, name, AT_REMOVEDIR);
}
int MkdirAt(int dir, const char* name, mode_t mode) {
  if (FaultDue(Call::kMkdir)) return -1;
  return ::mkdirat(dir, name, mode);
}
int RenameAt(int fromDir, const char* from, int toDir, const char* to) {
  if (FaultDue(Call::kRename)) return -1;
  return ::renameat(fromDir, from, toDir, to);
}
int RenameAtNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  if (FaultDue(Call::kRename)) return -1;
  return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}
DIR* OpenDirectoryAt(int dir, const char* name, int extraFlags) {
  if (FaultDue(Call::kOpen)) return nullptr;
  return DirectoryOf(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
}
int LookupOpenAt(int dir, const char* name, int flags) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::openat(dir, name, flags);
}
int LookupFstat(int fd, struct stat* st) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::fstat(fd, st);
}
int LookupFstatAt(int dir, const char* name, struct stat* st, int flags) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::fstatat(dir, name, st, flags);
}
ssize_t LookupReadLinkAt(int fd, const char* name, char* buffer, size_t size) {
  if (FaultDue(Call::kLookup)) return -1;
  return ::readlinkat(fd, name, buffer, size);
}
DIR* LookupDirectoryAt(int dir) {
  if (FaultDue(Call::kLookup)) return nullptr;
  return DirectoryOf(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
int ClockGetTime(clockid_t clock, struct timespec* ts) {
  if (FaultDue(Call::kClock)) return -1;
  return ::clock_gettime(clock, ts);
}
int Poll(struct pollfd* fds, unsigned long count, int timeoutMs) {
  if (FaultDue(Call::kPoll)) return -1;
  return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
int Pipe(int fds[2], int flags) {
  if (FaultDue(Call::kOpen)) return -1;
  return ::pipe2(fds, flags);
}
int Socket(int domain, int type, int protocol) {
  if (FaultDue(Call::kSocket)) return -1;
  return ::socket(domain, type, protocol);
}
int Bind(int fd, const struct sockaddr* address, unsigned addressSize) {
  if (FaultDue(Call::kSocket)) return -1;
  return ::bind(fd, address, static_cast<socklen_t>(addressSize));
}
int Listen(int fd, int backlog) {
  if (FaultDue(Call::kSocket)) return -1;
  return ::listen(fd, backlog);
}
int Accept(int fd, int flags) {
  if (FaultDue(Call::kSocket)) return -1;
  return ::accept4(fd, nullptr, nullptr, flags);
}
int Connect(int fd, const struct sockaddr* address, unsigned addressSize) {
  if (FaultDue(Call::kSocket)) return -1;
  return ::connect(fd, address, static_cast<socklen_t>(addressSize));
}

}  // namespace vq::sys

BOOL VQFailSyscall(const char* call, LONG nth, BOOL everyLater, int error) {
  vq::sys::LoadEnvironment();
  if (call == nullptr || nth < 0 || (nth > 0 && error <= 0)) return FALSE;
  int index = vq::sys::CallIndex(call, strlen(call));
  if (index < 0) return FALSE;
  std::lock_guard<std::mutex> guard(vq::sys::g_planLock);
  vq::sys::Plan(index, nth, nth > 0 && everyLater != 0, nth > 0 ? error : 0);
  vq::sys::ExportPlan();
  return TRUE;
}

void VQClearSyscallFaults(void) {
  vq::sys::LoadEnvironment();
  std::lock_guard<std::mutex> guard(vq::sys::g_planLock);
  for (int i = 0; i < vq::sys::kCalls; ++i) vq::sys::Plan(i, 0, false, 0);
  vq::sys::g_anyPlanned.store(false);
  unsetenv("VQ_FAULTS");
}
