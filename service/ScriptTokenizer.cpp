/*
 * Cuts a script into pieces of bounded length, trims their ends and splits them into words. A
 * piece comes from a stream or from memory, is stripped in place and is then walked by repeated
 * NextToken calls on one cursor. No state is kept here between calls: the position lives in the
 * stream, the offset or the cursor.
 */
#include "ScriptTokenizer.h"

#include <cstring>

bool ReadScriptLine(FILE* script, char (&line)[kScriptLineSize], bool* lineEnded) {
  if (script == nullptr || std::fgets(line, static_cast<int>(kScriptLineSize), script) == nullptr) {
    line[0] = '\0';
    return false;
  }
  if (lineEnded != nullptr) {
    // A full buffer without its line end leaves the rest of the line for the next read, unless
    // the file ends right there.
    const size_t length = std::strlen(line);
    bool ended = true;
    // With 99 characters before the line end, the next byte is that line end: ended becomes false
    // and the next piece is "\n" alone.
    if (length == kScriptLineSize - 1 && line[length - 1] != '\n') {
      const int next = std::fgetc(script);
      if (next != EOF) {
        std::ungetc(next, script);
        ended = false;
      }
    }
    *lineEnded = ended;
  }
  return true;
}

bool ReadScriptLine(const char* text, size_t size, size_t& offset, char (&line)[kScriptLineSize]) {
  if (text == nullptr || offset >= size) {
    line[0] = '\0';
    return false;
  }
  // As fgets: up to 99 bytes, up to and including a line end.
  size_t n = 0;
  // A line of 120 bytes, line end included, comes out as 99 bytes and then 21.
  while (n + 1 < kScriptLineSize && offset < size) {
    const char c = text[offset++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return true;
}

void StripScriptLine(char* line) {
  if (line == nullptr) return;
  size_t length = std::strlen(line);
  while (length > 0) {
    const unsigned char last = static_cast<unsigned char>(line[length - 1]);
    if (last < 1 || last > 32) break;
    line[--length] = '\0';
  }
}

bool NextToken(const char*& cursor, char* word, size_t wordSize, ScriptTokenInfo* info) {
  if (cursor == nullptr) return false;
  while (*cursor == ' ') ++cursor;
  if (info != nullptr) *info = ScriptTokenInfo{cursor, cursor, false, false, false};
  if (*cursor == '\0') return false;

  bool quoted = false, sawQuote = false, cut = false;
  size_t length = 0;
  // Characters that do not fit are dropped, yet the cursor still passes the whole word.
  auto append = [&](char c) {
    if (word != nullptr && length + 1 < wordSize) word[length++] = c;
    else cut = true;
  };
  while (*cursor != '\0' && (quoted || *cursor != ' ')) {
    // The pair is tested before the single quote, which would otherwise switch the mode twice and
    // add nothing: "a b""c" gives a b"c.
    if (cursor[0] == '"' && cursor[1] == '"') {
      append('"');
      cursor += 2;
    } else if (*cursor == '"') {
      quoted = !quoted;
      sawQuote = true;
      ++cursor;
    } else {
      append(*cursor++);
    }
  }
  if (word != nullptr && wordSize > 0) word[length] = '\0';
  if (info != nullptr) {
    info->end = cursor;
    info->quoted = sawQuote;
    info->openQuote = quoted;
    info->cut = cut;
  }
  return length > 0;
}
