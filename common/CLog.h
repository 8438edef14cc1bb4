// CLog: the system's rotating text log. Lines go to the current file "<base>.L00", optionally to
// the console (desktop form) and, through the SendLine hook, to one more channel. Each message
// line carries the prefix chosen by the mode; START, STOP and (once a minute at most) TIME
// marker lines record when the log ran. A file longer than the size limit is rotated into
// numbered generations:
//
//   desktop form (VQ_LOG_DESKTOP):  X.L00 -> X.L01 -> ... -> X.L<generations>, plain files
//   device form  (VQ_LOG_DEVICE):   X.L00 -> X.L01, which an archiving thread compresses with
//                                   "\NDFlash\VQForecourt\VQZip.exe" into XL01.zip; earlier
//                                   archives move up XL01.zip -> XL02.zip -> ... first
//
// Owns: its strings, the open C stream, the lock (a re-entrant critical section) and the
// handle of the last archiving thread. The archiving thread owns its own copy of the base name
// and touches only the files on disk.
//
// Thread safety: every public operation takes the lock, so lines from several threads never
// interleave and a rotation never runs while another thread writes. The public fields below are
// set directly by the owner; the flags and the level are atomics so that setting them while
// other threads print is safe, the start text is set before the log is shared.
//
// Limits: a finished line holds at most 4095 characters (a longer one is cut and still ends
// with its newline); an event text holds at most 80 characters (a longer one is cut).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <windows.h>
#include "vq/compiler.h"

#include "CDateTime.h"
#include "CStr.h"
#include "CTimer.h"

class CLog {
 public:
  // Bytes of the line buffer: 4095 characters and the terminator.
  static constexpr int kLineSize = 4096;
  // Characters of an event text (LogEvent).
  static constexpr int kEventTextMax = 80;
  // How long a rotation waits for the previous generation's archiving thread (device form).
  static constexpr DWORD kArchiveWaitMs = 10000;

  CLog(const char* baseName, const char* banner, int16_t mode, int32_t sizeLimit,
       int16_t generations, bool writeStartLine, bool keepOpen);
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // One message line with the mode prefix, then the rotation check.
  void Print(const char* format, ...) VQ_PRINTF_FORMAT(2, 3);
  void PrintV(const char* format, va_list args) VQ_PRINTF_FORMAT(2, 0);
  // Print when level <= the log's level.
  void PrintLevel(uint8_t level, const char* format, ...) VQ_PRINTF_FORMAT(3, 4);
  // One dated error line naming a source line and name; no mode prefix.
  void PrintError(int sourceLine, const char* sourceName, const char* format, ...)
      VQ_PRINTF_FORMAT(4, 5);
  // One Print line showing a byte frame: printable bytes in double quotes, the others as hex
  // groups in brackets. kind 1: digits are printable; kind 2: bytes 32-125; other: none.
  // prefix may be null; number < 0 leaves the number out.
  void TraceFrame(const char* label, const char* prefix, const uint8_t* bytes, int byteCount,
                  int number, int kind);
  // One comma-separated event line (time, kind name, action name, two numbers, event text).
  void LogEvent(int kindCode, int actionCode, int firstNumber, int secondNumber,
                const char* format, ...) VQ_PRINTF_FORMAT(6, 7);
  // Formats without prefix and hands the text to Write; no rotation check.
  void PrintRaw(const char* format, ...) VQ_PRINTF_FORMAT(2, 3);
  // Hands the text to every output that is on.
  void Write(const char* text);
  // The start text, or the START line when the banner is non-empty.
  void WriteStartLine();
  // The STOP line (file only), then every output off.
  void Stop();
  void SetFileOutput(bool on);
  // Moves the log to another base name and starts it there.
  void SetBaseName(const char* name);
  // Moves the log into directory (same directory in other letter case: STOP line, then START in
  // the same file; another directory: the current file there is deleted).
  void SetPath(const CStr& directory, int32_t sizeLimit, int16_t generations);
  // Measures the current file and rotates it when it is longer than the size limit.
  void CheckRotate();
  void Lock();
  void Unlock();

  // Hooks, in this order. SendLine receives every written text while socket output is on.
  virtual void SendLine(const char* text);
  virtual void Notify();
  virtual int Query();

  // Stop, then the lock is deleted. Waits (bounded) for a running archiving thread, so that the
  // last rotated generation is archived before the owner goes away. Virtual, after the hooks,
  // so that a derived log can be deleted through a CLog pointer.
  virtual ~CLog();

  // Copies for the owner and tests.
  CStr BaseName();
  CStr CurrentFileName();
  bool FileOutput() const { return fileOutput_; }

 private:
  bool AnyOutput() const;
  void OpenFile(const char* mode);
  void CloseFile();
  // stamp_ = Now, its text into out.
  void StampNow(char (&out)[CDateTime::kFormatSize]);
  // Opens the current file in openMode when it is not open, appends the STOP line, closes it.
  void WriteStopLine(const char* openMode);
  // Sets currentFile_ = base name + suffix.
  void SetCurrentFile(const char* suffix);
  void Rotate();
  void WaitForArchiver();
  static DWORD ArchiveThread(LPVOID parameter);

  // The fields in the order of the log's record. Those the owner sets directly are public:
  // startText, screenOutput, stackTrace, level and socketOutput.
  CStr baseName_;
  CStr currentFile_;
  CStr directory_;
  CStr banner_;

 public:
  CStr startText;  // written instead of the START line when non-empty

 private:
  FILE* file_ = nullptr;
  std::atomic<bool> enabled_{true};
  CDateTime stamp_;
  int16_t mode_;
  CTimer stopwatch_;
  int32_t sizeLimit_;
  int16_t generations_;

 public:
  std::atomic<bool> screenOutput{false};  // desktop form: also print on standard output

 private:
  std::atomic<bool> fileOutput_{true};
  bool keepOpen_;

 public:
  std::atomic<bool> stackTrace{false};  // stored for the owner; the log never reads it
  std::atomic<uint8_t> level{1};        // PrintLevel prints levels up to this

 private:
  CRITICAL_SECTION* lock_ = nullptr;

 public:
  std::atomic<bool> socketOutput{false};  // also pass every written text to SendLine

 private:
  HANDLE archiver_ = nullptr;  // the last archiving thread, until it has been waited for
};
