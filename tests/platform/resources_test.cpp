/*
 * Checks string lookup by module and id: VQRegisterStringTable ties a table to a module handle,
 * and LoadStringW then copies an entry into the caller's buffer and returns its length without the
 * terminator. Tests that load strings register a table first. A failed load returns 0, and the
 * last error tells the causes apart.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include "vq/strtable.h"

namespace {
const VQStringResource kTable[] = {
    {1, u"Forecourt"},
    {2, u""},
    {7, u"Pen drive found."},
};
}

TEST(StringResources, ProgramModuleIsNullNameOnly) {
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(StringResources, CopiesAndTruncatesToTheBuffer) {
  VQRegisterStringTable(GetModuleHandleW(nullptr), kTable, 3);
  struct Case {
    int cch;
    int expected;
    std::u16string text;
  } cases[] = {
      {64, 9, u"Forecourt"},  // room to spare
      {10, 9, u"Forecourt"},  // exactly fits with the terminator
      {9, 8, u"Forecour"},    // one short: cut, still terminated
      {2, 1, u"F"},
      {1, 0, u""},            // room for the terminator only
  };
  for (const Case& c : cases) {
    // One element more than the largest cch, 64, so buffer[c.cch] exists in each case. For cch 9
    // the text fills 0 to 7, the terminator sits at 8, and the '#' at 9 must survive.
    WCHAR buffer[65];
    for (WCHAR& w : buffer) w = u'#';
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 1, buffer, c.cch), c.expected) << c.cch;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.cch;
    EXPECT_EQ(buffer[c.cch], u'#') << "wrote past the buffer at cch " << c.cch;
  }
  // A null module is the program's own.
  WCHAR buffer[32];
  EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 32), 16);
  EXPECT_EQ(std::u16string(buffer), u"Pen drive found.");
}

TEST(StringResources, MissingEmptyAndUnregisteredFail) {
  VQRegisterStringTable(GetModuleHandleW(nullptr), kTable, 3);
  // Only the first element starts as '#'; finding 0 there later shows that the failed load emptied
  // the buffer.
  WCHAR buffer[16] = {u'#'};
  SetLastError(0);
  EXPECT_EQ(LoadStringW(nullptr, 99, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 16), 0);  // an empty string is no resource
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadStringW(nullptr, 1, nullptr, 16), 0);

  static char otherModule;
  SetLastError(0);
  EXPECT_EQ(LoadStringW(&otherModule, 1, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST(StringResources, RegisteringAgainReplacesTheTable) {
  static const VQStringResource other[] = {{1, u"Replaced"}};
  // Its address serves as a separate module handle. Id 7 is only in the first table, so its
  // failure below shows replacement, not merging.
  static char module;
  VQRegisterStringTable(&module, kTable, 3);
  VQRegisterStringTable(&module, other, 1);
  WCHAR buffer[16];
  EXPECT_EQ(LoadStringW(&module, 1, buffer, 16), 8);
  EXPECT_EQ(std::u16string(buffer), u"Replaced");
  EXPECT_EQ(LoadStringW(&module, 7, buffer, 16), 0);
}
