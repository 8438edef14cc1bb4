// The script's line format: how a line splits into words, how lines are cut and read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptTokenizer.h"

namespace {

// Every word of the line as NextToken gives them, after the trailing codes are removed.
std::vector<std::string> Words(std::string line) {
  char buffer[kScriptLineSize];
  std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
  StripScriptLine(buffer);
  std::vector<std::string> words;
  const char* cursor = buffer;
  char word[kScriptWordSize];
  while (NextToken(cursor, word)) words.emplace_back(word);
  return words;
}

using Split = std::vector<std::string>;

struct Case {
  const char* line;
  Split words;
};

TEST(ScriptTokenizer, SplitsLinesAsTheBoardDoes) {
  const Case cases[] = {
      {"", {}},
      {"     ", {}},
      {" \t \t", {}},
      {"\r\n", {}},
      {"REM Hello world", {"REM", "Hello", "world"}},
      {"REM \"Hello world\"", {"REM", "Hello world"}},
      {"rem \"Hello world\" more", {"rem", "Hello world", "more"}},
      {"copy \\Hard Disk\\*.dll \\Windows", {"copy", "\\Hard", "Disk\\*.dll", "\\Windows"}},
      {"copy \"\\Hard Disk\\*.dll\" \\Windows", {"copy", "\\Hard Disk\\*.dll", "\\Windows"}},
      {"exec \\Hard Disk\\setup.exe", {"exec", "\\Hard", "Disk\\setup.exe"}},
      // Two double quotes stand for one, outside and inside quoted mode.
      {"say \"\"", {"say", "\""}},
      {"say a\"\"b", {"say", "a\"b"}},
      {"say \"a \"\" b\"", {"say", "a \" b"}},
      {"say x\"y z\"w", {"say", "xy zw"}},
      // An open quote runs to the end of the line, spaces and all.
      {"say \"open  quote runs", {"say", "open  quote runs"}},
      // A lone open quote makes an empty word, which counts as missing.
      {"say \"", {"say"}},
      // Only spaces separate: a tab belongs to its word; trailing codes go.
      {"set\tIP 1.2.3.4\t\r\n", {"set\tIP", "1.2.3.4"}},
      {"  a   b  ", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.line), c.words) << "line: " << c.line;
}

TEST(ScriptTokenizer, EndOfLineLeavesTheWordAsItWas) {
  const char line[] = "one   ";
  const char* cursor = line;
  char word[kScriptWordSize];
  ASSERT_TRUE(NextToken(cursor, word));
  EXPECT_STREQ(word, "one");
  EXPECT_FALSE(NextToken(cursor, word));
  EXPECT_STREQ(word, "one");
  EXPECT_EQ(*cursor, '\0');
}

TEST(ScriptTokenizer, CursorStopsOnTheSpaceAfterTheWord) {
  const char line[] = "ab \"c d\" e";
  const char* cursor = line;
  char word[kScriptWordSize];
  ScriptTokenInfo info;
  ASSERT_TRUE(NextToken(cursor, word, &info));
  EXPECT_EQ(cursor, line + 2);
  EXPECT_FALSE(info.quoted);
  ASSERT_TRUE(NextToken(cursor, word, &info));
  EXPECT_STREQ(word, "c d");
  EXPECT_TRUE(info.quoted);
  EXPECT_FALSE(info.openQuote);
  EXPECT_EQ(info.start, line + 3);
  EXPECT_EQ(cursor, line + 8);
}

TEST(ScriptTokenizer, WordIsCutToItsBufferNeverPastIt) {
  const char line[] = "abcdefgh";
  const char* cursor = line;
  char word[5];
  std::memset(word, 'X', sizeof word);
  ScriptTokenInfo info;
  ASSERT_TRUE(NextToken(cursor, word, &info));
  EXPECT_STREQ(word, "abcd");
  EXPECT_TRUE(info.cut);
  EXPECT_EQ(*cursor, '\0');
}

TEST(ScriptTokenizer, StripRemovesOnlyCodesOneToThirtyTwo) {
  char line[] = "abc \x01\x1f \t\r\n";
  StripScriptLine(line);
  EXPECT_STREQ(line, "abc");
  char high[] = "abc\xA0";
  StripScriptLine(high);
  EXPECT_STREQ(high, "abc\xA0");
}

// A long line is read in pieces of 99 characters; the reader tells where a line goes on.
TEST(ScriptTokenizer, LongLinesAreReadInPiecesOf99) {
  const std::string first(99, 'a'), rest(51, 'b'), exact(99, 'c');
  const std::string text = first + rest + "\n" + exact + "\n" + "last";
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  rewind(f);
  char line[kScriptLineSize];
  bool ended = false;
  std::vector<std::pair<std::string, bool>> pieces;
  while (ReadScriptLine(f, line, &ended)) pieces.emplace_back(line, ended);
  fclose(f);
  const std::vector<std::pair<std::string, bool>> expected = {
      {first, false}, {rest + "\n", true}, {exact, false}, {"\n", true}, {"last", true}};
  EXPECT_EQ(pieces, expected);
}

TEST(ScriptTokenizer, PieceOf99AtTheEndOfTheFileEndsItsLine) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs(std::string(99, 'z').c_str(), f);
  rewind(f);
  char line[kScriptLineSize];
  bool ended = false;
  ASSERT_TRUE(ReadScriptLine(f, line, &ended));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(ReadScriptLine(f, line, &ended));
  fclose(f);
}

}  // namespace
