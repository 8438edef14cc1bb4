// The system-call table and its fault plan.
//
// A plan item says: from when it was set, count the calls of a kind (only those on one file,
// or on the files under a path prefix, when it names one); make the n-th (1 for the next one)
// fail with errno e, or come back short, moving at most N bytes, once or, with "+", that call
// and every later one. The plan of a new process comes from VQ_FAULTS, e.g.
// "write@3=ENOSPC,open@1+=EACCES,write:/data/log.txt@1=EIO,read:/data/*@2+=short:4" (errno by
// name or number), read at the first call that goes through the table; VQFailSyscall and
// VQPlanSyscalls set the plan of this process and rewrite the variable for the children
// started afterwards. The text form is in vq/testing.h.
//
// The counting path takes no lock while nothing is planned. With a plan, a call works out
// its file's path (the name it was given, made absolute with its folder's real path, or what
// /proc/self/fd says of a descriptor) only when an item of its kind names a path, then counts
// under the plan's lock.
//
// Built with VQ_FAULT_SEAM=0 (the installed library) nothing is ever planned: every wrapper
// is the plain call and VQ_FAULTS is not read.
#include "sys/Syscalls.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vq/locks.h"
#include "vq/testing.h"

#ifndef VQ_FAULT_SEAM
#define VQ_FAULT_SEAM 1
#endif

extern char** environ;

namespace vq::sys {

namespace {

constexpr int kCalls = static_cast<int>(Call::kCount);
const char* const kNames[] = {"open",  "read",  "write", "rename",    "unlink", "mkdir",
                              "rmdir", "stat",  "spawn", "clock",     "openwrite", "seek",
                              "close", "sync",  "truncate", "lookup", "poll", "socket",
                              "state", "process", "map", "lock",  "wait",  "readdir", "watch"};
static_assert(sizeof kNames / sizeof kNames[0] == kCalls, "one name per kind");
static_assert(kCalls <= 32, "a kind is a bit of a mask");

#if VQ_FAULT_SEAM
constexpr int kMaxItems = 16;
constexpr size_t kMaxPlanPath = 512;
constexpr size_t kMaxCallPath = PATH_MAX + 256;

// One item of the plan. kind < 0: a free slot.
struct Item {
  int kind = -1;
  char path[kMaxPlanPath] = {};  // empty: every call of the kind
  bool prefix = false;           // path is a prefix ("...*" in the text form)
  long nth = 0;
  bool sticky = false;
  int error = 0;         // > 0: the call fails with this errno
  long shortBytes = -1;  // >= 0: the call moves at most this many bytes
  long count = 0;
};

// Serialises the plan: the planning calls (and the environment they rewrite) and the counting
// of a call while something is planned.
Mutex g_planLock;
Item g_items[kMaxItems] VQ_GUARDED_BY(g_planLock);
// The kinds that have an item, and those that have an item naming a path (bit = kind).
std::atomic<uint32_t> g_kindsPlanned{0};
std::atomic<uint32_t> g_kindsAimed{0};
std::once_flag g_fromEnvironment;
#endif

thread_local int t_countAs = -1;

#if VQ_FAULT_SEAM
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

// The kinds whose calls move bytes, where a plan may shorten them.
bool Transfers(int kind) {
  return kind == static_cast<int>(Call::kRead) || kind == static_cast<int>(Call::kWrite) ||
         kind == static_cast<int>(Call::kState);
}

bool Copy(char* out, size_t size, const char* text, size_t n) {
  if (n >= size) return false;
  memcpy(out, text, n);
  out[n] = '\0';
  return true;
}


// path made absolute, its folder part with the folder's real path (so that symbolic links and
// "." or ".." name a file as /proc/self/fd does); as given when the folder does not resolve.
bool Absolute(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  char folder[PATH_MAX];
  char real[PATH_MAX];
  const char* name = path;
  if (slash == nullptr) {
    if (getcwd(real, sizeof real) == nullptr) return false;
  } else {
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (!Copy(folder, sizeof folder, path, n)) return false;
    if (realpath(folder, real) == nullptr) {
      size_t len = strlen(path);
      return Copy(out, size, path, len);
    }
    name = slash + 1;
  }
  int w = snprintf(out, size, "%s%s%s", real, strcmp(real, "/") == 0 ? "" : "/", name);
  return w >= 0 && static_cast<size_t>(w) < size;
}

// What /proc/self/fd says descriptor fd names.
bool DescriptorPath(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}
#endif

}  // namespace

// The file a call is about, as far as a plan aimed at a path is concerned.
struct Target {
  const char* path = nullptr;   // a path, or a name in dir
  int dir = AT_FDCWD;
  int fd = -1;                  // a descriptor (when path is null)
  const char* second = nullptr; // a rename's other path, in secondDir
  int secondDir = AT_FDCWD;
};

namespace {

#if VQ_FAULT_SEAM
bool TargetPath(const char* path, int dir, int fd, char* out, size_t size) {
  if (path == nullptr) return fd >= 0 && DescriptorPath(fd, out, size);
  if (path[0] == '/' || dir == AT_FDCWD) return Absolute(path, out, size);
  char folder[PATH_MAX];
  if (!DescriptorPath(dir, folder, sizeof folder)) return false;
  int w = snprintf(out, size, "%s/%s", folder, path);
  return w >= 0 && static_cast<size_t>(w) < size;
}

bool Matches(const Item& item, const char* path) {
  if (path == nullptr) return false;
  if (item.prefix) return strncmp(path, item.path, strlen(item.path)) == 0;
  return strcmp(path, item.path) == 0;
}
#endif

struct Outcome {
  bool fail = false;
  int error = 0;
  long shortBytes = -1;
};

#if VQ_FAULT_SEAM
void LoadEnvironment();

// Counts the call under kind (or the scope's kind) in every item it falls under; the first
// item that is due says what happens. transfer: the call moves bytes and may come back short.
Outcome Due(Call call, const Target* target, bool transfer) {
  Outcome outcome;
  LoadEnvironment();
  int kind = t_countAs >= 0 ? t_countAs : static_cast<int>(call);
  uint32_t bit = 1u << kind;
  if ((g_kindsPlanned.load(std::memory_order_relaxed) & bit) == 0) return outcome;
  char first[kMaxCallPath];
  char second[kMaxCallPath];
  bool haveFirst = false;
  bool haveSecond = false;
  if (target != nullptr && (g_kindsAimed.load() & bit) != 0) {
    int err = errno;
    haveFirst = TargetPath(target->path, target->dir, target->fd, first, sizeof first);
    haveSecond = target->second != nullptr && TargetPath(target->second, target->secondDir, -1, second, sizeof second);
    errno = err;
  }
  MutexLock guard(g_planLock);
  bool decided = false;
  for (Item& item : g_items) {
    if (item.kind != kind || item.nth <= 0) continue;
    if (item.shortBytes >= 0 && !transfer) continue;
    if (item.path[0] != '\0' && !(haveFirst && Matches(item, first)) && !(haveSecond && Matches(item, second))) {
      continue;
    }
    long count = ++item.count;
    if (decided || !(count == item.nth || (count > item.nth && item.sticky))) continue;
    decided = true;
    if (item.error > 0) {
      outcome.fail = true;
      outcome.error = item.error;
    } else {
      outcome.shortBytes = item.shortBytes;
    }
  }
  return outcome;
}
#else
Outcome Due(Call, const Target*, bool) { return Outcome{}; }
#endif

// True with errno set when the call fails.
bool Fails(Call call, const Target* target = nullptr) {
  Outcome o = Due(call, target, false);
  if (o.fail) errno = o.error;
  return o.fail;
}

#if VQ_FAULT_SEAM
// Recounts which kinds have items.
void Republish() VQ_REQUIRES(g_planLock) {
  uint32_t planned = 0;
  uint32_t aimed = 0;
  for (const Item& item : g_items) {
    if (item.kind < 0 || item.nth <= 0) continue;
    planned |= 1u << item.kind;
    if (item.path[0] != '\0') aimed |= 1u << item.kind;
  }
  g_kindsAimed.store(aimed);
  g_kindsPlanned.store(planned);
}

// Puts item into the plan in place of one of the same kind, path and effect (a fault or a
// shortening); nth 0 only removes that one. False when the plan is full.
bool Place(const Item& item) VQ_REQUIRES(g_planLock) {
  Item* slot = nullptr;
  for (Item& existing : g_items) {
    if (existing.kind == item.kind && existing.prefix == item.prefix && strcmp(existing.path, item.path) == 0 &&
        (existing.error > 0) == (item.error > 0)) {
      slot = &existing;
      break;
    }
  }
  if (item.nth <= 0) {
    if (slot != nullptr) *slot = Item{};
    return true;
  }
  for (Item& free : g_items) {
    if (slot == nullptr && free.kind < 0) slot = &free;
  }
  if (slot == nullptr) return false;
  *slot = item;
  slot->count = 0;
  return true;
}

void ClearKind(int kind) VQ_REQUIRES(g_planLock) {
  for (Item& item : g_items) {
    if (item.kind == kind) item = Item{};
  }
}

// One item's text, "kind[:path[*]]@n[+]=effect", into item. The path part runs to the last
// '@' before the last '=', so a path may hold '@', ':' and '=' (never ','). A path is made
// absolute as the calls' paths are; "*" at its end makes it a prefix.
bool ParseItem(const char* text, size_t len, Item& item) {
  const char* eq = nullptr;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '=') eq = text + i;
  }
  if (eq == nullptr) return false;
  const char* at = nullptr;
  for (const char* p = text; p < eq; ++p) {
    if (*p == '@') at = p;
  }
  if (at == nullptr) return false;
  const char* colon = static_cast<const char*>(memchr(text, ':', static_cast<size_t>(at - text)));
  const char* kindEnd = colon != nullptr ? colon : at;
  item = Item{};
  item.kind = CallIndex(text, static_cast<size_t>(kindEnd - text));
  if (item.kind < 0) return false;
  if (colon != nullptr) {
    char given[kMaxPlanPath];
    size_t n = static_cast<size_t>(at - colon - 1);
    if (n == 0 || !Copy(given, sizeof given, colon + 1, n)) return false;
    if (given[n - 1] == '*') {
      item.prefix = true;
      given[n - 1] = '\0';
    }
    if (given[0] == '\0' || !Absolute(given, item.path, sizeof item.path)) return false;
    // A prefix that ended in a slash keeps it, so that it names what lies under the folder.
    size_t made = strlen(item.path);
    if (item.prefix && given[strlen(given) - 1] == '/' && made + 1 < sizeof item.path && item.path[made - 1] != '/') {
      item.path[made] = '/';
      item.path[made + 1] = '\0';
    }
  }
  const char* p = at + 1;
  while (p < eq && *p >= '0' && *p <= '9' && item.nth < 1000000000L) item.nth = item.nth * 10 + (*p++ - '0');
  if (p < eq && *p == '+') {
    item.sticky = true;
    ++p;
  }
  if (p != eq || item.nth <= 0) return false;
  const char* effect = eq + 1;
  size_t effectLen = len - static_cast<size_t>(effect - text);
  constexpr char kShort[] = "short:";
  constexpr size_t kShortLen = sizeof kShort - 1;
  if (effectLen > kShortLen && strncmp(effect, kShort, kShortLen) == 0) {
    if (!Transfers(item.kind)) return false;
    long bytes = 0;
    for (size_t i = kShortLen; i < effectLen; ++i) {
      if (effect[i] < '0' || effect[i] > '9' || bytes > 100000000L) return false;
      bytes = bytes * 10 + (effect[i] - '0');
    }
    // A write that moves nothing would leave a writer spinning; a read of nothing is an end.
    if (bytes == 0 && item.kind != static_cast<int>(Call::kRead)) return false;
    item.shortBytes = bytes;
    return true;
  }
  item.error = ParseErrno(effect, effectLen);
  return item.error > 0;
}

// Items separated by commas. With report, an item that does not parse is named on standard
// error and ignored, so that a mistyped plan does not pass for a plan that never fired; false
// when any item did not parse or did not fit.
bool ParsePlan(const char* text, bool report) VQ_REQUIRES(g_planLock) {
  bool all = true;
  while (text != nullptr && *text != '\0') {
    const char* end = strchr(text, ',');
    size_t len = end != nullptr ? static_cast<size_t>(end - text) : strlen(text);
    Item item;
    bool planned = len > 0 && ParseItem(text, len, item) && Place(item);
    if (!planned && len > 0) {
      all = false;
      if (report) fprintf(stderr, "VQ_FAULTS: ignored \"%.*s\"\n", static_cast<int>(len), text);
    }
    text = end != nullptr ? end + 1 : nullptr;
  }
  Republish();
  return all;
}

void LoadEnvironment() {
  std::call_once(g_fromEnvironment, [] {
    const char* plan = getenv("VQ_FAULTS");
    if (plan == nullptr) return;
    MutexLock guard(g_planLock);
    ParsePlan(plan, true);
  });
}

// VQ_FAULTS rebuilt from the plan for the children.
void ExportPlan() VQ_REQUIRES(g_planLock) {
  char text[kMaxItems * (kMaxPlanPath + 48)];
  size_t used = 0;
  text[0] = '\0';
  for (const Item& item : g_items) {
    if (item.kind < 0 || item.nth <= 0) continue;
    char effect[32];
    if (item.error > 0) snprintf(effect, sizeof effect, "%d", item.error);
    else snprintf(effect, sizeof effect, "short:%ld", item.shortBytes);
    int w = snprintf(text + used, sizeof text - used, "%s%s%s%s%s@%ld%s=%s", used > 0 ? "," : "", kNames[item.kind],
                     item.path[0] != '\0' ? ":" : "", item.path, item.prefix ? "*" : "", item.nth,
                     item.sticky ? "+" : "", effect);
    if (w < 0 || static_cast<size_t>(w) >= sizeof text - used) break;
    used += static_cast<size_t>(w);
  }
  if (used > 0) setenv("VQ_FAULTS", text, 1);
  else unsetenv("VQ_FAULTS");
}
#endif


bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

// An open's counts: kind "open", and "openwrite" as well when it writes (both move, whichever
// of them fails it); one count of the scope's kind inside a CountAs scope.
bool OpenFails(int flags, const Target& target) {
  if (t_countAs >= 0) return Fails(Call::kOpen, &target);
  bool fail = Fails(Call::kOpen, &target);
  int err = errno;
  if (Writes(flags) && Fails(Call::kOpenWrite, &target)) {
    fail = true;
    err = errno;
  }
  errno = err;
  return fail;
}

// The size a read or write of size bytes may move, or -1 with errno when it fails.
long Allowed(Call call, int fd, size_t size) {
  Target target;
  target.fd = fd;
  Outcome o = Due(call, &target, true);
  if (o.fail) {
    errno = o.error;
    return -1;
  }
  if (o.shortBytes >= 0 && static_cast<size_t>(o.shortBytes) < size) return o.shortBytes;
  return static_cast<long>(size > LONG_MAX ? LONG_MAX : size);
}

Target PathTarget(const char* path) {
  Target t;
  t.path = path;
  return t;
}

Target NameTarget(int dir, const char* name) {
  Target t;
  t.path = name;
  t.dir = dir;
  return t;
}

Target FdTarget(int fd) {
  Target t;
  t.fd = fd;
  return t;
}

}  // namespace

CountAs::CountAs(Call kind) : previous_(t_countAs >= 0 ? static_cast<Call>(t_countAs) : Call::kCount) {
  t_countAs = static_cast<int>(kind);
}

CountAs::~CountAs() { t_countAs = previous_ == Call::kCount ? -1 : static_cast<int>(previous_); }

const char* CallName(Call call) { return kNames[static_cast<int>(call)]; }

bool FaultDue(Call call) { return Fails(call); }

int Open(const char* path, int flags, mode_t mode) {
  if (OpenFails(flags, PathTarget(path))) return -1;
  return ::open(path, flags, mode);
}
ssize_t Read(int fd, void* buffer, size_t size) {
  long allowed = Allowed(Call::kRead, fd, size);
  if (allowed < 0) return -1;
  return ::read(fd, buffer, static_cast<size_t>(allowed));
}
ssize_t Write(int fd, const void* buffer, size_t size) {
  long allowed = Allowed(Call::kWrite, fd, size);
  if (allowed < 0) return -1;
  return ::write(fd, buffer, static_cast<size_t>(allowed));
}
off_t Lseek(int fd, off_t offset, int whence) {
  Target t = FdTarget(fd);
  if (Fails(Call::kSeek, &t)) return -1;
  return ::lseek(fd, offset, whence);
}
int Close(int fd) {
  Target t = FdTarget(fd);
  if (Fails(Call::kClose, &t)) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return ::close(fd);
}
int Fsync(int fd) {
  Target t = FdTarget(fd);
  if (Fails(Call::kSync, &t)) return -1;
  return ::fsync(fd);
}
int Ftruncate(int fd, off_t length) {
  Target t = FdTarget(fd);
  if (Fails(Call::kTruncate, &t)) return -1;
  return ::ftruncate(fd, length);
}
int Fstat(int fd, struct stat* st) {
  Target t = FdTarget(fd);
  if (Fails(Call::kStat, &t)) return -1;
  return ::fstat(fd, st);
}
int Stat(const char* path, struct stat* st) {
  Target t = PathTarget(path);
  if (Fails(Call::kStat, &t)) return -1;
  return ::stat(path, st);
}
int Lstat(const char* path, struct stat* st) {
  Target t = PathTarget(path);
  if (Fails(Call::kStat, &t)) return -1;
  return ::lstat(path, st);
}
int Rename(const char* from, const char* to) {
  Target t = PathTarget(from);
  t.second = to;
  if (Fails(Call::kRename, &t)) return -1;
  return ::rename(from, to);
}
int RenameNoReplace(const char* from, const char* to) {
  Target t = PathTarget(from);
  t.second = to;
  if (Fails(Call::kRename, &t)) return -1;
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Unlink(const char* path) {
  Target t = PathTarget(path);
  if (Fails(Call::kUnlink, &t)) return -1;
  return ::unlink(path);
}
int Mkdir(const char* path, mode_t mode) {
  Target t = PathTarget(path);
  if (Fails(Call::kMkdir, &t)) return -1;
  return ::mkdir(path, mode);
}
int Rmdir(const char* path) {
  Target t = PathTarget(path);
  if (Fails(Call::kRmdir, &t)) return -1;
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
  Target t = PathTarget(path);
  if (Fails(Call::kOpen, &t)) return nullptr;
  return DirectoryOf(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
DIR* LookupDirectory(const char* path) {
  Target t = PathTarget(path);
  if (Fails(Call::kLookup, &t)) return nullptr;
  return DirectoryOf(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
int LookupLstat(const char* path, struct stat* st) {
  Target t = PathTarget(path);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::lstat(path, st);
}
int LookupStat(const char* path, struct stat* st) {
  Target t = PathTarget(path);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::stat(path, st);
}
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (OpenFails(flags, NameTarget(dir, name))) return -1;
  return ::openat(dir, name, flags, mode);
}
int FstatAt(int dir, const char* name, struct stat* st, int flags) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kStat, &t)) return -1;
  return ::fstatat(dir, name, st, flags);
}
int UnlinkAt(int dir, const char* name) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kUnlink, &t)) return -1;
  return ::unlinkat(dir, name, 0);
}
int RmdirAt(int dir, const char* name) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kRmdir, &t)) return -1;
  return ::unlinkat(dir, name, AT_REMOVEDIR);
}
int MkdirAt(int dir, const char* name, mode_t mode) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kMkdir, &t)) return -1;
  return ::mkdirat(dir, name, mode);
}
int RenameAt(int fromDir, const char* from, int toDir, const char* to) {
  Target t = NameTarget(fromDir, from);
  t.second = to;
  t.secondDir = toDir;
  if (Fails(Call::kRename, &t)) return -1;
  return ::renameat(fromDir, from, toDir, to);
}
int RenameAtNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  Target t = NameTarget(fromDir, from);
  t.second = to;
  t.secondDir = toDir;
  if (Fails(Call::kRename, &t)) return -1;
  return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}
DIR* OpenDirectoryAt(int dir, const char* name, int extraFlags) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kOpen, &t)) return nullptr;
  return DirectoryOf(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
}
int LookupOpenAt(int dir, const char* name, int flags) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::openat(dir, name, flags);
}
int LookupFstat(int fd, struct stat* st) {
  Target t = FdTarget(fd);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::fstat(fd, st);
}
int LookupFstatAt(int dir, const char* name, struct stat* st, int flags) {
  Target t = NameTarget(dir, name);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::fstatat(dir, name, st, flags);
}
ssize_t LookupReadLinkAt(int fd, const char* name, char* buffer, size_t size) {
  Target t = NameTarget(fd, name);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::readlinkat(fd, name, buffer, size);
}
DIR* LookupDirectoryAt(int dir) {
  Target t = FdTarget(dir);
  if (Fails(Call::kLookup, &t)) return nullptr;
  return DirectoryOf(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
int ClockGetTime(clockid_t clock, struct timespec* ts) {
  if (Fails(Call::kClock)) return -1;
  return ::clock_gettime(clock, ts);
}
int LoopPoll(struct pollfd* fds, unsigned long count, int timeoutMs) {
  if (Fails(Call::kPoll)) return -1;
  return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
int LoopPipe(int fds[2], int flags) {
  if (Fails(Call::kOpen)) return -1;
  return ::pipe2(fds, flags);
}
int Socket(int domain, int type, int protocol) {
  if (Fails(Call::kSocket)) return -1;
  return ::socket(domain, type, protocol);
}
int Bind(int fd, const struct sockaddr* address, unsigned addressSize) {
  if (Fails(Call::kSocket)) return -1;
  return ::bind(fd, address, static_cast<socklen_t>(addressSize));
}
int Listen(int fd, int backlog) {
  if (Fails(Call::kSocket)) return -1;
  return ::listen(fd, backlog);
}
int Accept(int fd, int flags) {
  if (Fails(Call::kSocket)) return -1;
  return ::accept4(fd, nullptr, nullptr, flags);
}
int Connect(int fd, const struct sockaddr* address, unsigned addressSize) {
  if (Fails(Call::kSocket)) return -1;
  return ::connect(fd, address, static_cast<socklen_t>(addressSize));
}
ssize_t SendMessage(int fd, const struct msghdr* message, int flags) {
  if (Fails(Call::kSocket)) return -1;
  return ::sendmsg(fd, message, flags);
}
ssize_t Receive(int fd, void* buffer, size_t size, int flags) {
  if (Fails(Call::kSocket)) return -1;
  return ::recv(fd, buffer, size, flags);
}
int SetSocketOption(int fd, int level, int name, const void* value, unsigned size) {
  if (Fails(Call::kSocket)) return -1;
  return ::setsockopt(fd, level, name, value, static_cast<socklen_t>(size));
}
int GetSocketOption(int fd, int level, int name, void* value, unsigned* size) {
  if (Fails(Call::kSocket)) return -1;
  socklen_t length = static_cast<socklen_t>(*size);
  int rc = ::getsockopt(fd, level, name, value, &length);
  *size = static_cast<unsigned>(length);
  return rc;
}

void* Map(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  Target t = FdTarget(fd);
  if (Fails(Call::kMap, &t)) return MAP_FAILED;
  return ::mmap(address, length, protection, flags, fd, offset);
}
int Unmap(void* address, size_t length) {
  if (Fails(Call::kMap)) return -1;
  return ::munmap(address, length);
}
int Protect(void* address, size_t length, int protection) {
  if (Fails(Call::kMap)) return -1;
  return ::mprotect(address, length, protection);
}
int Flock(int fd, int operation) {
  Target t = FdTarget(fd);
  if (Fails(Call::kLock, &t)) return -1;
  return ::flock(fd, operation);
}
int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  if (Fails(Call::kWait)) return -1;
  return ::poll(fds, count, timeoutMs);
}
int Nanosleep(const struct timespec* wanted, struct timespec* left) {
  if (Fails(Call::kWait)) return -1;
  return ::nanosleep(wanted, left);
}
int FutexWait(uint32_t* word, uint32_t seen, const struct timespec* timeout) {
  if (Fails(Call::kWait)) return -1;
  return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAIT, seen, timeout, nullptr, 0));
}
int FutexWake(uint32_t* word) {
  if (Fails(Call::kWait)) return -1;
  return static_cast<int>(::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0));
}
struct dirent* ReadDirectory(DIR* dir) {
  if (Fails(Call::kReadDir)) return nullptr;
  return ::readdir(dir);
}
int CloseDirectory(DIR* dir) {
  if (Fails(Call::kClose)) {
    int err = errno;
    ::closedir(dir);
    errno = err;
    return -1;
  }
  return ::closedir(dir);
}
int Fstatfs(int fd, struct statfs* st) {
  Target t = FdTarget(fd);
  if (Fails(Call::kStat, &t)) return -1;
  return ::fstatfs(fd, st);
}
int InotifyInit(int flags) {
  if (Fails(Call::kWatch)) return -1;
  return ::inotify_init1(flags);
}
int InotifyAddWatch(int fd, const char* path, uint32_t mask) {
  Target t = PathTarget(path);
  if (Fails(Call::kWatch, &t)) return -1;
  return ::inotify_add_watch(fd, path, mask);
}
int InotifyRmWatch(int fd, int wd) {
  Target t = FdTarget(fd);
  if (Fails(Call::kWatch, &t)) return -1;
  return ::inotify_rm_watch(fd, wd);
}
int PendingBytes(int fd, int* bytes) {
  Target t = FdTarget(fd);
  if (Fails(Call::kWatch, &t)) return -1;
  return ::ioctl(fd, FIONREAD, bytes);
}
int Uname(struct utsname* name) {
  if (Fails(Call::kStat)) return -1;
  return ::uname(name);
}
int LookupAccess(const char* path, int mode) {
  Target t = PathTarget(path);
  if (Fails(Call::kLookup, &t)) return -1;
  return ::access(path, mode);
}
pid_t WaitPid(pid_t pid, int* status, int options) {
  if (Fails(Call::kProcess)) return -1;
  return ::waitpid(pid, status, options);
}
int Kill(pid_t pid, int signal) {
  if (Fails(Call::kProcess)) return -1;
  return ::kill(pid, signal);
}
int ThreadKill(pid_t pid, pid_t tid, int signal) {
  if (Fails(Call::kProcess)) return -1;
  return static_cast<int>(::syscall(SYS_tgkill, pid, tid, signal));
}
int PidfdOpen(pid_t pid) {
  if (Fails(Call::kProcess)) return -1;
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int Pipe(int fds[2], int flags) {
  if (Fails(Call::kProcess)) return -1;
  return ::pipe2(fds, flags);
}

int Spawn(pid_t& pid, const char* path, const posix_spawnattr_t* attributes, char* const* argv) {
  Target t = PathTarget(path);
  if (Fails(Call::kSpawn, &t)) return errno;
  return ::posix_spawn(&pid, path, nullptr, attributes, argv, environ);
}

int SpawnAt(int fd, char* const* argv, pid_t& pid) {
  Target t = FdTarget(fd);
  if (Fails(Call::kSpawn, &t)) return errno;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // Nothing of this process's handlers may run in the child before they are reset.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t child = ::fork();
  if (child == 0) {
    // Only raw system calls from here on: nothing that takes a lock another thread of the
    // parent may have held at the fork (a sanitizer's interceptors included).
    struct {
      void* handler;
      unsigned long flags;
      void* restorer;
      unsigned long long mask;
    } standard = {nullptr, 0, nullptr, 0};  // SIG_DFL, nothing blocked while it runs
    for (int s = 1; s <= 64; ++s) {
      if (s != SIGKILL && s != SIGSTOP) ::syscall(SYS_rt_sigaction, s, &standard, nullptr, sizeof standard.mask);
    }
    unsigned long long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execveat, fd, "", argv, environ, AT_EMPTY_PATH);
    int err = errno;
    ::syscall(SYS_write, report[1], &err, sizeof err);
    ::syscall(SYS_exit_group, 127);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return forkError;
  }
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return err != 0 ? err : ENOEXEC;
  }
  pid = child;
  return 0;
}

}  // namespace vq::sys

#if VQ_FAULT_SEAM
BOOL VQFailSyscall(const char* call, LONG nth, BOOL everyLater, int error) {
  vq::sys::LoadEnvironment();
  if (call == nullptr || nth < 0 || (nth > 0 && error <= 0)) return FALSE;
  int index = vq::sys::CallIndex(call, strlen(call));
  if (index < 0) return FALSE;
  vq::MutexLock guard(vq::sys::g_planLock);
  if (nth == 0) {
    vq::sys::ClearKind(index);
  } else {
    vq::sys::Item item;
    item.kind = index;
    item.nth = nth;
    item.sticky = everyLater != 0;
    item.error = error;
    if (!vq::sys::Place(item)) return FALSE;
  }
  vq::sys::Republish();
  vq::sys::ExportPlan();
  return TRUE;
}

BOOL VQPlanSyscalls(const char* plan) {
  vq::sys::LoadEnvironment();
  if (plan == nullptr) return FALSE;
  vq::MutexLock guard(vq::sys::g_planLock);
  // All or nothing: the items are tried on a copy of the plan first.
  vq::sys::Item saved[vq::sys::kMaxItems];
  for (int i = 0; i < vq::sys::kMaxItems; ++i) saved[i] = vq::sys::g_items[i];
  if (!vq::sys::ParsePlan(plan, false)) {
    for (int i = 0; i < vq::sys::kMaxItems; ++i) vq::sys::g_items[i] = saved[i];
    vq::sys::Republish();
    return FALSE;
  }
  vq::sys::ExportPlan();
  return TRUE;
}

void VQClearSyscallFaults(void) {
  vq::sys::LoadEnvironment();
  vq::MutexLock guard(vq::sys::g_planLock);
  for (vq::sys::Item& item : vq::sys::g_items) item = vq::sys::Item{};
  vq::sys::Republish();
  unsetenv("VQ_FAULTS");
}
#else
// The installed library: no plan can be set.
BOOL VQFailSyscall(const char*, LONG, BOOL, int) { return FALSE; }
BOOL VQPlanSyscalls(const char*) { return FALSE; }
void VQClearSyscallFaults(void) {}
#endif
