// The setup script's line format, shared by the board's interpreter and the technician's script
// checker, so that both read and split a line in exactly the same way.
//
// A script is read in pieces of at most 99 bytes (a 100-byte buffer and the C library's line
// reader); the rest of a longer line is the next piece, run as a line of its own. Trailing
// bytes 1 to 32 are removed. Words are separated by spaces only (a tab belongs to its word); a
// double quote switches quoted mode, in which spaces belong to the word; two double quotes in a
// row stand for one double quote, in or out of quoted mode; an open quote runs to the line end.
#pragma once

#include <cstddef>
#include <cstdio>

// Bytes of the line buffer: 99 characters and the terminator. No word is longer than a line.
constexpr size_t kScriptLineSize = 100;
constexpr size_t kScriptWordSize = kScriptLineSize;

// Reads the next piece of the script into line, as the board reads it. False at the end of the
// file (or on a read error). When lineEnded is given it tells whether this piece reached the
// end of its line in the file (its line end, or the end of the file); false means the next
// piece continues the same line of the file.
bool ReadScriptLine(FILE* script, char (&line)[kScriptLineSize], bool* lineEnded = nullptr);

// The same pieces from a script held in memory (size bytes at text): offset is where the next
// piece starts, advanced past it. A zero byte ends the piece's text as it does for the stream.
bool ReadScriptLine(const char* text, size_t size, size_t& offset, char (&line)[kScriptLineSize]);

// Removes the trailing characters with codes 1 to 32 (blanks, tabs, line ends, other controls).
void StripScriptLine(char* line);

// What the checker needs to know about a word beyond its text.
struct ScriptTokenInfo {
  const char* start = nullptr;  // the word's first character in the line (after the spaces)
  const char* end = nullptr;    // where the cursor stopped
  bool quoted = false;          // a single double quote switched quoted mode in this word
  bool openQuote = false;       // quoted mode was still on at the end of the line
  bool cut = false;             // the word did not fit into the word buffer (never from a line)
};

// Takes the next word from cursor (the read position in the current, 0-terminated line) and
// advances cursor past it. At the end of the line: false, word left as it was. Otherwise the
// word is written into word (wordSize bytes, always terminated) and the result is true when it
// has at least one character; an empty word (a lone open quote) counts as missing.
bool NextToken(const char*& cursor, char* word, size_t wordSize, ScriptTokenInfo* info = nullptr);

template <size_t N>
bool NextToken(const char*& cursor, char (&word)[N], ScriptTokenInfo* info = nullptr) {
  return NextToken(cursor, word, N, info);
}
