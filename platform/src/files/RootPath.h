// Internal: device paths resolved beneath the device root with descriptors, so that no
// resolution leaves the root.
//
// A device path (leading backslash; inside the board any path, see VQInsideBoard) is walked
// component by component from a descriptor of the device root: each folder is opened with
// O_PATH | O_NOFOLLOW from the folder before it, a component that does not exist with its
// exact name is matched without regard to letter case, and a symbolic link is read
// (readlinkat on the link's own descriptor) and its target spliced into the rest of the path:
// an absolute target starts again at the root, a relative one goes on from the link's folder,
// ".." never goes above the root. So links are followed as if the device root were the top
// of the file system. More than kMaxLinks links in one resolution fail with ELOOP.
//
// The result is a descriptor of the folder that holds the object and the object's name in
// it; callers act with the *at calls on that pair. The final name is never a link when the
// last component was followed, and the callers' opens add O_NOFOLLOW, so a link swapped in
// after the resolution makes the open fail (ELOOP) instead of leaving the root; the opens
// here then resolve again, a few times at most.
//
// A native path (no leading backslash, outside the board) resolves to AT_FDCWD and the path
// as it stands: the host's own names, used as the host resolves them.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "vq/types.h"

namespace vq {

constexpr int kMaxLinks = 40;

// Opens a device path (and, inside the board, any path) confined to the device root as above;
// flags and mode as open(2) (O_PATH allowed; with O_NOFOLLOW a link as the last component is
// not followed). Any other path is opened as it stands. Returns the descriptor, or -1 with
// errno (and the last error) set. Tests reach it as VQOpenInRoot (vq/testing.h).
int OpenInRoot(const char* path, int flags, mode_t mode = 0);

// True when path is resolved beneath the device root: it begins with a backslash, or this
// process runs inside the board.
bool IsConfinedPath(const char* path);

class CRootPath {
 public:
  enum Flags : unsigned {
    kFollowLast = 1,  // a link as the last component is followed (else the link itself)
    kText = 2,        // VQMapPath: missing folders do not fail, the text is built
  };

  CRootPath() = default;
  CRootPath(const CRootPath&) = delete;
  CRootPath& operator=(const CRootPath&) = delete;
  ~CRootPath() { Reset(); }

  // Resolves path. False with errno and the last error set: ERROR_PATH_NOT_FOUND when the
  // folder part is missing or not a folder, ERROR_FILENAME_EXCED_RANGE for a device path of
  // MAX_PATH characters or more, ERROR_INVALID_NAME for too many links.
  bool Resolve(const char* path, unsigned flags);
  // The wide form narrows path first (see NarrowPlatformText).
  bool ResolveW(LPCWSTR path, unsigned flags);
  void Reset();

  bool Confined() const { return confined_; }
  // The folder holding the object (AT_FDCWD for a native path) and the object's name in it;
  // "." when the path names the device root itself.
  int Folder() const { return folder_; }
  const char* Name() const { return name_.c_str(); }
  bool IsRoot() const { return isRoot_; }
  // The path text (kText only): the device root's text and the names that the resolution
  // went through, or a native path as it stands.
  const std::string& Text() const { return text_; }
  // How many symbolic links the last resolution followed.
  int LinksFollowed() const { return links_; }
  // The flags for fstatat of the resolved name: a confined name is never followed.
  int StatFlags() const { return confined_ ? AT_SYMLINK_NOFOLLOW : 0; }
  // O_NOFOLLOW for a confined name, else 0: add it to every open of the resolved name.
  int OpenFlags() const { return confined_ ? O_NOFOLLOW : 0; }

  // Sets the last error for err from a call on the resolved name (ENOENT: the file is missing;
  // for a native path the folder is looked at, see SetErrorFromErrnoForPath).
  void SetErrorFor(int err) const;

 private:
  bool ResolveConfined(const char* path, unsigned flags);
  bool Fail(int err, bool folderMissing);

  bool confined_ = false;
  int folder_ = AT_FDCWD;
  bool ownsFolder_ = false;
  std::string name_;
  bool isRoot_ = false;
  std::string text_;
  int links_ = 0;
};

// Opens the resolved object of path with flags, confined as OpenInRoot does, resolving again
// when a link was swapped in after the resolution. resolveFlags as CRootPath::Resolve (the
// narrow path); path stays resolved in out. -1 with errno and the last error set.
int OpenResolved(CRootPath& out, const char* path, unsigned resolveFlags, int flags, mode_t mode);

}  // namespace vq
