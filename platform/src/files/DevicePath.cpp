// Device path text: "\Hard Disk\VQSetup.scp" -> "<device root>/Hard Disk/VQSetup.scp".
//
// The text is what the resolution beneath the device root (files/RootPath.h) went through:
// each name as found (the exact name, else the first entry in byte order that matches
// without regard to letter case), a link's target in place of the link, ".." never above the
// root. A component that matches nothing is kept as written (a file or folder about to be
// made), and so is everything below it. The platform's own file calls never open by this
// text; it is for callers that need a name to show or to hand on.
#include <cstdlib>
#include <cstring>

#include "files/PathText.h"
#include "files/RootPath.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace {

constexpr size_t kMaxNativePath = 4096;

int CopyOut(const char* text, size_t len, char* out, size_t outSize) {
  if (len >= outSize) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  memcpy(out, text, len);
  out[len] = '\0';
  return static_cast<int>(len);
}

}  // namespace

const char* VQDeviceRoot(void) {
  const char* root = getenv("VQ_ROOT");
  if (root != nullptr && root[0] != '\0') return root;
  thread_local char fallback[kMaxNativePath];
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != '\0' && strlen(home) + sizeof "/vqroot" <= sizeof fallback) {
    strcpy(fallback, home);
    strcat(fallback, "/vqroot");
  } else {
    strcpy(fallback, "/tmp/vqroot");
  }
  return fallback;
}

BOOL VQInsideBoard(void) {
  const char* board = getenv("VQ_BOARD");
  return board != nullptr && strcmp(board, "1") == 0 ? TRUE : FALSE;
}

int VQMapPath(const char* path, char* out, size_t outSize) {
  if (path == nullptr || out == nullptr || outSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  vq::CRootPath resolved;
  if (!resolved.Resolve(path, vq::CRootPath::kText | vq::CRootPath::kFollowLast)) return -1;
  return CopyOut(resolved.Text().data(), resolved.Text().size(), out, outSize);
}

int VQMapPathW(LPCWSTR path, char* out, size_t outSize) {
  char narrow[kMaxNativePath];
  if (vq::NarrowPlatformText(path, narrow, sizeof narrow) < 0) return -1;
  return VQMapPath(narrow, out, outSize);
}
