/*
 * Narrows wide text one character at a time; on failure out may hold an unterminated part.
 */
#include "files/PathText.h"

#include "vq/errors.h"

namespace vq {

int NarrowPlatformText(LPCWSTR text, char* out, size_t outSize) {
  if (text == nullptr || out == nullptr || outSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (text[n] >= 0x100) {
      SetLastError(ERROR_INVALID_NAME);
      return -1;
    }
    // Keeps room for the terminator: with outSize 4, three characters fit, a fourth fails.
    if (n + 1 >= outSize) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return -1;
    }
    out[n] = static_cast<char>(text[n]);
  }
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace vq
