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

#include <new>

#if !defined(VQ_LOG_DESKTOP) && !defined(VQ_LOG_DEVICE)
#error "CLog is built in one of two forms: define VQ_LOG_DESKTOP or VQ_LOG_DEVICE"
#endif

namespace {

// Longest file name or command line the log builds, in bytes with the terminator.
constexpr int kNameSize = 1024;

// Formats one of the log's file names; false when it does not fit.
bool MakeName(CStr& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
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
    CStr* copy = new (std::nothrow) CStr(baseName_);
    if (copy != nullptr) {
      HANDLE thread = CreateThread(nullptr, 0, &CLog::ArchiveThread, copy, 0, nullptr);
      if (thread == nullptr || thread == INVALID_HANDLE_VALUE) {
        delete copy;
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
  CStr* base = static_cast<CStr*>(parameter);
  Sleep(10);
  const char* name = base->Narrow();

  char command[kNameSize];
  int written = std::snprintf(command, sizeof command, "-Q -C \"%sL01.zip\" \"%s.L01\"", name, name);
  // A double quote in the base name would change how the tool splits its command line.
  bool usable = written > 0 && written < static_cast<int>(sizeof command);
  for (const char* p = name; usable && *p != '\0'; ++p) {
    if (*p == '"') usable = false;
  }

  if (usable) {
    WCHAR wideCommand[kNameSize];
    for (int i = 0; i <= written; ++i) {
      wideCommand[i] = static_cast<WCHAR>(static_cast<unsigned char>(command[i]));
    }
    STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(u"\\NDFlash\\VQForecourt\\VQZip.exe", wideCommand, nullptr, nullptr, FALSE,
                       0, nullptr, nullptr, &startup, &process)) {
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

  CStr rotated;
  if (MakeName(rotated, "%s.L01", name)) DeleteFileW(rotated.Wide());
  delete base;
  return 1;
}
