// OLE Automation strings. Layout: a 32-bit byte count, the text, a 0 terminator; the BSTR
// points at the text. One allocator for the whole process (this library).
//
// Short strings come and go by the thousand (every text a library call returns), so the
// blocks of freed short strings are kept for the next ones, a few of each size: a string of
// fewer than kKeptChars characters gets a block of its size class (kClassChars characters
// per step), whoever frees it. The keep is shared by all threads behind a flag that is only
// ever tried: a thread that finds it taken goes to malloc and free instead of waiting.
// Sanitizer builds keep nothing, so that every string is a block of its own size for them.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq/errors.h"
#include "vq/oleauto.h"

#if defined(__SANITIZE_ADDRESS__)
#define VQ_OLE_KEEP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_OLE_KEEP_BLOCKS 0
#endif
#endif
#ifndef VQ_OLE_KEEP_BLOCKS
#define VQ_OLE_KEEP_BLOCKS 1
#endif

namespace {
// The byte count must fit the 32-bit prefix, with room for the prefix and terminator.
constexpr UINT kMaxChars = (0xFFFFFFFFu - 8u) / 2u;

uint32_t* Prefix(BSTR str) { return reinterpret_cast<uint32_t*>(str) - 1; }

// The block of a string of len characters: its prefix, the text and the terminator.
size_t ExactBytes(UINT len) {
  return sizeof(uint32_t) + static_cast<size_t>(len) * sizeof(OLECHAR) + sizeof(OLECHAR);
}

#if VQ_OLE_KEEP_BLOCKS
constexpr UINT kClassChars = 8;
constexpr UINT kClasses = 8;
constexpr UINT kKeptChars = kClassChars * kClasses;
// At most this many blocks of each class wait for reuse (under 20 KB in all).
constexpr int kKeptPerClass = 16;
// The prefix of a kept block: no string has it (its byte count would not fit with the
// terminator), so freeing a kept block again is seen and does nothing.
constexpr uint32_t kKeptMark = 0xFFFFFFFFu;

// A kept block: its prefix, then (where the text went) the next kept block of its class.
struct KeptBlock {
  uint32_t mark;
  KeptBlock* next;
};
static_assert(sizeof(KeptBlock) <= sizeof(uint32_t) + kClassChars * sizeof(OLECHAR),
              "a kept block must fit in the smallest class");

// A block for every length of its class: room for the longest of them and its terminator.
size_t ClassBytes(UINT sizeClass) { return sizeof(uint32_t) + (sizeClass + 1) * kClassChars * sizeof(OLECHAR); }

struct Keep {
  std::atomic<bool> taken{false};
  KeptBlock* first[kClasses] = {};
  int count[kClasses] = {};
};
Keep g_keep;

// A kept block of the class, or null (none kept, or another thread at the keep just now).
void* TakeKept(UINT sizeClass) {
  if (g_keep.taken.exchange(true, std::memory_order_acquire)) return nullptr;
  KeptBlock* block = g_keep.first[sizeClass];
  if (block != nullptr) {
    g_keep.first[sizeClass] = block->next;
    --g_keep.count[sizeClass];
  }
  g_keep.taken.store(false, std::memory_order_release);
  return block;
}

// Keeps the block when its class has room; false when the caller must free it.
bool KeepBlock(void* memory, UINT sizeClass) {
  if (g_keep.taken.exchange(true, std::memory_order_acquire)) return false;
  bool kept = g_keep.count[sizeClass] < kKeptPerClass;
  if (kept) {
    auto* block = static_cast<KeptBlock*>(memory);
    block->mark = kKeptMark;
    block->next = g_keep.first[sizeClass];
    g_keep.first[sizeClass] = block;
    ++g_keep.count[sizeClass];
  }
  g_keep.taken.store(false, std::memory_order_release);
  return kept;
}
#endif
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  if (len > kMaxChars) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  void* memory = nullptr;
#if VQ_OLE_KEEP_BLOCKS
  if (len < kKeptChars) {
    const UINT sizeClass = len / kClassChars;
    memory = TakeKept(sizeClass);
    if (memory == nullptr) memory = malloc(ClassBytes(sizeClass));
  } else {
    memory = malloc(ExactBytes(len));
  }
#else
  memory = malloc(ExactBytes(len));
#endif
  auto* block = static_cast<uint32_t*>(memory);
  if (block == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  block[0] = len * static_cast<UINT>(sizeof(OLECHAR));
  auto* str = reinterpret_cast<BSTR>(block + 1);
  if (text != nullptr) {
    memmove(str, text, static_cast<size_t>(len) * sizeof(OLECHAR));
#if VQ_OLE_KEEP_BLOCKS
  } else if (len < kClassChars) {
    // The whole text of a block of the first class (or of the second, below): a fixed size
    // takes no call.
    memset(str, 0, kClassChars * sizeof(OLECHAR));
  } else if (len < 2 * kClassChars) {
    memset(str, 0, 2 * kClassChars * sizeof(OLECHAR));
#endif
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
  if (str == nullptr) return;
  uint32_t* block = Prefix(str);
#if VQ_OLE_KEEP_BLOCKS
  const uint32_t bytes = *block;
  if (bytes == kKeptMark) return;
  const UINT len = bytes / static_cast<UINT>(sizeof(OLECHAR));
  if (len < kKeptChars && KeepBlock(block, len / kClassChars)) return;
#endif
  free(block);
}

UINT SysStringLen(BSTR str) {
  if (str == nullptr) return 0;
  return *Prefix(str) / static_cast<UINT>(sizeof(OLECHAR));
}
