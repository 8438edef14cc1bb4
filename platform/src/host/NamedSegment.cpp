// The shared kernel state file: mapping, initialisation, the robust lock and the futex.
#include "host/NamedSegment.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "channel/LocalChannel.h"
#include "sys/StateFolder.h"
#include "sys/Syscalls.h"
#include "vq/devpath.h"

namespace vq {

namespace {

constexpr int64_t kRecheckMs = 200;

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat) and
// its state letter (field 3); false when the process does not exist.
bool ReadStat(int32_t pid, uint64_t& start, char& state) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  sys::CountAs bookkeeping(sys::Call::kState);
  int fd = sys::Open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n = sys::Read(fd, text, sizeof text - 1);
  sys::Close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The command name (field 2) is in parentheses and may hold anything: count from its end.
  const char* p = strrchr(text, ')');
  if (p == nullptr || p[1] != ' ') return false;
  state = p[2];
  int field = 2;
  while (*p != '\0' && field < 22) {
    if (*p == ' ') ++field;
    ++p;
  }
  uint64_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
  start = value;
  return true;
}

int64_t RealMs() {
  timespec ts{};
  sys::CountAs bookkeeping(sys::Call::kState);
  sys::ClockGetTime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

size_t MappingSize(int capacity) {
  return sizeof(SegmentLayout) + static_cast<size_t>(capacity) * sizeof(SharedObject);
}

// The mapping is all zero bytes already (a new file, or anonymous memory), or a file of
// another layout cleared here.
void InitLayout(SegmentLayout* layout, int capacity, bool clear) {
  if (clear) memset(static_cast<void*>(layout), 0, MappingSize(capacity));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&layout->lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  layout->version = kSegmentVersion;
  layout->size = static_cast<uint32_t>(MappingSize(capacity));
  layout->capacity = static_cast<uint32_t>(capacity);
  __atomic_store_n(&layout->magic, kSegmentMagic, __ATOMIC_RELEASE);
}

bool LayoutValid(const SegmentLayout* layout) {
  return __atomic_load_n(&layout->magic, __ATOMIC_ACQUIRE) == kSegmentMagic &&
         layout->version == kSegmentVersion && layout->size == MappingSize(kMaxSharedObjects) &&
         layout->capacity == static_cast<uint32_t>(kMaxSharedObjects);
}

SegmentLayout* MapAnonymous() {
  sys::CountAs bookkeeping(sys::Call::kState);
  void* memory = sys::Map(nullptr, MappingSize(kMaxLocalObjects), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* layout = static_cast<SegmentLayout*>(memory);
  InitLayout(layout, kMaxLocalObjects, false);
  return layout;
}

std::string FilePath(const std::string& root) { return vq::StateFolder(root) + "/kernel.shm"; }

// Maps the root's file; with create, makes the folder and the file as needed (never the root
// itself). The file lock serialises the first initialisation (and the repair of a file of
// another layout). fileId receives the file's identity.
SegmentLayout* MapFile(const std::string& root, bool create, FileId& fileId) {
  sys::CountAs bookkeeping(sys::Call::kState);
  if (create) {
    struct stat st;
    if (sys::Stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    if (!channel::MakeStateFolder(channel::PlatformCalls(), root)) return nullptr;
  }
  int fd = sys::Open(FilePath(root).c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return nullptr;
  SegmentLayout* layout = nullptr;
  if (sys::Flock(fd, LOCK_EX) == 0) {
    struct stat st;
    const size_t size = MappingSize(kMaxSharedObjects);
    if (sys::Fstat(fd, &st) == 0) {
      fileId = FileId{st.st_dev, st.st_ino};
      bool fresh = static_cast<size_t>(st.st_size) != size;
      if (!fresh || sys::Ftruncate(fd, static_cast<off_t>(size)) == 0) {
        void* memory = sys::Map(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
          layout = static_cast<SegmentLayout*>(memory);
          if (fresh || !LayoutValid(layout)) InitLayout(layout, kMaxSharedObjects, true);
        }
      }
    }
    sys::Flock(fd, LOCK_UN);
  }
  sys::Close(fd);
  return layout;
}

struct Registry {
  Mutex lock;
  // Never unmapped: handles and waits may still use them.
  std::vector<CSegment*> segments VQ_GUARDED_BY(lock);
  CSegment* local VQ_GUARDED_BY(lock) = nullptr;
  // The last root asked for, its segment (null: no file) and when that was last verified.
  std::string lastRoot VQ_GUARDED_BY(lock);
  CSegment* lastSegment VQ_GUARDED_BY(lock) = nullptr;
  int64_t lastVerifiedAt VQ_GUARDED_BY(lock) = INT64_MIN / 2;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

CSegment* LocalLocked(Registry& registry) VQ_REQUIRES(registry.lock) {
  if (registry.local == nullptr) {
    SegmentLayout* layout = MapAnonymous();
    if (layout == nullptr) abort();  // no memory for a few pages: nothing can go on
    registry.local = new CSegment(layout, false, std::string(), FileId{});
    registry.segments.push_back(registry.local);
  }
  return registry.local;
}

// The segment of the root's file as it is now: a mapping of the
// same file when there is one (a folder removed and made again has a new file), else a new
// mapping; null when there is no file (and create is false) or it cannot be mapped.
CSegment* ResolveLocked(Registry& registry, const std::string& root, bool create) VQ_REQUIRES(registry.lock) {
  sys::CountAs bookkeeping(sys::Call::kState);
  struct stat st;
  if (sys::Stat(FilePath(root).c_str(), &st) == 0) {
    for (CSegment* segment : registry.segments) {
      if (segment->Shared() && segment->Id().dev == st.st_dev && segment->Id().ino == st.st_ino) return segment;
    }
  } else if (!create) {
    return nullptr;
  }
  FileId id{};
  SegmentLayout* layout = MapFile(root, create, id);
  if (layout == nullptr) return nullptr;
  for (CSegment* segment : registry.segments) {  // made by another thread meanwhile
    if (segment->Shared() && segment->Id().dev == id.dev && segment->Id().ino == id.ino) {
      sys::Unmap(layout, MappingSize(kMaxSharedObjects));
      return segment;
    }
  }
  auto* segment = new CSegment(layout, true, root, id);
  registry.segments.push_back(segment);
  return segment;
}

}  // namespace

const ProcessIdentity& SelfIdentity() {
  static const ProcessIdentity self = [] {
    ProcessIdentity me{static_cast<int32_t>(getpid()), 0};
    char state = '?';
    ReadStat(me.pid, me.start, state);
    return me;
  }();
  return self;
}

bool ProcessAlive(const ProcessIdentity& who) {
  if (who.pid <= 0) return false;
  {
    sys::CountAs bookkeeping(sys::Call::kState);
    if (sys::Kill(who.pid, 0) != 0 && errno == ESRCH) return false;
  }
  uint64_t start = 0;
  char state = '?';
  if (!ReadStat(who.pid, start, state)) return false;
  if (who.start != 0 && start != who.start) return false;  // the pid was reused
  return state != 'Z' && state != 'X';  // a zombie has ended, though its pid is still there
}

bool ThreadAlive(int32_t pid, int32_t tid) {
  sys::CountAs bookkeeping(sys::Call::kState);
  if (sys::ThreadKill(pid, tid, 0) == 0) return true;
  return errno != ESRCH;
}

void CSegment::Lock() {
  int result = pthread_mutex_lock(&layout_->lock);
  if (result == EOWNERDEAD) {
    // The holder died inside a short update; the state stays usable as it is.
    pthread_mutex_consistent(&layout_->lock);
  }
}

void CSegment::Unlock() { pthread_mutex_unlock(&layout_->lock); }

void CSegment::NotifyChange() {
  layout_->changes.fetch_add(1, std::memory_order_acq_rel);
  sys::CountAs bookkeeping(sys::Call::kState);
  sys::FutexWake(reinterpret_cast<uint32_t*>(&layout_->changes));
}

void CSegment::WaitChange(uint32_t seen, int64_t ms) {
  if (ms == 0) return;
  timespec timeout{};
  timespec* limit = nullptr;
  if (ms > 0) {
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    limit = &timeout;
  }
  // Returns at once when the counter moved since it was read; EINTR and spurious wake-ups
  // just make the caller look again.
  sys::CountAs bookkeeping(sys::Call::kState);
  sys::FutexWait(reinterpret_cast<uint32_t*>(&layout_->changes), seen, limit);
}

CSegment* SegmentForCurrentRoot() {
  std::string root = VQDeviceRoot();
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  CSegment* segment = ResolveLocked(registry, root, true);
  registry.lastRoot = root;
  registry.lastSegment = segment;
  registry.lastVerifiedAt = RealMs();
  return segment != nullptr ? segment : LocalLocked(registry);
}

CSegment* ExistingSegmentForCurrentRoot() {
  std::string root = VQDeviceRoot();
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  int64_t now = RealMs();
  if (registry.lastRoot == root && now - registry.lastVerifiedAt < kRecheckMs) return registry.lastSegment;
  CSegment* segment = ResolveLocked(registry, root, false);
  registry.lastRoot = root;
  registry.lastSegment = segment;
  registry.lastVerifiedAt = now;
  return segment;
}

CSegment* LocalSegment() {
  Registry& registry = TheRegistry();
  MutexLock guard(registry.lock);
  return LocalLocked(registry);
}

void ForEachSegment(void (*f)(CSegment*)) {
  std::vector<CSegment*> copy;
  {
    Registry& registry = TheRegistry();
    MutexLock guard(registry.lock);
    copy = registry.segments;
  }
  for (CSegment* segment : copy) f(segment);
}

}  // namespace vq
