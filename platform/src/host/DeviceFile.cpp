// Files by path behind CreateFileW, ReadFile and WriteFile.
#include "host/DeviceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "files/OpenFiles.h"
#include "files/PathText.h"
#include "files/RootPath.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devices.h"
#include "vq/devpath.h"
#include "vq/errors.h"

namespace vq::device {

CFileObject::CFileObject(int fd, DWORD access, const struct stat& identity)
    : fd_(fd), access_(access), dev_(identity.st_dev), ino_(identity.st_ino) {
  NoteOpenFile(dev_, ino_);
}

CFileObject::~CFileObject() {
  if (fd_ >= 0) sys::Close(fd_);
  ForgetOpenFile(dev_, ino_);
}

BOOL CFileObject::Read(void* buffer, DWORD toRead, DWORD* read) {
  if ((access_ & GENERIC_READ) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  DWORD done = 0;
  // Up to toRead bytes; fewer only at the end of the file.
  while (done < toRead) {
    ssize_t got = sys::Read(fd_, bytes + done, toRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetErrorFromErrno(errno);
      return FALSE;
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL CFileObject::Write(const void* buffer, DWORD toWrite, DWORD* written) {
  if ((access_ & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t put = sys::Write(fd_, bytes + done, toWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (written != nullptr) *written = done;
      SetErrorFromErrno(errno);
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD creationDisposition) {
  char path[4096];
  if (NarrowPlatformText(name, path, sizeof path) < 0) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0) flags |= O_RDWR;
  else if ((access & GENERIC_WRITE) != 0) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if ((flags & O_TRUNC) != 0 && (access & GENERIC_WRITE) == 0) {
    // Cutting a file asks for write access, as on the platform.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Whether the file was there, then the open; a link swapped in between makes the open fail
  // (it is never followed out of the device root), and both are done again.
  bool existed = false;
  int fd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    CRootPath resolved;
    if (!resolved.Resolve(path, CRootPath::kFollowLast)) return INVALID_HANDLE_VALUE;
    struct stat before {};
    existed = sys::FstatAt(resolved.Folder(), resolved.Name(), &before, resolved.StatFlags()) == 0;
    if (existed && S_ISDIR(before.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    fd = sys::OpenAt(resolved.Folder(), resolved.Name(), flags | resolved.OpenFlags(), 0666);
    if (fd >= 0) break;
    int err = errno;
    if (err == ELOOP && resolved.Confined() && attempt < 2) continue;
    if (err == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else if (err == EISDIR) SetLastError(ERROR_ACCESS_DENIED);
    else resolved.SetErrorFor(err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat identity {};
  if (sys::LookupFstat(fd, &identity) != 0) {
    SetErrorFromErrno(errno);
    sys::Close(fd);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddHandle(HandleType::kFile, std::make_shared<CFileObject>(fd, access, identity));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  // As on the platform: an open that could have created the file tells whether it existed.
  bool mayCreate = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
  SetLastError(mayCreate && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace vq::device
