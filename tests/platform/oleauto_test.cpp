#include <gtest/gtest.h>

#include <cstring>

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
