// Resolution of device paths beneath the device root (see RootPath.h).
#include "files/RootPath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files/PathText.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/testing.h"
#include "vq/devpath.h"

namespace vq {

namespace {

constexpr size_t kMaxLinkText = 4096;
// Folders deep: more fail with ENAMETOOLONG (a host path has at most 2048 components; the
// board's paths are shorter than MAX_PATH), so that no resolution holds descriptors without end.
constexpr size_t kMaxDepth = 512;

// One folder that the resolution went through.
struct Level {
  int fd;            // O_PATH descriptor; -1 when missing or not a folder (err tells which)
  std::string name;  // its name in the folder before it (as written when missing)
  int err;
};

// The folders from the root to the current one; owns their descriptors.
class CWalk {
 public:
  CWalk() = default;
  CWalk(const CWalk&) = delete;
  CWalk& operator=(const CWalk&) = delete;
  ~CWalk() { PopTo(0); }
  void Push(int fd, std::string name, int err) { levels_.push_back(Level{fd, std::move(name), err}); }
  void PopTo(size_t n) {
    while (levels_.size() > n) {
      if (levels_.back().fd >= 0) sys::Close(levels_.back().fd);
      levels_.pop_back();
    }
  }
  Level& Top() { return levels_.back(); }
  size_t Size() const { return levels_.size(); }
  const Level& At(size_t i) const { return levels_[i]; }
  // The descriptor on top, which the caller now owns.
  int TakeTop() {
    int fd = levels_.back().fd;
    levels_.back().fd = -1;
    return fd;
  }

 private:
  std::vector<Level> levels_;
};

bool EqualNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; i < b.size(); ++i) {
    if (a[i] == '\0') return false;
    if (FoldNameCase(static_cast<unsigned char>(a[i])) != FoldNameCase(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return a[i] == '\0';
}

// The entry of folder dir named like name without regard to letter case: the first in byte
// order; empty when none matches.
std::string FindNoCase(int dir, const std::string& name) {
  std::string best;
  DIR* d = sys::LookupDirectoryAt(dir);
  if (d == nullptr) return best;
  while (dirent* entry = sys::ReadDirectory(d)) {
    if (EqualNoCase(entry->d_name, name) && (best.empty() || strcmp(entry->d_name, best.c_str()) < 0)) {
      best = entry->d_name;
    }
  }
  sys::CloseDirectory(d);
  return best;
}

// Pushes the components of text[0..len) onto pending so that the first is on top. A device
// path separates with '\' and '/', a link's target (host text) with '/' only.
void PushComponents(std::vector<std::string>& pending, const char* text, size_t len, bool backslashToo) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= len; ++i) {
    if (i == len || text[i] == '/' || (backslashToo && text[i] == '\\')) {
      if (i > start) parts.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  for (size_t i = parts.size(); i > 0; --i) pending.push_back(std::move(parts[i - 1]));
}

bool IsDot(const std::string& c) { return c.empty() || c == "."; }

// True when nothing but "." remains: the component just taken is the last.
bool OnlyDots(const std::vector<std::string>& pending) {
  // From the top: the next component decides at once in all but paths of dots.
  for (size_t i = pending.size(); i > 0; --i) {
    if (!IsDot(pending[i - 1])) return false;
  }
  return true;
}

enum class Kind { kMissing, kFolder, kLink, kOther };

struct Probe {
  Kind kind = Kind::kMissing;
  int fd = -1;  // a folder's O_PATH descriptor (when one was asked for)
};

// What name is in folder dir, without following a link. With wantFolder (a component that
// has more after it) a folder is opened at once, one call for the common case, and its
// descriptor is in probe.fd; only what is not a folder costs a look at its status. False with
// errno for a failure other than a missing name.
bool Look(int dir, const std::string& name, bool wantFolder, Probe& probe) {
  probe = Probe{};
  if (wantFolder) {
    int fd = sys::LookupOpenAt(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      probe.kind = Kind::kFolder;
      probe.fd = fd;
      return true;
    }
    if (errno == ENOENT) return true;
    if (errno != ENOTDIR) return false;  // ENOTDIR: a link, or not a folder
  }
  struct stat st;
  if (sys::LookupFstatAt(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    probe.kind = Kind::kLink;
  } else if (S_ISDIR(st.st_mode)) {
    probe.kind = Kind::kFolder;
    // A folder only now: changed since the open above. One more try, then give up.
    if (wantFolder) {
      probe.fd = sys::LookupOpenAt(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
      if (probe.fd < 0) return false;
    }
  } else {
    probe.kind = Kind::kOther;
  }
  return true;
}

}  // namespace

bool IsConfinedPath(const char* path) { return path != nullptr && (path[0] == '\\' || VQInsideBoard()); }

void CRootPath::Reset() {
  if (ownsFolder_ && folder_ >= 0) sys::Close(folder_);
  ownsFolder_ = false;
  folder_ = AT_FDCWD;
  confined_ = false;
  isRoot_ = false;
  name_.clear();
  text_.clear();
  links_ = 0;
}

bool CRootPath::Fail(int err, bool folderMissing) {
  Reset();
  SetLastError(folderMissing && (err == ENOENT || err == ENOTDIR) ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                                                  : Win32FromErrno(err));
  errno = err;
  return false;
}

bool CRootPath::Resolve(const char* path, unsigned flags) {
  Reset();
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return false;
  }
  if (!IsConfinedPath(path)) {
    name_ = path;
    if ((flags & kText) != 0) text_ = path;
    return true;
  }
  return ResolveConfined(path, flags);
}

bool CRootPath::ResolveW(LPCWSTR path, unsigned flags) {
  char narrow[4096];
  if (NarrowPlatformText(path, narrow, sizeof narrow) < 0) {
    errno = EINVAL;
    return false;
  }
  return Resolve(narrow, flags);
}

void CRootPath::SetErrorFor(int err) const {
  if (confined_) SetErrorFromErrno(err);  // the folder is there: a missing name is a missing file
  else SetErrorFromErrnoForPath(err, name_.c_str());
}

bool CRootPath::ResolveConfined(const char* path, unsigned flags) {
  const bool text = (flags & kText) != 0;
  if (strlen(path) >= MAX_PATH) return Fail(ENAMETOOLONG, false);
  CWalk walk;
  {
    int root = sys::LookupOpenAt(AT_FDCWD, VQDeviceRoot(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = root < 0 ? errno : 0;
    if (root < 0 && !text) return Fail(err, true);
    walk.Push(root, std::string(), err);
  }
  std::vector<std::string> pending;
  PushComponents(pending, path, strlen(path), true);
  int links = 0;
  bool haveFinal = false;
  while (!pending.empty()) {
    std::string comp = std::move(pending.back());
    pending.pop_back();
    if (IsDot(comp)) continue;
    if (comp == "..") {
      if (walk.Size() > 1) walk.PopTo(walk.Size() - 1);  // never above the root
      continue;
    }
    if (walk.Size() >= kMaxDepth) return Fail(ENAMETOOLONG, false);
    const bool last = OnlyDots(pending);
    Level& top = walk.Top();
    if (top.fd < 0) {  // below a missing folder: kept as written
      if (last) {
        name_ = std::move(comp);
        haveFinal = true;
        break;
      }
      int err = top.err;
      walk.Push(-1, std::move(comp), err);
      continue;
    }
    std::string name = comp;
    Probe probe;
    if (!Look(top.fd, name, !last, probe)) return Fail(errno, false);
    if (probe.kind == Kind::kMissing) {
      std::string match = FindNoCase(top.fd, comp);
      if (!match.empty()) {
        name = std::move(match);
        if (!Look(top.fd, name, !last, probe)) return Fail(errno, false);
      }
    }
    if (probe.kind == Kind::kMissing) {
      // A file or folder about to be made: the name as written.
      if (last) {
        name_ = std::move(comp);
        haveFinal = true;
        break;
      }
      walk.Push(-1, std::move(comp), ENOENT);
      continue;
    }
    if (probe.kind == Kind::kLink && (!last || (flags & kFollowLast) != 0)) {
      char target[kMaxLinkText];
      ssize_t n = ++links > kMaxLinks ? (errno = ELOOP, -1)
                                      : sys::LookupReadLinkAt(top.fd, name.c_str(), target, sizeof target);
      if (n < 0) return Fail(errno, false);
      if (static_cast<size_t>(n) >= sizeof target) return Fail(ENAMETOOLONG, false);
      if (n == 0) return Fail(ENOENT, false);
      if (target[0] == '/') walk.PopTo(1);  // absolute: from the device root
      PushComponents(pending, target, static_cast<size_t>(n), false);
      continue;
    }
    if (last) {
      name_ = std::move(name);
      haveFinal = true;
      break;
    }
    if (probe.kind == Kind::kFolder) walk.Push(probe.fd, std::move(name), 0);
    else walk.Push(-1, std::move(name), ENOTDIR);
  }
  if (!haveFinal) {
    // The path ends at a folder reached already: the root, or one left by "..".
    if (walk.Size() == 1) {
      isRoot_ = true;
      name_ = ".";
    } else {
      name_ = walk.Top().name;
      walk.PopTo(walk.Size() - 1);
    }
  }
  if (text) {
    std::string root = VQDeviceRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") root.clear();
    text_ = root;
    for (size_t i = 1; i < walk.Size(); ++i) {
      text_ += '/';
      text_ += walk.At(i).name;
    }
    if (!isRoot_) {
      text_ += '/';
      text_ += name_;
    }
    if (text_.empty()) text_.assign(1, '/');
  }
  Level& parent = walk.Top();
  if (parent.fd < 0 && !text) return Fail(parent.err, true);
  confined_ = true;
  links_ = links;
  folder_ = walk.TakeTop();
  ownsFolder_ = folder_ >= 0;
  return true;
}

int OpenResolved(CRootPath& out, const char* path, unsigned resolveFlags, int flags, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    if (!out.Resolve(path, resolveFlags)) return -1;
    int fd = sys::OpenAt(out.Folder(), out.Name(), flags | out.OpenFlags(), mode);
    if (fd >= 0 && out.Confined() && (flags & O_PATH) != 0 && (resolveFlags & CRootPath::kFollowLast) != 0) {
      // O_PATH with O_NOFOLLOW opens a link itself: one swapped in since the resolution.
      struct stat st;
      if (sys::LookupFstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
        sys::Close(fd);
        fd = -1;
        errno = ELOOP;
      }
    }
    bool swapped = fd < 0 && errno == ELOOP && out.Confined() && (resolveFlags & CRootPath::kFollowLast) != 0;
    if (!swapped || attempt >= 2) {
      if (fd < 0) {
        int err = errno;
        out.SetErrorFor(err);
        errno = err;
      }
      return fd;
    }
  }
}

int OpenInRoot(const char* path, int flags, mode_t mode) {
  CRootPath resolved;
  unsigned resolveFlags = (flags & O_NOFOLLOW) != 0 ? 0u : static_cast<unsigned>(CRootPath::kFollowLast);
  return OpenResolved(resolved, path, resolveFlags, flags, mode);
}

}  // namespace vq

int VQOpenInRoot(const char* path, int flags, int mode) {
  return vq::OpenInRoot(path, flags, static_cast<mode_t>(mode));
}
