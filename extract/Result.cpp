// CheckResult: the extractor's one way to report a failed library call, in the library's own
// words: "<message> - <text of the code>.".
#include <cstdint>
#include <cstdio>

#include <windows.h>

#include "CStr.h"
#include "Extract.h"
#include "VQClient.h"

namespace {
int32_t failuresReported = 0;
}  // namespace

int32_t FailuresReported() { return failuresReported; }
void CountFailure() { ++failuresReported; }

bool CheckResult(const char* message, int32_t code) {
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
