// The text class of another maker's network settings library, written in C++ like ours and
// named like ours: CStr, with a Length of its own over a different layout (a count, then the
// characters). The library is built only for the tests, in place of libVQSetTCPIP.so.
#pragma once

#include <cstdint>

#include "vq/oleauto.h"

class CStr {
 public:
  // The first count characters of text (text may be null when count is 0).
  CStr(const OLECHAR* text, UINT count);
  // Out of line, in its own file: the library's calls to it go through its symbol, as every
  // call of a C++ library built without -Bsymbolic does.
  int16_t Length() const;
  OLECHAR At(UINT index) const { return index < count_ ? text_[index] : 0; }

 private:
  UINT count_;
  const OLECHAR* text_;
};
