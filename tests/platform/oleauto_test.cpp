#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <windows.h>

TEST(OleStrings, LengthPrefixIsByteCountAndTextIsTerminated) {
  const OLECHAR text[] = u"Tank";
  BSTR s = SysAllocStringLen(text, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  uint32_t prefix = 0;
  memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(std::u16string(s), u"Tank");
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);
}

TEST(OleStrings, EmbeddedZerosCountAndSurvive) {
  const OLECHAR text[] = {u'a', 0, u'b', 0, u'c'};
  BSTR s = SysAllocStringLen(text, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(std::u16string(s, 5), std::u16string(text, 5));
  EXPECT_EQ(s[5], 0);
  SysFreeString(s);
}

TEST(OleStrings, NullTextGivesZeroedStringOfTheLength) {
  BSTR s = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(s[i], 0) << i;
  SysFreeString(s);

  BSTR empty = SysAllocStringLen(u"ignored", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(OleStrings, AllocStringCopiesUpToTerminatorAndNullsAreHarmless) {
  BSTR s = SysAllocString(u"Grade01");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 7u);
  EXPECT_EQ(std::u16string(s), u"Grade01");
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(OleStrings, ImpossibleLengthFailsInsteadOfWrapping) {
  SetLastError(0);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

// The blocks of freed short strings are used again: every string stays whole while others come
// and go (lengths on both sides of each size step), and one made without a text is all zeros
// even in a block whose earlier string had none.
namespace {

char16_t PatternUnit(unsigned id, UINT i) { return static_cast<char16_t>(0x41 + (id * 31 + i * 7) % 0xFF00); }

void Fill(std::vector<char16_t>& text, unsigned id, UINT len) {
  text.resize(len);
  for (UINT i = 0; i < len; ++i) text[i] = PatternUnit(id, i);
}

// Checks a string made from Fill(id, len) and frees it.
void CheckAndFree(BSTR s, unsigned id, UINT len) {
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(SysStringLen(s), len) << id;
  uint32_t prefix = 0;
  memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  ASSERT_EQ(prefix, len * 2u) << id;
  for (UINT i = 0; i < len; ++i) ASSERT_EQ(s[i], PatternUnit(id, i)) << id << " at " << i;
  ASSERT_EQ(s[len], 0) << id;
#if defined(__GLIBC__)
  // The block (kept or new) has room for the prefix, the text and the terminator.
  ASSERT_GE(malloc_usable_size(reinterpret_cast<char*>(s) - 4), 4u + 2u * len + 2u) << id << " length " << len;
#endif
  SysFreeString(s);
}

UINT RandomLength(std::mt19937& rng) {
  static const UINT kEdges[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 55, 56, 63, 64, 65, 200};
  return rng() % 2 == 0 ? kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])] : static_cast<UINT>(rng() % 80);
}

}  // namespace

TEST(OleStrings, ReusedBlocksKeepEveryStringWhole) {
  struct Live {
    BSTR s;
    unsigned id;
    UINT len;
  };
  std::mt19937 rng(7);
  std::vector<Live> live;
  std::vector<char16_t> text;
  for (unsigned id = 0; id < 30000; ++id) {
    if (!live.empty() && (rng() % 2 == 0 || live.size() > 200)) {
      size_t at = rng() % live.size();
      ASSERT_NO_FATAL_FAILURE(CheckAndFree(live[at].s, live[at].id, live[at].len));
      live[at] = live.back();
      live.pop_back();
    }
    UINT len = RandomLength(rng);
    Fill(text, id, len);
    live.push_back({SysAllocStringLen(text.data(), len), id, len});
  }
  for (const Live& l : live) ASSERT_NO_FATAL_FAILURE(CheckAndFree(l.s, l.id, l.len));
}

TEST(OleStrings, StringWithoutTextIsZeroedInAReusedBlock) {
  std::vector<char16_t> text(80, u'\xFFFF');
  for (UINT len = 0; len <= 70; ++len) {
    // Blocks of every length of len's size step, full of text, freed; then the new string.
    std::vector<BSTR> old;
    for (UINT other = len & ~7u; other < (len & ~7u) + 8; ++other) old.push_back(SysAllocStringLen(text.data(), other));
    for (BSTR s : old) SysFreeString(s);
    BSTR s = SysAllocStringLen(nullptr, len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), len);
    for (UINT i = 0; i <= len; ++i) ASSERT_EQ(s[i], 0) << len << " at " << i;
    SysFreeString(s);
  }
}

// A short string freed twice is given out once: the second free sees the kept block's mark
// and leaves it alone, instead of keeping the block twice and handing it to two strings.
// (Sanitizer builds keep nothing, and report a second free as they should.)
TEST(OleStrings, ASecondFreeOfAKeptBlockDoesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "nothing is kept in this build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "nothing is kept in this build";
#endif
#endif
  // Every kept block of the size step of 20 characters taken, so that the next free keeps.
  std::vector<BSTR> drained;
  for (int i = 0; i < 40; ++i) drained.push_back(SysAllocStringLen(nullptr, 20));
  BSTR twice = drained.back();
  drained.pop_back();
  SysFreeString(twice);
  SysFreeString(twice);
  BSTR first = SysAllocStringLen(u"first string of 20ch", 20);
  BSTR second = SysAllocStringLen(u"second string of 20c", 20);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::u16string(first, SysStringLen(first)), u"first string of 20ch");
  EXPECT_EQ(std::u16string(second, SysStringLen(second)), u"second string of 20c");
  SysFreeString(first);
  SysFreeString(second);
  for (BSTR s : drained) SysFreeString(s);
}

// Threads make, check and free strings, half of them made by another thread.
TEST(OleStrings, ThreadsShareTheKeptBlocks) {
  struct Handed {
    BSTR s;
    unsigned id;
    UINT len;
  };
  std::mutex lock;
  std::vector<Handed> handed;
  std::atomic<bool> failed{false};
  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<char16_t> text;
    for (unsigned n = 0; n < 20000 && !failed; ++n) {
      unsigned id = seed * 100000 + n;
      UINT len = RandomLength(rng);
      Fill(text, id, len);
      BSTR s = SysAllocStringLen(text.data(), len);
      Handed mine{s, id, len};
      if (rng() % 2 == 0) {
        std::lock_guard<std::mutex> hold(lock);
        handed.push_back(mine);
        const size_t at = rng() % handed.size();
        mine = handed[at];
        handed[at] = handed.back();
        handed.pop_back();
      }
      bool whole = mine.s != nullptr && SysStringLen(mine.s) == mine.len && mine.s[mine.len] == 0;
      for (UINT i = 0; whole && i < mine.len; ++i) whole = mine.s[i] == PatternUnit(mine.id, i);
      if (!whole) failed = true;
      SysFreeString(mine.s);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(failed);
  for (const Handed& h : handed) ASSERT_NO_FATAL_FAILURE(CheckAndFree(h.s, h.id, h.len));
}

#if defined(__GLIBC__)
// What is kept stays small: freeing many short strings gives their memory back.
TEST(OleStrings, KeptBlocksStayFew) {
  std::vector<BSTR> many;
  many.reserve(8000);
  const size_t before = mallinfo2().uordblks;
  for (UINT i = 0; i < 8000; ++i) many.push_back(SysAllocStringLen(nullptr, i % 64));
  const size_t held = mallinfo2().uordblks;
  for (BSTR s : many) SysFreeString(s);
  const size_t after = mallinfo2().uordblks;
  if (held - before < 100000) GTEST_SKIP() << "the allocator does not count its blocks here";
  EXPECT_LT(after - std::min(after, before), 64u * 1024u) << "held " << (held - before);
}
#endif
