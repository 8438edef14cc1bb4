// Internal: wide platform texts to the narrow bytes used for host names.
#pragma once

#include <cstddef>

#include "vq/types.h"

namespace vq {

// Narrows a 0-terminated wide text into out (outSize bytes) the way the system narrows text:
// a character below 0x100 becomes one byte. A character from 0x100 up has no byte of its own
// and would name another file, so it is refused (ERROR_INVALID_NAME). A text that does not fit
// gives ERROR_FILENAME_EXCED_RANGE. Returns the length, or -1 with the last error set.
int NarrowPlatformText(LPCWSTR text, char* out, size_t outSize);

// A narrow name byte folded to lower case the way the board's file system compares names
// (ASCII and Latin-1 letters).
inline unsigned char FoldNameCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

}  // namespace vq
