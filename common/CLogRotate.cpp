// CLog: the rotation check, the rotation of both forms and the archiving thread.
//
// Desktop form, 3 generations: X.L03 is deleted, X.L02 -> X.L03, X.L01 -> X.L02,
// X.L00 -> X.L01, and the next line begins a new X.L00.
//
// Device form, 3 generations: XL03.zip is deleted, XL02.zip -> XL03.zip, XL01.zip -> XL02.zip;
// X.L01 is deleted and X.L00 -> X.L01; a thread runs the compression tool, which turns X.L01
// into XL01.zip, and then deletes X.L01. The next line begins a new X.L00.
//
// The archiver of one rotation owns X.L01 and makes XL01.zip. A rotation that began while it
// still ran would shift the older archives before XL01.zip existed, and then delete or replace
// the X.L01 that the archiver is reading, losing that generation. So a rotation first waits
// (at most kArchiveWaitMs) for the previous archiving thread to end, and only then touches any
// file.
#include "CLog.h"

#include <cstring>
#include <new>

#include "vq/compiler.h"

#if !defined(VQ_LOG_DESKTOP) && !defined(VQ_LOG_DEVICE)
#error "CLog is built in one of two forms: define VQ_LOG_DESKTOP or VQ_LOG_DEVICE"
#endif

namespace {

// Longest file name or command line the log builds, in bytes with the terminator.
constexpr int kNameSize = 1024;

// Formats one of the log's file names; false when it does not fit.
bool MakeName(CStr& out, const char* format, ...) VQ_PRINTF_FORMAT(2, 3);
bool MakeName(CStr& out, const char* format, ...) {
  char name[kNameSize];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(name, sizeof name, format, args);
  va_end(args);
  if (written < 0 || written >= static_cast<int>(sizeof name)) return false;
  out.Assign(name);
  return true;
}

// Widens a name byte by byte into out (kNameSize characters); false when it does not fit.
bool Widen(const char* text, WCHAR (&out)[kNameSize]) {
  for (int i = 0; i < kNameSize; ++i) {
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    if (text[i] == '\0') return true;
  }
  return false;
}

// Deletes to, then renames from to to. Failures leave a gap that later rotations close.
void Shift(const CStr& from, const CStr& to) {
  DeleteFileW(to.Wide());
  MoveFileW(from.Wide(), to.Wide());
}

}  // namespace

void CLog::CheckRotate() {
  Lock();
  if (fileOutput_) {
    if (file_ != nullptr) {
      std::fflush(file_);
    } else {
      OpenFile("aN");
    }
    if (file_ != nullptr) {
      int64_t size = -1;
      if (std::fseek(file_, 0, SEEK_END) == 0) size = std::ftell(file_);
      if (directory_.Length() > 0 || !keepOpen_) CloseFile();
      // A file of exactly the limit stays; the limit is taken as signed.
      if (size >= 0 && size > static_cast<int64_t>(sizeLimit_)) Rotate();
    }
  }
  Unlock();
}

void CLog::WaitForArchiver() {
  if (archiver_ == nullptr) return;
  WaitForSingleObject(archiver_, kArchiveWaitMs);
  CloseHandle(archiver_);
  archiver_ = nullptr;
}

void CLog::Rotate() {
  CloseFile();
  CStr base(baseName_);
  const char* name = base.Narrow();
  CStr older;
  CStr newer;
#if defined(VQ_LOG_DEVICE)
  WaitForArchiver();
  for (int n = generations_; n >= 2; --n) {
    if (MakeName(older, "%sL%02d.zip", name, n) && MakeName(newer, "%sL%02d.zip", name, n - 1)) {
      Shift(newer, older);
    }
  }
  if (MakeName(older, "%s.L01", name) && MakeName(newer, "%s.L00", name)) {
    Shift(newer, older);
    // The thread's own copy of the base name, plain bytes: the archiver uses no CStr, whose
    // instance count is shared and unsynchronised.
    size_t length = std::strlen(name);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
      std::memcpy(copy, name, length + 1);
      HANDLE thread = CreateThread(nullptr, 0, &CLog::ArchiveThread, copy, 0, nullptr);
      if (thread == nullptr || thread == INVALID_HANDLE_VALUE) {
        delete[] copy;
      } else {
        SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
        archiver_ = thread;
      }
    }
  }
#else
  if (generations_ < 1) {
    // No older generation is kept: the full file is dropped and begun afresh.
    if (MakeName(newer, "%s.L00", name)) DeleteFileW(newer.Wide());
  }
  for (int n = generations_; n >= 1; --n) {
    if (MakeName(older, "%s.L%02d", name, n) && MakeName(newer, "%s.L%02d", name, n - 1)) {
      Shift(newer, older);
    }
  }
#endif
  SetCurrentFile(".L00");
  if (directory_.Length() == 0 && keepOpen_) OpenFile("aN");
}

// Runs the compression tool on "<base>.L01" and deletes the file afterwards, also when the tool
// could not be started (that generation is then lost). Touches no field of the log.
DWORD CLog::ArchiveThread(LPVOID parameter) {
  char* name = static_cast<char*>(parameter);
  Sleep(10);

  char command[kNameSize];
  int written = std::snprintf(command, sizeof command, "-Q -C \"%sL01.zip\" \"%s.L01\"", name, name);
  // A double quote in the base name would change how the tool splits its command line.
  bool usable = written > 0 && written < static_cast<int>(sizeof command) &&
                std::strchr(name, '"') == nullptr;
  WCHAR wide[kNameSize];
  if (usable && Widen(command, wide)) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(STARTUPINFOW);
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(TEXT("\\NDFlash\\VQForecourt\\VQZip.exe"), wide, nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &process)) {
      // The exit code is read at least every 100 ms; the wait returns early when the tool ends.
      for (;;) {
        DWORD code = 0;
        if (!GetExitCodeProcess(process.hProcess, &code) || code != STILL_ACTIVE) break;
        WaitForSingleObject(process.hProcess, 100);
      }
      CloseHandle(process.hProcess);
      if (process.hThread != nullptr && process.hThread != INVALID_HANDLE_VALUE) {
        CloseHandle(process.hThread);
      }
    }
  }

  char rotated[kNameSize];
  written = std::snprintf(rotated, sizeof rotated, "%s.L01", name);
  if (written > 0 && written < static_cast<int>(sizeof rotated) && Widen(rotated, wide)) {
    DeleteFileW(wide);
  }
  delete[] name;
  return 1;
}
