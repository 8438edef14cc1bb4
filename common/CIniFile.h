// CIniFile: an INI settings file. Readers and the section walk work on a copy of the file's
// bytes, taken when the file is opened and kept, with the positions of its section headers,
// while the file stays what it was; writers edit the file itself in place.
//
// Every lookup (FindSection, GetSectionName, Open) behaves as if it reopened the file: it
// asks for the file's identity (one status call) and reads the file again only when the
// identity differs from the copy's (another file under the name, another size or change
// time), when the copy was taken too soon after the file's last change for the change time
// to tell (vq/fileid.h), or when this object wrote the file since. Where the platform can
// watch the file (vq/filewatch.h), the watch set before the copy was read answers instead of
// the identity: it sees every change after that moment, however soon. Everything a caller can
// see (values, the walk, the file that the writers leave, IsOpen, Close's result) is what
// reading the file from its start at every lookup gives, also when another process changes
// the file between two calls.
//
// A caller that reads many keys in a row without talking to anyone in between (no output, no
// call to another process) may let those lookups share one look at the file: with
// ShareChecks(true) a lookup asks for the identity only when CheckAgain() was called since the
// last look (or this object wrote the file since). Such a caller calls CheckAgain() after each
// of its exchanges with the outside world; a change that another process makes before one of
// them is then seen by every lookup after it, as it is without sharing. A change made between
// two lookups with no exchange between them is seen at the next lookup after the next
// exchange, which nobody can tell from the change having come just then.
//
// Syntax: "[Name]" headers (leading blanks allowed, anything after ']' ignored), "Key = value"
// lines (the value without trailing CR, LF and blanks), blank = space only, names compared
// ignoring ASCII case, no comments. Lines are read through a 1024-byte buffer, so a longer
// line is seen as several lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CStr.h"
#include "vq/fileid.h"
#include "vq/filewatch.h"

class CIniFile {
 public:
  static constexpr int kLineSize = 1024;
  static constexpr int kHeaderSize = 80;  // "[%s]" of a section name of at most 77 characters

  // keepOpen: open read-write ("r+bN", creating a missing file) and stay open after reads;
  // otherwise open read-only ("rbN") and close after every read.
  CIniFile(const char* fileName, bool keepOpen);
  ~CIniFile();
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;

  void SetSection(const char* section);
  // See above: off by default, so that every lookup looks at the file.
  void ShareChecks(bool share);
  void CheckAgain() { checkDue_ = true; }
  bool Open();
  // Closes the stream if one is open. False when a read or write on it failed since it was
  // opened, or the close itself did (a full disk, say): the file may not hold what was written.
  bool Close();
  bool IsOpen() const;

  bool FindSection(const CStr& name);
  bool FindKey(const char* key);

  int32_t ReadString(const char* key, CStr& out);
  // What ReadString reads, as its length in bytes at *text, without a CStr; the bytes stay
  // valid until the next call on this object.
  int32_t ReadText(const char* key, const char** text);
  int32_t ReadInt(const char* key);
  double ReadDecimal(const char* key);
  bool ReadBool(const char* key);
  bool KeyExists(const char* key);

  // Appends "key=value" at the stream position, with a header when the section changed.
  // Builds a new file from its start; an object used with it is used for nothing else.
  int32_t AppendString(const char* key, CStr& value);
  // The same with a narrow value of length bytes (no 0 byte among them): the text as it goes
  // into the file, without a trip through CStr. Returns length, or 0 when nothing was written.
  // (Inline below: a line of the section of the line before goes straight into the buffer.)
  inline int32_t AppendString(const char* key, const char* value, size_t length);
  // The same for a key whose length (std::strlen(key)) the caller has at hand.
  inline int32_t AppendString(const char* key, size_t keyLength, const char* value, size_t length);
  // Replaces the key's line, or adds the key or the whole section; closes the file.
  int32_t WriteString(const char* key, CStr& value);

  // The name of the n-th section header (from 1) in file order.
  bool GetSectionName(int32_t n, CStr& out);

 private:
  // A line as the 1024-byte reader sees it that begins, after blanks, with '[': where it
  // starts, and its name as the table of names files it: the text after its '[' up to the
  // first ']' (none when a 0 byte or the line's end comes first).
  struct Header {
    long start;
    long name;
    uint32_t nameLength;
    bool named;
  };

  // The next line of the copy at pos_ into line_ (at most kLineSize - 1 bytes, up to and with
  // its '\n'); false at the end of the file.
  bool ReadLine();
  // Where the line of the copy that starts at start ends (the next line's start).
  long LineEnd(long start) const;
  // The header line of the copy whose '[' stands at bracket, in the line that starts at start.
  Header HeaderAt(long start, long bracket) const;
  // The first header line whose name equals name (ignoring ASCII case), or -1.
  long FirstHeaderNamed(const char* name, size_t length) const;
  // That line into line_; returns where it ends.
  long LineAt(long start);
  // Opens the file itself in the mode of keepOpen_, as the stream that writers use.
  bool OpenStream();
  // Takes a new copy of the file through the open file_, then closes file_.
  void TakeCopy();
  void DropCopy();
  // The first header line that "[name]" (header, of headerLength bytes) begins, or -1.
  long FindHeader(const char* header, size_t headerLength);
  // Whether the line of the copy from lineBegin to lineEnd is key's line, and where its value
  // lies in the copy (as FindKey leaves it in line_).
  bool KeyLine(long lineBegin, long lineEnd, const char* key, size_t keyLength, long* valueFrom,
               long* valueEnd) const;
  // FindKey without filling line_ when the key is found: the value's place in the copy.
  bool SearchKey(const char* key, long* valueFrom, long* valueEnd);
  // The search through the scan of the lines from pos_ (see keyIndexes_), for keys without
  // blanks and '=', which only a line of the same name can match; hash is the key's hash.
  enum class LineKind : uint8_t { kEmpty, kHeader, kKey, kOther };
  // A line as FindKey's scan sees it; for a key line its name (the text before the first '='
  // without the blanks around it) and its value (as ValueSpan gives it), in bytes from the
  // line's start, and whether the scan knows it to be the first line of the section's scan
  // with that name (ignoring ASCII case).
  struct KeyLineInfo {
    uint32_t hash = 0;
    uint32_t offset = 0;  // from the start of the scan
    uint16_t nameFrom = 0;
    uint16_t nameLength = 0;
    uint16_t valueFrom = 0;
    uint16_t valueLength = 0;
    uint16_t lineLength = 0;
    LineKind kind = LineKind::kOther;
    bool first = false;
  };
  // The line at lineBegin in one pass; returns where it ends.
  long ScanLine(long lineBegin, KeyLineInfo* info) const;
  // The same a byte at a time, for any line (ScanLine's own way covers most lines).
  long ScanLineByBytes(long lineBegin, KeyLineInfo* info) const;
  // Whether key is the name of that line of the scan from start, and where its value lies.
  bool IndexedLineIs(long start, const KeyLineInfo& line, const char* key, size_t keyLength,
                     long* valueFrom, long* valueEnd) const;
  struct KeyIndex;
  KeyIndex& IndexFrom(long start);
  KeyIndex& OtherIndexFrom(long start);  // IndexFrom when the last index used starts elsewhere
  // The scan goes on to the section's next key lines and files them (at least one, at most a
  // few); false when it met the section's end first.
  bool ScanOn(KeyIndex& index);
  // The search's answer: the index's line i, where the stream then stands after it.
  bool FoundLine(KeyIndex& index, size_t i, long* valueFrom, long* valueEnd);
  // The line after the one that the last search of the index found, when it is key's (a
  // reader that takes a section's keys in file order finds each one there at once).
  bool NextLineIs(KeyIndex& index, const char* key, size_t keyLength, long* valueFrom, long* valueEnd);
  bool SearchIndexed(KeyIndex& index, const char* key, size_t keyLength, uint32_t hash, long* valueFrom,
                     long* valueEnd);
  // What ReadString reads, as length bytes in the copy (quotes taken off), without a CStr.
  const char* Lookup(const char* key, int* length);
  // The appending writer's text goes through a buffer of its own on its way into the stream:
  // Queue adds the three pieces (writing straight to the stream what the buffer cannot hold),
  // FlushPending hands the buffer to the stream; false when the stream did not take it, which
  // also counts as a failed operation on the stream (Close says so).
  bool Queue(const char* a, size_t aLength, const char* b, size_t bLength, const char* c, size_t cLength);
  bool FlushPending();
  // "key=value\r\n" through Queue.
  bool QueueKeyLine(const char* key, const char* value, size_t length);
  // "\r\n", the header (of headerLength bytes), "\r\n" and the key line through Queue.
  bool QueueSectionStart(const char* header, size_t headerLength, const char* key, const char* value,
                         size_t length);
  // Copies length bytes; a short text (most values are) without a call.
  static void CopyShort(char* to, const char* from, size_t length);
  // Copies a text of sizeof(Word) to 2 * sizeof(Word) bytes as two pieces of a Word each, its
  // first and its last, which overlap when it is shorter than twice that.
  template <typename Word>
  static void CopyEnds(char* to, const char* from, size_t length);
  // Writes "key=value\r\n" at at (room for all of it there); returns its length.
  static size_t PutKeyLine(char* at, const char* key, size_t keyLength, const char* value, size_t length);
  // Both AppendStrings: false when nothing was written.
  bool Append(const char* key, const char* value, size_t length);
  // Puts the stream at the end of the file, after a line end (adding "\r\n" when the last
  // line has none).
  bool EndWithLineEnd();
  // Holds the file from heldFrom to its end, writes "key=value\r\n", gap and the held text at
  // lineStart_, and cuts the file there.
  bool Rewrite(const char* key, const char* value, const char* gap, long heldFrom);

  // The stream as callers see it: open or not, its position in the copy, and whether an
  // operation on it failed since it was opened.
  bool open_ = false;
  long pos_ = 0;
  bool streamFailed_ = false;
  // The file itself, open only while a writer needs it (the appending writer keeps it).
  FILE* file_ = nullptr;
  // What the appending writer wrote that has not reached file_ yet (Close hands it over).
  static constexpr size_t kPendingSize = 16384;
  std::unique_ptr<char[]> pending_;
  size_t pendingLength_ = 0;

  char line_[kLineSize] = {};
  char* value_ = nullptr;
  long lineStart_ = 0;
  CStr fileName_;
  std::string fileNameText_;  // its narrow form, as every open and status call takes it
  CStr section_;
  long sectionPos_ = 0;
  CStr sectionCache_;
  // Set by the appending writer once sectionCache_ holds section_: until the next SetSection
  // or lookup, further lines of the same section need no comparison of the two names.
  bool appendingSection_ = false;
  // Set by FindSection when it found section_ itself (or found it cached): sectionCache_ then
  // equals section_ ignoring case until either changes, and the next search for section_
  // needs no comparison of the two.
  bool sectionIsCached_ = false;
  bool keepOpen_ = false;
  long walkPos_ = 0;
  int32_t walkIndex_ = -1;
  // How the last FindKey ended without the key: at the next section's header (which began at
  // headerStart_), or at the end of the file.
  bool stoppedAtHeader_ = false;
  long headerStart_ = 0;

  // The copy: the file's bytes, whether there is one, whether its identity can vouch for it
  // (settled when taken, unchanged while it was read), and that identity.
  std::string bytes_;
  bool haveCopy_ = false;
  bool trusted_ = false;
  VQFileIdentity identity_ = {};
  // A watch on the file, set before the copy was read, where the platform can give one: then
  // a lookup asks the watch instead of the file's identity.
  VQFileWatch* watch_ = nullptr;
  // ShareChecks, and whether the next lookup must look at the file again.
  bool shareChecks_ = false;
  bool checkDue_ = true;
  // Every header line of the copy in file order, and a table of the first header line that
  // carries each name (the text between '[' and the first ']', ignoring ASCII case): open
  // addressing over a power of two of slots, each 0 or a header's index plus 1, so that the
  // index costs a few bytes per section beside the copy.
  std::vector<Header> headers_;
  std::vector<uint32_t> nameSlots_;

  // FindKey's scan of the copy from a position (a section's first line), kept for the last
  // few positions searched from while the copy stays, and taken only as far as a search needed
  // it: the key lines passed so far in file order with their names' hashes (blind to ASCII
  // case) and a 1024-bit filter of those hashes; where the scan stopped and the line start it leaves; whether it met the section's end (the
  // next header, or the end of the file). A search looks among the lines of its key's hash with
  // the scan's own test of a line, so the first line that matches is the one the scan finds.
  static constexpr uint32_t kNameWords = 16;  // the filter's words
  struct KeyIndex {
    bool built = false;
    long start = 0;
    uint64_t used = 0;
    std::vector<KeyLineInfo> lines;
    uint64_t names[kNameWords] = {};
    long frontier = 0;
    long lineStart = 0;
    size_t next = 0;  // the line after the one that the last search found
    bool done = false;
    bool atHeader = false;
    long headerAt = 0;
  };
  static constexpr int kKeyIndexes = 8;
  KeyIndex keyIndexes_[kKeyIndexes];
  int lastIndex_ = 0;
  uint64_t indexClock_ = 0;
};

// The pieces stay inside the text: where a caller's buffer is shorter than 16 bytes, the
// compiler cannot see that length is too (a number's digits), and would warn of a piece past it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
template <typename Word>
inline void CIniFile::CopyEnds(char* to, const char* from, size_t length) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

inline void CIniFile::CopyShort(char* to, const char* from, size_t length) {
  if (length > 16) {
    std::memcpy(to, from, length);
  } else if (length >= 8) {
    CopyEnds<uint64_t>(to, from, length);
  } else if (length >= 4) {
    CopyEnds<uint32_t>(to, from, length);
  } else if (length > 0) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  }
}

inline size_t CIniFile::PutKeyLine(char* at, const char* key, size_t keyLength, const char* value, size_t length) {
  CopyShort(at, key, keyLength);
  at[keyLength] = '=';
  CopyShort(at + keyLength + 1, value, length);
  at[keyLength + 1 + length] = '\r';
  at[keyLength + 2 + length] = '\n';
  return keyLength + 1 + length + 2;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// What Append does when it has nothing to do but queue the line and the buffer has room for
// it: with the stream open for this writer and the section the one of the line before (no
// header due). Everything else goes through Append.
inline int32_t CIniFile::AppendString(const char* key, const char* value, size_t length) {
  if (key == nullptr) return 0;
  return AppendString(key, std::strlen(key), value, length);
}

inline int32_t CIniFile::AppendString(const char* key, size_t keyLength, const char* value, size_t length) {
  if (appendingSection_ && open_ && file_ != nullptr && pending_ != nullptr && length <= kPendingSize) {
    const size_t total = keyLength + 1 + length + 2;
    if (keyLength > 0 && keyLength <= kPendingSize && total <= kPendingSize - pendingLength_) {
      pendingLength_ += PutKeyLine(pending_.get() + pendingLength_, key, keyLength, value, length);
      return static_cast<int32_t>(length);
    }
  }
  return Append(key, value, length) ? static_cast<int32_t>(length) : 0;
}
