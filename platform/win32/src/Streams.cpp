// C streams, truncation and private files on Windows, by device or native path. Every stream
// is binary (the board's files are bytes) and its handle is not inherited.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PathsWin.h"
#include "vq/devpath.h"

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

namespace {

// One parsed mode in the three forms VQOpenStream needs: for CreateFileW, for _open_osfhandle and
// for _fdopen. They must agree, or the C stream would promise access that the handle lacks.
struct Mode {
  DWORD access = 0;
  DWORD disposition = 0;
  int osFlags = 0;
  const char* crt = nullptr;
};

// r, w or a, then '+', 'b' and 'N' in any order, each at most once.
bool ParseMode(const char* mode, Mode& out) {
  if (mode == nullptr) return false;
  bool plus = false, binary = false, noInherit = false;
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    // Picks the flag that belongs to the letter. In "r++" the second '+' finds its flag already
    // set and the mode is refused, as is an unknown letter. 'b' and 'N' are accepted but change
    // nothing in the result.
    bool* seen = *p == '+' ? &plus : *p == 'b' ? &binary : *p == 'N' ? &noInherit : nullptr;
    if (seen == nullptr || *seen) return false;
    *seen = true;
  }
  switch (mode[0]) {
    case 'r':
      out.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      out.disposition = OPEN_EXISTING;
      out.osFlags = plus ? _O_RDWR : _O_RDONLY;
      out.crt = plus ? "r+b" : "rb";
      return true;
    case 'w':
      out.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      out.disposition = CREATE_ALWAYS;
      out.osFlags = plus ? _O_RDWR : _O_WRONLY;
      out.crt = plus ? "w+b" : "wb";
      return true;
    case 'a':
      out.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      // Unlike CREATE_ALWAYS for 'w', this keeps existing content. _O_APPEND then makes the C
      // runtime move to the end of the file before each write.
      out.disposition = OPEN_ALWAYS;
      out.osFlags = (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      out.crt = plus ? "a+b" : "ab";
      return true;
    default:
      return false;
  }
}

// Only the file's owner (the user that runs the program) may use it: a protected DACL with
// one entry for the user's SID: read, write and delete, and for a program also run.
class CPrivateRights {
 public:
  // Any failure leaves ok_ false and Get() returns null, so CreatePrivate gives up instead of
  // making a file with default rights.
  explicit CPrivateRights(bool program) {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    // The SID lies behind the TOKEN_USER structure in the same buffer, hence a size well above the
    // structure's and its alignment.
    alignas(TOKEN_USER) BYTE buffer[256];
    DWORD size = 0;
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      // FA grants full access; FRFWSD grants read, write and delete but no execute. P keeps
      // entries of the parent folder from being inherited.
      const std::wstring sddl = std::wstring(program ? L"D:P(A;;FA;;;" : L"D:P(A;;FRFWSD;;;") + sid +
                                L")";
      ok_ = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor_, nullptr) != FALSE;
      LocalFree(sid);
    }
    CloseHandle(token);
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  // The conversion function allocates the descriptor with LocalAlloc, so LocalFree releases it.
  // The object must outlive the CreateFileW call that uses Get().
  ~CPrivateRights() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  // A copy would free the same descriptor twice.
  CPrivateRights(const CPrivateRights&) = delete;
  CPrivateRights& operator=(const CPrivateRights&) = delete;
  SECURITY_ATTRIBUTES* Get() { return ok_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

HANDLE CreatePrivate(const char* path, bool program) {
  std::wstring mapped;
  if (!vqwin::MapPath(path, mapped)) return INVALID_HANDLE_VALUE;
  CPrivateRights rights(program);
  if (rights.Get() == nullptr) return INVALID_HANDLE_VALUE;
  // CREATE_NEW makes the file and its rights in one step, so an existing file with other rights is
  // never reused. Share mode 0 keeps others from opening it until this handle is closed.
  HANDLE file = CreateFileW(mapped.c_str(), GENERIC_READ | GENERIC_WRITE, 0, rights.Get(),
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
    SetLastError(ERROR_ALREADY_EXISTS);
  else if (file == INVALID_HANDLE_VALUE)
    vqwin::TellMissingFolder(mapped);
  return file;
}

}  // namespace

FILE* VQOpenStream(const char* path, const char* mode) {
  Mode parsed;
  if (!ParseMode(mode, parsed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring mapped;
  if (!vqwin::MapPath(path, mapped)) return nullptr;
  // Checked before the open, so a folder gives the same error whatever the mode.
  const DWORD attributes = GetFileAttributesW(mapped.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HANDLE file = CreateFileW(mapped.c_str(), parsed.access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            parsed.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    vqwin::TellMissingFolder(mapped);
    return nullptr;
  }
  // On success the descriptor owns the handle: only the failure branch below may call CloseHandle.
  // Later _close, or fclose on the finished stream, closes the handle too.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), parsed.osFlags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, parsed.crt);
  if (stream == nullptr) {
    _close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return stream;
}

BOOL VQTruncateStream(FILE* stream, long length) {
  if (stream == nullptr || length < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Bytes still in the buffer would otherwise be written after the cut and make the file grow
  // again.
  if (std::fflush(stream) != 0) {
    SetLastError(ERROR_WRITE_PROTECT);
    return FALSE;
  }
  // _chsize_s returns an errno value, which is translated to a Win32 error below. A length beyond
  // the end extends the file with zero bytes.
  const int error = _chsize_s(_fileno(stream), length);
  if (error != 0) {
    SetLastError(error == EACCES || error == EBADF ? ERROR_ACCESS_DENIED
                 : error == ENOSPC                 ? ERROR_DISK_FULL
                                                   : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL VQCreatePrivateFile(const char* path) {
  HANDLE file = CreatePrivate(path, false);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  return TRUE;
}

BOOL VQCreatePrivateProgram(const char* path, const void* bytes, size_t size) {
  // Null bytes with size 0 are allowed and give an empty file.
  if (bytes == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE file = CreatePrivate(path, true);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  const char* at = static_cast<const char*>(bytes);
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 256 MiB: 600 MiB is
    // written as 256, 256 and 88.
    const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    ok = WriteFile(file, at, chunk, &written, nullptr) != FALSE && written == chunk;
    at += chunk;
    left -= chunk;
  }
  // Saved before CloseHandle and DeleteFileW, either of which may replace it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    std::wstring mapped;
    // A program written only in part is removed. The handle has to be closed first, as it was
    // opened without sharing.
    if (vqwin::MapPath(path, mapped)) DeleteFileW(mapped.c_str());
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_PROTECT);
    return FALSE;
  }
  return TRUE;
}
