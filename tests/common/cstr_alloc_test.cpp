// CStr when memory runs out: the operation that needed a buffer leaves the string as it was.
// This program replaces the global allocation functions (all on malloc/free, so sanitizers see
// matching pairs) and can make the non-throwing array form, the one CStr uses, fail.
#include "CStr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {
bool g_failNothrow = false;

void* Allocate(size_t size) { return malloc(size != 0 ? size : 1); }
}  // namespace

void* operator new(size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return g_failNothrow ? nullptr : Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return g_failNothrow ? nullptr : Allocate(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

// Runs one step with every CStr allocation failing.
template <typename Step>
void WithoutMemory(Step step) {
  g_failNothrow = true;
  step();
  g_failNothrow = false;
}

TEST(CStrAllocTest, GrowingOperationsLeaveTheStringAsItWas) {
  // Each step needs a buffer larger than the 32 elements the string has.
  struct Case {
    const char* name;
    void (*step)(CStr& s, const CStr& longer, const char* longerNarrow);
  };
  const Case cases[] = {
      {"Assign narrow", [](CStr& s, const CStr&, const char* narrow) { s.Assign(narrow); }},
      {"Assign wide", [](CStr& s, const CStr& longer, const char*) { s.Assign(longer.Wide()); }},
      {"Assign CStr", [](CStr& s, const CStr& longer, const char*) { s.Assign(longer); }},
      {"Append narrow", [](CStr& s, const CStr&, const char*) { s.Append("a text of more than 14 chars"); }},
      {"Append CStr", [](CStr& s, const CStr& longer, const char*) { s.Append(longer); }},
      {"Append self", [](CStr& s, const CStr&, const char*) {
         for (int i = 0; i < 6; ++i) s.Append(s);
       }},
      {"Reserve", [](CStr& s, const CStr&, const char*) { s.Reserve(500, false); }},
      {"HexEncode", [](CStr& s, const CStr&, const char*) { s.HexEncode(); }},
      {"LoadResource", [](CStr& s, const CStr&, const char*) { EXPECT_FALSE(s.LoadResource(1, GetModuleHandleW(nullptr))); }},
  };
  const std::string text(100, 'L');
  const CStr longer(text.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStr s("0123456789ABCDEF");  // capacity 32
    WithoutMemory([&] { c.step(s, longer, text.c_str()); });
    EXPECT_EQ(s.Capacity(), 32);
    EXPECT_EQ(s.Length(), 16);
    EXPECT_STREQ(s.Narrow(), "0123456789ABCDEF");
  }
}

TEST(CStrAllocTest, OperationsWithinTheBufferStillWork) {
  CStr s("0123456789");
  WithoutMemory([&] {
    s.Assign("abc").Append("def").Append(u'g');
    s.MakeUpper();
  });
  EXPECT_STREQ(s.Narrow(), "ABCDEFG");
}

TEST(CStrAllocTest, AbsentStringsStayAbsent) {
  CStr s;
  WithoutMemory([&] {
    s.Assign("text");
    s.Append("more");
    s.Append(u'x');
  });
  EXPECT_TRUE(s.IsAbsent());
  EXPECT_STREQ(s.Narrow(), "<null>");

  CStr source("source");
  int32_t before = CStr::LiveCount();
  WithoutMemory([&] {
    CStr copy(source);
    EXPECT_TRUE(copy.IsAbsent());
    EXPECT_EQ(CStr::LiveCount(), before + 1);
  });
  EXPECT_EQ(CStr::LiveCount(), before);
}

TEST(CStrAllocTest, NarrowViewThatCannotGrowIsCut) {
  CStr s("abc");
  WithoutMemory([&] { EXPECT_STREQ(s.Narrow(), ""); });  // no view buffer at all yet
  EXPECT_STREQ(s.Narrow(), "abc");
  s.Append("defgh");
  WithoutMemory([&] { EXPECT_STREQ(s.Narrow(), "abc"); });  // the old 4-byte view
  EXPECT_STREQ(s.Narrow(), "abcdefgh");
}

}  // namespace
