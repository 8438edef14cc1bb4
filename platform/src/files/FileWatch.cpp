// File watches with inotify: one instance per watch, a watch on every folder from the start of
// the path down (for the names that lead on) and one on the file itself.
//
// Closing an instance that holds watches waits for the kernel to retire them (a grace period:
// up to about 15 ms here, in which the process does nothing). So a watch that ends removes its
// watches, which the kernel then retires in the background, and leaves its instance, empty,
// for the next watch to take; only past a few such instances is one closed.
#include "vq/filewatch.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <vector>

#include "files/RootPath.h"
#include "sys/Syscalls.h"

struct VQFileWatch {
  // A folder of the path, watched for the name in it that the path goes on with.
  struct Folder {
    int wd;
    std::string next;
  };
  int fd = -1;
  int fileWd = -1;
  std::vector<Folder> folders;
  bool changed = false;
};

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
// The end of a watch (removed by the kernel, its file system unmounted) or of the queue.
constexpr uint32_t kLost = IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

// File systems whose every change passes through this kernel, so that inotify sees it.
bool LocalFileSystem(int fd) {
  struct statfs fs;
  if (vq::sys::Fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x794C7630UL:  // overlayfs
    case 0x4D44UL:      // FAT
    case 0x2011BAB0UL:  // exFAT
    case 0xF2F52010UL:  // F2FS
    case 0x24051905UL:  // UBIFS
    case 0x72B6UL:      // JFFS2
      return true;
    default:
      return false;
  }
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || Fold(a[i]) != Fold(b[i])) return false;
  }
  return i == b.size();
}

// Instances whose watches are all removed, for the next watches to take. Never closed here:
// the process's end closes them, by then with nothing left for the kernel to retire.
constexpr int kSpareInstances = 4;
std::mutex g_spareLock;
int g_spare[kSpareInstances];
int g_spareCount = 0;

// Reads and drops every event waiting on fd; false when it cannot tell that none is left.
bool DropEvents(int fd) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = vq::sys::Read(fd, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// An empty instance left by an earlier watch, its queue emptied, or a new one.
int TakeInstance() {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> hold(g_spareLock);
      if (g_spareCount > 0) fd = g_spare[--g_spareCount];
    }
    if (fd < 0) return vq::sys::InotifyInit(IN_NONBLOCK | IN_CLOEXEC);
    // The end of its last watches (IN_IGNORED) may still wait in it: a new watch must not
    // read that as a change of its own file.
    if (DropEvents(fd)) return fd;
    vq::sys::Close(fd);
  }
}

// Removes every watch the instance holds for this watch and keeps the instance for another,
// or closes it when that fails or enough are kept.
void LeaveInstance(VQFileWatch* watch) {
  bool empty = true;
  auto remove = [&](int wd) {
    // EINVAL: the kernel removed it already (its file went, its file system was unmounted).
    if (wd >= 0 && vq::sys::InotifyRmWatch(watch->fd, wd) != 0 && errno != EINVAL) empty = false;
  };
  for (const VQFileWatch::Folder& folder : watch->folders) remove(folder.wd);
  remove(watch->fileWd);
  if (empty && DropEvents(watch->fd)) {
    std::lock_guard<std::mutex> hold(g_spareLock);
    if (g_spareCount < kSpareInstances) {
      g_spare[g_spareCount++] = watch->fd;
      return;
    }
  }
  vq::sys::Close(watch->fd);
}

void Release(VQFileWatch* watch) {
  if (watch == nullptr) return;
  if (watch->fd >= 0) {
    vq::sys::CountAs scope(vq::sys::Call::kWatch);
    LeaveInstance(watch);
  }
  delete watch;
}

// The host path that reading path opens, when it goes through no link: a native path as it
// stands, a confined one as the resolution spelled it.
bool HostPath(const char* path, std::string& out) {
  vq::CRootPath resolved;
  if (!resolved.Resolve(path, vq::CRootPath::kFollowLast | vq::CRootPath::kText)) return false;
  if (resolved.LinksFollowed() != 0 || resolved.IsRoot()) return false;
  out = resolved.Text();
  return !out.empty();
}

// Sets the watches of path on watch->fd and tells what the path leads to once they are all in
// place; false when any part cannot be watched.
bool WatchPath(VQFileWatch* watch, const std::string& path, struct stat* found) {
  std::vector<std::string> names;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) {
      std::string name = path.substr(at, end - at);
      if (name == "." || name == "..") return false;
      names.push_back(std::move(name));
    }
    at = end + 1;
  }
  if (names.empty()) return false;
  std::string folder = path[0] == '/' ? "/" : ".";
  for (const std::string& name : names) {
    // The folder itself must be a folder and no link (IN_ONLYDIR, IN_DONT_FOLLOW); the kernel
    // resolves the folders before it, which are watched already and no links either.
    int wd = vq::sys::InotifyAddWatch(watch->fd, folder.c_str(), kFolderEvents);
    if (wd < 0) return false;
    watch->folders.push_back(VQFileWatch::Folder{wd, name});
    if (folder.back() != '/') folder += '/';
    folder += name;
  }
  watch->fileWd = vq::sys::InotifyAddWatch(watch->fd, folder.c_str(), kFileEvents);
  if (watch->fileWd < 0) return false;
  // With every watch in place, the path must still lead to a plain file and no link: a change
  // before this look is in what it finds, one after it is seen by the watches.
  return vq::sys::Lstat(folder.c_str(), found) == 0 && S_ISREG(found->st_mode);
}

// Reads the events waiting on the watch; a relevant one marks it changed. Asking first how
// many bytes wait costs no read when none do, which is nearly always.
void Drain(VQFileWatch* watch) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    int pending = 0;
    if (vq::sys::PendingBytes(watch->fd, &pending) != 0) {
      watch->changed = true;
      return;
    }
    if (pending <= 0) return;
    ssize_t n = vq::sys::Read(watch->fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) watch->changed = true;
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) {
      watch->changed = true;
      return;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      ssize_t next = at + static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (next > n) {
        watch->changed = true;
        return;
      }
      if ((event.mask & kLost) != 0 || event.wd == watch->fileWd) {
        watch->changed = true;
      } else {
        for (const VQFileWatch::Folder& folder : watch->folders) {
          if (folder.wd != event.wd) continue;
          if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) watch->changed = true;
          // The name is padded with zeros up to its length.
          if (event.len > 0 && name[event.len - 1] == '\0' && SameNameNoCase(name, folder.next))
            watch->changed = true;
        }
      }
      at = next;
    }
  }
}

}  // namespace

VQFileWatch* VQWatchStreamFile(const char* path, FILE* stream) {
  if (path == nullptr || stream == nullptr) return nullptr;
  // Every call of a watch counts as "watch", its looks at the stream and the path too, so
  // that setting one never shifts the counts of the kinds a fault plan aims at.
  vq::sys::CountAs scope(vq::sys::Call::kWatch);
  int fd = fileno(stream);
  struct stat opened;
  if (fd < 0 || vq::sys::Fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !LocalFileSystem(fd))
    return nullptr;
  std::string host;
  if (!HostPath(path, host)) return nullptr;
  auto* watch = new VQFileWatch;
  watch->fd = TakeInstance();
  struct stat now;
  if (watch->fd < 0 || !WatchPath(watch, host, &now) || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino) {
    Release(watch);
    return nullptr;
  }
  return watch;
}

BOOL VQFileWatchQuiet(VQFileWatch* watch) {
  if (watch == nullptr) return FALSE;
  if (!watch->changed) {
    vq::sys::CountAs scope(vq::sys::Call::kWatch);
    Drain(watch);
  }
  return watch->changed ? FALSE : TRUE;
}

void VQCloseFileWatch(VQFileWatch* watch) { Release(watch); }
