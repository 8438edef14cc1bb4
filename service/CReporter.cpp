#include "CReporter.h"

#include <cstdarg>

#include "WideFormat.h"
#include "vq/devpath.h"

CReporter::CReporter(CLog& log) : log_(log) {}

CReporter::~CReporter() { CloseReport(); }

bool CReporter::OpenReport(const char* path) {
  CloseReport();
  report_ = VQOpenStream(path, "w");
  return report_ != nullptr;
}

void CReporter::CloseReport() {
  if (report_ != nullptr) {
    std::fclose(report_);
    report_ = nullptr;
  }
}

void CReporter::Emit(bool toReport, const char* text) {
  log_.Print("%s", text);
  if (toReport && report_ != nullptr) {
    std::fprintf(report_, "%s\n", text);
    // The pen drive may be pulled or the service stopped at any moment: every line is handed
    // to the file system as it is written, as the log's lines are.
    std::fflush(report_);
  }
}

void CReporter::ReportLineV(bool toReport, const char* format, va_list args) {
  char text[kTextMax + 1];
  text[0] = '\0';
  if (format != nullptr) std::vsnprintf(text, sizeof text, format, args);
  Emit(toReport, text);
}

void CReporter::ReportLine(bool toReport, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportLineV(toReport, format, args);
  va_end(args);
}

void CReporter::ReportLineWV(bool toReport, const WCHAR* format, va_list args) {
  WCHAR wide[kTextMax + 1];
  WideFormatV(wide, kTextMax + 1, format, args);
  char text[kTextMax + 1];
  int i = 0;
  for (; i < kTextMax && wide[i] != 0; ++i) text[i] = static_cast<char>(wide[i] & 0xFF);
  text[i] = '\0';
  Emit(toReport, text);
}

void CReporter::ReportLineW(bool toReport, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  ReportLineWV(toReport, format, args);
  va_end(args);
}
