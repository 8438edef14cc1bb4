#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include "vq/cmdline.h"

namespace {

std::vector<std::string> Split(const char* line) {
  char storage[512];
  char* argv[32];
  int n = VQSplitCommandLine(line, storage, sizeof storage, argv, 32);
  std::vector<std::string> out;
  if (n < 0) {
    out.push_back("<fail>");
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back(argv[i]);
  return out;
}

}  // namespace

TEST(CommandLineSplit, FollowsThePlatformRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"export \\config.ini", {"export", "\\config.ini"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"-Q -C \"\\VQLogL01.zip\" \"\\VQLog.L01\"", {"-Q", "-C", "\\VQLogL01.zip", "\\VQLog.L01"}},
      {"\"\\Hard Disk\\prog.exe\" x", {"\\Hard Disk\\prog.exe", "x"}},
      {"a\"b c\"d", {"ab cd"}},                  // quotes group inside a word
      {"\"\"", {""}},                            // an empty quoted argument counts
      {"a \"\" b", {"a", "", "b"}},
      {"\"a\"\"b\"", {"a\"b"}},                  // "" inside quotes: a literal quote
      {"a\\\\b", {"a\\\\b"}},                    // backslashes not before a quote are literal
      {"a\\\"b", {"a\"b"}},                      // 1 backslash + quote: literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},              // 2 backslashes + quote: one backslash, quote opens
      {"a\\\\\\\"b", {"a\\\"b"}},                // 3 backslashes + quote: one backslash, literal quote
      {"a\\\\\\\\\"b\"", {"a\\\\b"}},            // 4 + quote: two backslashes, quotes group
      {"\"trailing\\\\\"", {"trailing\\"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"a;b $(x) `id` | > *", {"a;b", "$(x)", "`id`", "|", ">", "*"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.args) << "[" << c.line << "]";
}

TEST(CommandLineSplit, TooSmallStorageOrVectorFails) {
  char storage[8];
  char* argv[2];
  EXPECT_EQ(VQSplitCommandLine("abc def", storage, sizeof storage, argv, 2), 2);
  EXPECT_STREQ(argv[0], "abc");
  EXPECT_STREQ(argv[1], "def");
  EXPECT_EQ(VQSplitCommandLine("abc defg", storage, sizeof storage, argv, 2), -1);  // 9 bytes needed
  EXPECT_EQ(VQSplitCommandLine("a b c", storage, sizeof storage, argv, 2), -1);
  EXPECT_EQ(VQSplitCommandLine(nullptr, storage, sizeof storage, argv, 2), 0);
  EXPECT_EQ(VQSplitCommandLine("a", nullptr, 8, argv, 2), -1);
}
