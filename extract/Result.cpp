// The run: PrintDot, CheckResult, the extractor's one way to report a failed library call, in the
// library's own words ("<message> - <text of the code>."), and the section chosen last.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "CStr.h"
#include "Extract.h"
#include "NumberText.h"
#include "VQClient.h"

bool CRun::CheckResult(const char* message, int32_t code) {
  if (code == VQ_OK) return true;
  CountFailure();
  BSTR text = nullptr;
  int32_t found = ResultString(code, &text);
  CStr reason;
  if (found == VQ_OK && text != nullptr)
    reason.Assign(static_cast<const WCHAR*>(text));
  else
    reason.Format("result code %d", static_cast<int>(code));  // the library has no text for it
  printf("%s - %s.\n", message, reason.Narrow());
  fflush(stdout);
  SysFreeString(text);
  return false;
}

void CRun::SelectSection(CIniFile& ini, NameFormat format, int id) {
  NameText(section_, sizeof section_, format, id);
  ini.SetSection(section_);
}

void CRun::SelectSection(CIniFile& ini, const char* name) {
  size_t length = strlen(name);
  if (length >= sizeof section_) length = sizeof section_ - 1;
  memcpy(section_, name, length);
  section_[length] = '\0';
  ini.SetSection(section_);
}

void PrintDot() {
  using Clock = std::chrono::steady_clock;
  static bool flushed = false;
  static Clock::time_point lastFlush;
  fputs(".", stdout);
  Clock::time_point now = Clock::now();
  if (!flushed || now - lastFlush >= std::chrono::milliseconds(100)) {
    fflush(stdout);
    flushed = true;
    lastFlush = now;
  }
}
