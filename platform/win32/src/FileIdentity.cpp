// File identity on Windows: volume serial number and file index (GetFileInformationByHandle),
// size, and the change and last-write times (GetFileInformationByHandleEx).
#include <io.h>

#include <cstdio>
#include <string>

#include "PathsWin.h"
#include "vq/fileid.h"
#include "vq/filewatch.h"

namespace {

// Time stamps of Windows file systems are 100 ns apart (NTFS) but may be written lazily, and
// two seconds on FAT: a change within that reach may keep the stamps.
constexpr ULONGLONG kStepTicks = 30000000ull;  // 3 s in 100-ns ticks

// Splits a count of 100-ns ticks: 10000005 ticks give 1 second and 500 nanoseconds. The seconds
// still count from 1601, the start of Windows file time, so VQFileIdentitySettled can set them
// against the system clock without an offset.
void Split(LARGE_INTEGER time, int64_t& seconds, int64_t& nanoseconds) {
  seconds = time.QuadPart / 10000000;
  nanoseconds = (time.QuadPart % 10000000) * 100;
}

BOOL IdentityOf(HANDLE file, VQFileIdentity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(file, &info)) return FALSE;
  // The open in VQGetFileIdentity succeeds on a folder, so the refusal has to happen here, before
  // anything is written to out.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return FALSE;
  *out = VQFileIdentity{};
  out->device = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High
  // 1 and low 2 give 0x100000002.
  out->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  Split(basic.ChangeTime, out->changeSeconds, out->changeNanoseconds);
  Split(basic.LastWriteTime, out->modifySeconds, out->modifyNanoseconds);
  // FALSE makes VQFileIdentitySettled judge by the clock instead of answering TRUE at once.
  out->distinctStamps = FALSE;
  return TRUE;
}

}  // namespace

BOOL VQGetFileIdentity(const char* path, VQFileIdentity* out) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring mapped;
  if (!vqwin::MapPath(path, mapped)) return FALSE;
  // Reading attributes is all the queries need, and full sharing leaves other users of the file
  // undisturbed. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all.
  HANDLE file = CreateFileW(mapped.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    vqwin::TellMissingFolder(mapped);
    return FALSE;
  }
  const BOOL ok = IdentityOf(file, out);
  // CloseHandle may change the last error, so the one from IdentityOf is kept across it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return ok;
}

BOOL VQGetStreamIdentity(FILE* stream, VQFileIdentity* out) {
  if (stream == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle still belongs to the stream and must not be closed here.
  return IdentityOf(reinterpret_cast<HANDLE>(handle), out);
}

BOOL VQSameFileIdentity(const VQFileIdentity* a, const VQFileIdentity* b) {
  if (a == nullptr || b == nullptr) return FALSE;
  return a->device == b->device && a->file == b->file && a->size == b->size &&
         a->changeSeconds == b->changeSeconds && a->changeNanoseconds == b->changeNanoseconds &&
         a->modifySeconds == b->modifySeconds && a->modifyNanoseconds == b->modifyNanoseconds;
}

// Settled means that the later of the two stamps lies more than 3 s behind the clock. A stamp 10 s
// old gives TRUE; one 1 s old, exactly 3 s old or in the future gives FALSE.
BOOL VQFileIdentitySettled(const VQFileIdentity* id) {
  if (id == nullptr) return FALSE;
  if (id->distinctStamps) return TRUE;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  auto ticksOf = [](int64_t seconds, int64_t nanoseconds) {
    return static_cast<ULONGLONG>(seconds) * 10000000ull + static_cast<ULONGLONG>(nanoseconds / 100);
  };
  const ULONGLONG latest = std::max(ticksOf(id->changeSeconds, id->changeNanoseconds),
                                    ticksOf(id->modifySeconds, id->modifyNanoseconds));
  return latest + kStepTicks < ticks ? TRUE : FALSE;
}

// No change watch here: callers look at the identity instead.
VQFileWatch* VQWatchStreamFile(const char*, FILE*) { return nullptr; }
BOOL VQFileWatchQuiet(VQFileWatch*) { return FALSE; }
void VQCloseFileWatch(VQFileWatch*) {}
