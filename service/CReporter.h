// CReporter: how setup-script work reports. Every message goes to the device's main log; the
// lines a technician needs also go to the report file ("\Hard Disk\VQSetup.log", beside the
// script) while one is open. A message is cut at 255 characters, never overflows.
//
// The service object holds one, made on its main log; the script interpreter and the main loop
// report through it. Owns: the report stream (OpenReport to CloseReport or destruction). Does
// not own the log, which must outlive it. Used on the service thread only.
#pragma once

#include <cstdio>

#include <windows.h>
#include "vq/compiler.h"

#include "CLog.h"

class CReporter {
 public:
  // Characters of one message.
  static constexpr int kTextMax = 255;

  explicit CReporter(CLog& log);
  CReporter(const CReporter&) = delete;
  CReporter& operator=(const CReporter&) = delete;
  ~CReporter();

  // Creates the report file for writing (an existing one is emptied), closing any report open
  // before. False when it cannot be created; no report is open then.
  bool OpenReport(const char* path);
  void CloseReport();
  bool ReportOpen() const { return report_ != nullptr; }

  // Narrow printf-style message: Print("%s", text) on the main log and, when toReport and a
  // report is open, the text and a line end in the report file.
  void ReportLine(bool toReport, const char* format, ...) VQ_PRINTF_FORMAT(3, 4);
  void ReportLineV(bool toReport, const char* format, va_list args)
      VQ_PRINTF_FORMAT(3, 0);
  // The same with a wide format and wide arguments (see WideFormat.h). The log receives the
  // narrow form; the report receives the text one byte per character (the low 8 bits), which
  // is how the system writes all its narrow text.
  void ReportLineW(bool toReport, const WCHAR* format, ...);
  void ReportLineWV(bool toReport, const WCHAR* format, va_list args);

  CLog& Log() { return log_; }

 private:
  void Emit(bool toReport, const char* text);

  CLog& log_;
  FILE* report_ = nullptr;
};
