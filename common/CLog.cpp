// CLog: construction, the message operations, the outputs and the moves of the log.
// Rotation and archiving live in CLogRotate.cpp, frames and events in CLogTrace.cpp.
#include "CLog.h"

#include <new>

#include "CLogLine.h"
#include "vq/devpath.h"

#if !defined(VQ_LOG_DESKTOP) && !defined(VQ_LOG_DEVICE)
#error "CLog is built in one of two forms: define VQ_LOG_DESKTOP or VQ_LOG_DEVICE"
#endif

// Turns printf-style messages into lines and sends them to the outputs that are on. PrintV and
// PrintError build a line in a local buffer, pass it to Write, then call CheckRotate, so the size
// is measured with the new line included. PrintRaw ends at Write, so callers of WriteStartLine run
// the check themselves. The stamp, stopwatch, names and stream are shared under one re-entrant
// lock. The current file name derives from the base name, so the stream is closed before a move
// changes either.
CLog::CLog(const char* baseName, const char* banner, int16_t mode, int32_t sizeLimit,
           int16_t generations, bool writeStartLine, bool keepOpen)
    : baseName_(baseName != nullptr ? baseName : ""),
      currentFile_(""),
      directory_(""),
      banner_(banner != nullptr ? banner : ""),
      mode_(mode),
      sizeLimit_(sizeLimit),
      generations_(generations),
      keepOpen_(keepOpen) {
  startText.Assign("");
  lock_ = new (std::nothrow) CRITICAL_SECTION;
  if (lock_ != nullptr) InitializeCriticalSection(lock_);
  // fileOutput_ is already true; the call is needed because it names the current file and, with
  // keepOpen_, opens it.
  SetFileOutput(true);
  if (writeStartLine) {
    WriteStartLine();
    CheckRotate();
  } else {
    // Starts the 60 seconds that mode 1 counts before a TIME line; in the other branch the START
    // line sets the stamp.
    Lock();
    stamp_.Now();
    Unlock();
  }
}

CLog::~CLog() {
  Lock();
  Stop();
  WaitForArchiver();
  Unlock();
  if (lock_ != nullptr) {
    DeleteCriticalSection(lock_);
    delete lock_;
    lock_ = nullptr;
  }
}

// The holding thread may enter again, so PrintV can call Write and CheckRotate, which lock too.
// Each Lock needs its own Unlock. Without a critical section both do nothing.
void CLog::Lock() {
  if (lock_ != nullptr) EnterCriticalSection(lock_);
}

void CLog::Unlock() {
  if (lock_ != nullptr) LeaveCriticalSection(lock_);
}

void CLog::SendLine(const char*) {}

void CLog::Notify() {}

int CLog::Query() { return 0; }

bool CLog::AnyOutput() const { return screenOutput || fileOutput_ || socketOutput; }

void CLog::OpenFile(const char* mode) {
  if (file_ == nullptr) file_ = VQOpenStream(currentFile_.Narrow(), mode);
}

void CLog::CloseFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void CLog::StampNow(char (&out)[CDateTime::kFormatSize]) {
  stamp_.Now();
  stamp_.Format(out, kLogDatePicture, kLogTimePicture);
}

void CLog::SetCurrentFile(const char* suffix) {
  currentFile_.Assign(baseName_);
  currentFile_.Append(suffix);
}

CStr CLog::BaseName() {
  Lock();
  CStr copy(baseName_);
  Unlock();
  return copy;
}

CStr CLog::CurrentFileName() {
  Lock();
  CStr copy(currentFile_);
  Unlock();
  return copy;
}

void CLog::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(format, args);
  va_end(args);
}

void CLog::PrintLevel(uint8_t messageLevel, const char* format, ...) {
  if (messageLevel > level) return;
  va_list args;
  va_start(args, format);
  PrintV(format, args);
  va_end(args);
}

// The whole line is built under the lock: the stamp, the stopwatch and the banner's narrow view
// are shared by every thread that prints.
void CLog::PrintV(const char* format, va_list args) {
  Lock();
  if (enabled_ && AnyOutput()) {
    CLogLine line;
    char stamp[CDateTime::kFormatSize];
    int32_t ms = stopwatch_.Elapsed();
    switch (mode_) {
      case 1:
        // Counts from the last stamp, which StampNow renews. Stamped at 10:00:00, a line at
        // 10:00:59 gets only milliseconds and one at 10:01:00 gets the TIME line first. An error
        // line also renews the stamp and so postpones the next TIME line.
        if (stamp_.ElapsedSeconds() >= 60 && banner_.Length() > 0) {
          StampNow(stamp);
          line.Append("%s ****TIME <%s>\n%6dms ", stamp, banner_.Narrow(), ms);
        } else {
          line.Append("%6dms ", ms);
        }
        break;
      case 2:
        StampNow(stamp);
        line.Append("%s ", stamp);
        break;
      case 3:
        StampNow(stamp);
        line.Append("%s %6dms ", stamp, ms);
        break;
      default:
        break;
    }
    // Restarted for each message, so the next prefix shows the gap since this one; PrintError
    // leaves the stopwatch running.
    stopwatch_.Restart();
    line.AppendV(format, args);
    line.EndLine();
    Write(line.Text());
    CheckRotate();
  }
  Unlock();
}

void CLog::PrintError(int sourceLine, const char* sourceName, const char* format, ...) {
  Lock();
  if (enabled_ && AnyOutput()) {
    CLogLine line;
    char stamp[CDateTime::kFormatSize];
    StampNow(stamp);
    line.Append("%s ***ERROR line %d in <%s> ", stamp, sourceLine,
                sourceName != nullptr ? sourceName : "");
    va_list args;
    va_start(args, format);
    line.AppendV(format, args);
    va_end(args);
    line.EndLine();
    Write(line.Text());
    CheckRotate();
  }
  Unlock();
}

// A text cut at the buffer's end still ends its line, so the next text starts a line of its own.
void CLog::PrintRaw(const char* format, ...) {
  CLogLine line;
  va_list args;
  va_start(args, format);
  line.AppendV(format, args);
  va_end(args);
  // A text of 5000 characters leaves 4094 plus the newline. An uncut text gets no newline added,
  // so the caller supplies it.
  if (line.Cut()) line.EndLine();
  Write(line.Text());
}

void CLog::Write(const char* text) {
  if (text == nullptr) return;
  Lock();
#if defined(VQ_LOG_DESKTOP)
  if (screenOutput) std::fputs(text, stdout);
#endif
  if (fileOutput_) {
    OpenFile("aN");
    if (file_ != nullptr) {
      std::fputs(text, file_);
      if (!keepOpen_) CloseFile();
    }
  }
  if (socketOutput) SendLine(text);
  Unlock();
}

void CLog::WriteStartLine() {
  Lock();
  if (startText.Length() > 0) {
    // Passed as an argument, not as the format, so percent signs in the start text stay literal.
    PrintRaw("%s\n", startText.Narrow());
  } else if (banner_.Length() > 0) {
    char stamp[CDateTime::kFormatSize];
    StampNow(stamp);
    PrintRaw("%s ***START <%s>\n", stamp, banner_.Narrow());
  }
  Unlock();
}

void CLog::WriteStopLine(const char* openMode) {
  OpenFile(openMode);
  if (file_ == nullptr) return;
  char stamp[CDateTime::kFormatSize];
  StampNow(stamp);
  std::fprintf(file_, "%s ****STOP <%s>\n", stamp, banner_.Narrow());
  // Closes even with keepOpen_, so callers can rename or move on afterwards.
  CloseFile();
}

void CLog::Stop() {
  Lock();
  // A second Stop finds fileOutput_ false and writes no second STOP line.
  if (fileOutput_) WriteStopLine("aN");
  screenOutput = false;
  fileOutput_ = false;
  socketOutput = false;
  Unlock();
}

void CLog::SetFileOutput(bool on) {
  Lock();
  fileOutput_ = on;
  // An open stream keeps its name; a new base name takes effect only after the file was closed.
  if (on && file_ == nullptr) {
    SetCurrentFile(".L00");
    if (keepOpen_) OpenFile("aN");
  } else if (!on) {
    CloseFile();
  }
  Unlock();
}

void CLog::SetBaseName(const char* name) {
  if (name == nullptr) return;
  Lock();
  // Closing first makes the later SetFileOutput(true) derive the new file name. No STOP line goes
  // to the old file.
  SetFileOutput(false);
  baseName_.Assign(name);
  SetFileOutput(true);
  WriteStartLine();
  CheckRotate();
  Unlock();
}

void CLog::SetPath(const CStr& directory, int32_t sizeLimit, int16_t generations) {
  Lock();
  sizeLimit_ = sizeLimit;
  generations_ = generations;
  if (directory_.DiffersNoCase(directory)) {
    // The log kept so far in the old place is dropped; older generations there stay.
    CloseFile();
    DeleteFileW(currentFile_.Wide());
  } else {
    WriteStopLine("a+N");
  }
  directory_.Assign(directory);
  if (directory_.IsAbsent()) directory_.Assign("");

  int16_t length = baseName_.Length();
  int16_t lastSlash = 0;
  // Positions count from 1, so 0 means no backslash and the whole name is kept. For "C:\logs\app"
  // the backslash is at 8 and the name starts at 9; with directory "D:\new" the base becomes
  // "D:\new\app".
  for (int16_t p = length; p >= 1; --p) {
    if (baseName_.At(p) == TEXT('\\')) {
      lastSlash = p;
      break;
    }
  }
  CStr fileName(baseName_);
  fileName.Mid(static_cast<int16_t>(lastSlash + 1), length);
  baseName_.Assign(directory_);
  baseName_.Append("\\");
  baseName_.Append(fileName);
  SetCurrentFile(".L00");

  if (fileOutput_) {
    WriteStartLine();
    CheckRotate();
  }
  Unlock();
}
