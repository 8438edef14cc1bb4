// OLE Automation strings. Layout: a 32-bit byte count, the text, a 0 terminator; the BSTR
// points at the text. One allocator for the whole process (this library).
#include <cstdlib>
#include <cstring>

#include "vq/errors.h"
#include "vq/oleauto.h"

namespace {
// The byte count must fit the 32-bit prefix, with room for the prefix and terminator.
constexpr UINT kMaxChars = (0xFFFFFFFFu - 8u) / 2u;

uint32_t* Prefix(BSTR str) { return reinterpret_cast<uint32_t*>(str) - 1; }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  if (len > kMaxChars) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  size_t bytes = sizeof(uint32_t) + static_cast<size_t>(len) * sizeof(OLECHAR) + sizeof(OLECHAR);
  auto* block = static_cast<uint32_t*>(malloc(bytes));
  if (block == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  block[0] = len * static_cast<UINT>(sizeof(OLECHAR));
  auto* str = reinterpret_cast<BSTR>(block + 1);
  if (text != nullptr) {
    memmove(str, text, static_cast<size_t>(len) * sizeof(OLECHAR));
  } else {
    memset(str, 0, static_cast<size_t>(len) * sizeof(OLECHAR));
  }
  str[len] = 0;
  return str;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t len = 0;
  while (text[len] != 0) ++len;
  if (len > kMaxChars) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<UINT>(len));
}

void SysFreeString(BSTR str) {
  if (str != nullptr) free(Prefix(str));
}

UINT SysStringLen(BSTR str) {
  if (str == nullptr) return 0;
  return *Prefix(str) / static_cast<UINT>(sizeof(OLECHAR));
}
