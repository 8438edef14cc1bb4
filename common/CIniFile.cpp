// CIniFile: readers work on a copy of the file's bytes in the way the 1024-byte line reader
// (fgets) reads a stream: a line is at most kLineSize - 1 bytes up to and with its '\n', and
// positions are offsets into the file, so every position means what it meant when each lookup
// reopened the file and scanned it. Writers open the file itself.
#include "CIniFile.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <windows.h>
#include "vq/devpath.h"

#include "CCurrency.h"
#include "vq/fileid.h"

namespace {

char* SkipBlanks(char* p) {
  while (*p == ' ') ++p;
  return p;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text begins with the first n characters of prefix, ignoring ASCII case. Stops at the
// text's terminator, which never equals a character of the prefix.
bool BeginsWithNoCase(const char* text, const char* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\0' || FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// "[name]" in a buffer of CIniFile::kHeaderSize bytes. False, with nothing usable in out, for
// an empty name or one too long for the buffer: such a section is never found nor written.
bool BuildHeader(const CStr& name, char (&out)[CIniFile::kHeaderSize]) {
  out[0] = '\0';
  const int length = name.Length();
  if (length == 0) return false;
  // "[%s]" of the name's narrow form (the low byte of each character), which ends at its
  // first 0 byte.
  const WCHAR* wide = name.Wide();
  int n = 0;
  while (n < length && (wide[n] & 0xFF) != 0) ++n;
  if (n + 2 >= static_cast<int>(sizeof out)) return false;
  out[0] = '[';
  for (int i = 0; i < n; ++i) out[1 + i] = static_cast<char>(wide[i] & 0xFF);
  out[n + 1] = ']';
  out[n + 2] = '\0';
  return true;
}

// The value as it goes into the file: an empty or absent value is nothing after the "=".
const char* ValueText(CStr& value) { return value.Length() > 0 ? value.Narrow() : ""; }

// The hash of names, of keys in the key index and of sections in the table of names: of a
// name's first eight and last eight bytes (the same eight for a short name) and its length,
// with bit 5 of every byte cleared, which gives a letter's two cases (and a few other pairs of
// bytes) the same value. Names that equal each other ignoring ASCII case always hash alike;
// the others that do are told apart by the comparison that every candidate goes through. A
// word is read straight from memory where the byte order makes its first byte the lowest and
// the bytes up to readable may be read, else byte by byte.
uint64_t LowWord(const char* p, size_t n, const char* readable) {
  uint64_t w = 0;
  if (std::endian::native == std::endian::little && readable - p >= 8) {
    std::memcpy(&w, p, sizeof w);
    return n >= 8 ? w : w & (~uint64_t{0} >> (64 - 8 * n));
  }
  for (size_t k = 0; k < n && k < 8; ++k) w |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return w;
}

inline uint32_t KeyHash(const char* name, size_t length, const char* readable) {
  constexpr uint64_t kFold = 0xDFDFDFDFDFDFDFDFu;
  if (length == 0) return 0;
  const uint64_t first = LowWord(name, length, readable) & kFold;
  const uint64_t last = length > 8 ? LowWord(name + length - 8, 8, readable) & kFold : 0;
  uint64_t h = (first * 0x9E3779B97F4A7C15u) ^ (std::rotl(last * 0xC2B2AE3D27D4EB4Fu, 29)) ^ length;
  h ^= h >> 32;
  return static_cast<uint32_t>(h * 0x100000001B3u >> 16);
}

// The first byte from p before end that is a, b or c (end when there is none), eight bytes at a
// time where a word's first byte in memory is its lowest: in (x - 1) & ~x over the bytes of a
// word, the lowest byte with its high bit set is the first byte of x that is 0.
const char* FirstOf(const char* p, const char* end, unsigned char a, unsigned char b, unsigned char c) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    const uint64_t wa = kOnes * a, wb = kOnes * b, wc = kOnes * c;
    for (; end - p >= 8; p += 8) {
      uint64_t w;
      std::memcpy(&w, p, sizeof w);
      const uint64_t xa = w ^ wa, xb = w ^ wb, xc = w ^ wc;
      const uint64_t hit = (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb) | ((xc - kOnes) & ~xc)) & kHighs;
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    }
  }
  for (; p < end; ++p) {
    const unsigned char x = static_cast<unsigned char>(*p);
    if (x == a || x == b || x == c) break;
  }
  return p;
}

bool SameNameNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  if (std::memcmp(a, b, aLength) == 0) return true;
  for (size_t i = 0; i < aLength; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Whether the length bytes (sizeof(Word) to 2 * sizeof(Word)) at a and at b are the same, as
// two pieces of a Word each, the way CIniFile::CopyEnds copies them.
template <typename Word>
bool SameEnds(const char* a, const char* b, size_t length) {
  Word a1, a2, b1, b2;
  std::memcpy(&a1, a, sizeof a1);
  std::memcpy(&a2, a + length - sizeof a2, sizeof a2);
  std::memcpy(&b1, b, sizeof b1);
  std::memcpy(&b2, b + length - sizeof b2, sizeof b2);
  return ((a1 ^ b1) | (a2 ^ b2)) == 0;
}

// Whether the length bytes at a and at b are the same, a short text (most names are) without
// a call.
bool SameShortBytes(const char* a, const char* b, size_t length) {
  if (length > 16) return std::memcmp(a, b, length) == 0;
  if (length >= 8) return SameEnds<uint64_t>(a, b, length);
  if (length >= 4) return SameEnds<uint32_t>(a, b, length);
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Writes length bytes of text into the stream; false when it did not take them all.
bool WriteBytes(FILE* file, const char* text, size_t length) {
  return length == 0 || std::fwrite(text, 1, length, file) == length;
}

// Where the value of a key line lies in data, from just after its '=' (at) to the line's end:
// as the line reader's copy of the line gives it, after the blanks, up to a 0 byte or the
// line's end, without trailing CR, LF and blanks.
void ValueSpan(const char* data, const char* at, const char* end, long* valueFrom, long* valueEnd) {
  const char* q = at;
  while (q < end && *q == ' ') ++q;
  const size_t left = q < end ? static_cast<size_t>(end - q) : 0;
  const void* zero = left > 0 ? std::memchr(q, '\0', left) : nullptr;
  const char* e = zero != nullptr ? static_cast<const char*>(zero) : end;
  while (e > q && (e[-1] == '\r' || e[-1] == '\n' || e[-1] == ' ')) --e;
  *valueFrom = q - data;
  *valueEnd = e - data;
}

bool IsTrue(CStr& text) {
  static const char* const kTrue[] = {"Y", "YES", "S", "SIM", "1", "TRUE"};
  for (const char* word : kTrue) {
    if (text.CompareNarrow(word) == 0) return true;
  }
  return false;
}

}  // namespace

CIniFile::CIniFile(const char* fileName, bool keepOpen) : fileName_(fileName), keepOpen_(keepOpen) {
  if (fileName_.Length() > 0) fileNameText_ = fileName_.Narrow();
  section_.Assign("");
  sectionCache_.Assign("");
}

CIniFile::~CIniFile() {
  Close();
  DropCopy();
}

void CIniFile::SetSection(const char* section) {
  section_.Assign(section);
  appendingSection_ = false;
  sectionIsCached_ = false;
}

void CIniFile::ShareChecks(bool share) {
  shareChecks_ = share;
  checkDue_ = true;
}

bool CIniFile::OpenStream() {
  const char* name = fileNameText_.c_str();
  if (!keepOpen_) {
    file_ = VQOpenStream(name, "rbN");
    return file_ != nullptr;
  }
  file_ = VQOpenStream(name, "r+bN");
  if (file_ == nullptr) {
    // A missing file is created empty; a file without write access stays unopened.
    FILE* created = VQOpenStream(name, "a+N");
    if (created != nullptr) {
      std::fclose(created);
      file_ = VQOpenStream(name, "r+bN");
    }
  }
  return file_ != nullptr;
}

void CIniFile::DropCopy() {
  VQCloseFileWatch(watch_);
  watch_ = nullptr;
  haveCopy_ = false;
  trusted_ = false;
  bytes_.clear();
  bytes_.shrink_to_fit();
  headers_.clear();
  headers_.shrink_to_fit();
  nameSlots_.clear();
  nameSlots_.shrink_to_fit();
  for (KeyIndex& index : keyIndexes_) {
    index.built = false;
    index.lines.clear();
    index.lines.shrink_to_fit();
  }
}

void CIniFile::TakeCopy() {
  DropCopy();
  VQFileIdentity before = {}, after = {};
  bool known = VQGetStreamIdentity(file_, &before) != FALSE;
  // The watch is set before the bytes are read, as settled is judged then: a change after
  // this moment shows in the watch or the identity, one before it is in the bytes.
  if (known) watch_ = VQWatchStreamFile(fileNameText_.c_str(), file_);
  bool settled = known && (watch_ != nullptr || VQFileIdentitySettled(&before) != FALSE);
  if (known && before.size > 0) bytes_.reserve(static_cast<size_t>(before.size));
  char chunk[16384];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) bytes_.append(chunk, n);
  if (std::ferror(file_)) streamFailed_ = true;
  // A copy that cannot be trusted anyway needs no second look at the identity.
  known = settled && VQGetStreamIdentity(file_, &after) != FALSE;
  haveCopy_ = true;
  trusted_ = known && !streamFailed_ && VQSameFileIdentity(&before, &after) &&
             before.size == static_cast<int64_t>(bytes_.size());
  identity_ = before;
  std::fclose(file_);
  file_ = nullptr;

  // The header lines, as the line reader meets them from the start of the file: each '[' of
  // the copy is looked at in turn. Its line begins after the last line feed before it, or a
  // multiple of kLineSize - 1 bytes after that when the line is longer than the reader's
  // buffer; it is a header when only blanks stand between the two.
  const char* data = bytes_.data();
  const long size = static_cast<long>(bytes_.size());
  long lineFrom = 0;  // the start of a line with no line feed from there up to lookedFrom
  long lookedFrom = 0;
  for (long at = 0; at < size; ++at) {
    const void* bracket = std::memchr(data + at, '[', static_cast<size_t>(size - at));
    if (bracket == nullptr) break;
    at = static_cast<const char*>(bracket) - data;
    long blanks = at;
    while (blanks > 0 && data[blanks - 1] == ' ') --blanks;
    for (long i = blanks; i > lookedFrom; --i) {
      if (data[i - 1] == '\n') {
        lineFrom = i;
        break;
      }
    }
    lookedFrom = blanks;
    const long step = kLineSize - 1;
    const long start = lineFrom + (at - lineFrom) / step * step;
    if (start >= blanks) headers_.push_back(HeaderAt(start, at));
  }
  // The table of names: at least twice as many slots as headers, so that probes stay short.
  size_t slots = 0;
  if (!headers_.empty()) {
    slots = 4;
    while (slots < headers_.size() * 2) slots *= 2;
  }
  nameSlots_.assign(slots, 0);
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Header& h = headers_[i];
    if (!h.named) continue;
    const char* name = data + h.name;
    const size_t first = KeyHash(name, h.nameLength, data + size) & (slots - 1);
    for (size_t slot = first;; slot = (slot + 1) & (slots - 1)) {
      uint32_t held = nameSlots_[slot];
      if (held == 0) {
        nameSlots_[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      const Header& other = headers_[held - 1];
      // The first one stays.
      if (SameNameNoCase(name, h.nameLength, data + other.name, other.nameLength)) break;
    }
  }
  line_[0] = '\0';
}

CIniFile::Header CIniFile::HeaderAt(long start, long bracket) const {
  // The name ends at the first ']' of the line; a 0 byte or the line's end first leaves none.
  const char* data = bytes_.data();
  const long lineEnd = std::min(start + static_cast<long>(kLineSize - 1), static_cast<long>(bytes_.size()));
  const char* close = FirstOf(data + bracket + 1, data + lineEnd, ']', '\0', '\n');
  Header h{start, bracket + 1, 0, false};
  if (close < data + lineEnd && *close == ']') {
    h.nameLength = static_cast<uint32_t>(close - data - h.name);
    h.named = true;
  }
  return h;
}

long CIniFile::FirstHeaderNamed(const char* name, size_t length) const {
  size_t slots = nameSlots_.size();
  if (slots == 0) return -1;
  for (size_t slot = KeyHash(name, length, name + length) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
    uint32_t held = nameSlots_[slot];
    if (held == 0) return -1;
    const Header& h = headers_[held - 1];
    if (SameNameNoCase(name, length, bytes_.data() + h.name, h.nameLength))
      return static_cast<long>(held - 1);
  }
}

bool CIniFile::Open() {
  Close();
  if (fileName_.Length() == 0) return false;
#ifdef VQ_INI_TRUST_SNAPSHOT
  // Benchmark build only: the copy is trusted until this object writes the file, so a change
  // by another process goes unseen.
  if (haveCopy_) {
    open_ = true;
    pos_ = 0;
    return true;
  }
#else
  // Within a run of lookups that share a look, the copy taken or vouched for at its first
  // lookup stands for the file (whether its identity could vouch for it or not: that matters
  // only for the next look).
  if (haveCopy_ && shareChecks_ && !checkDue_) {
    open_ = true;
    pos_ = 0;
    return true;
  }
  checkDue_ = false;
  if (haveCopy_ && trusted_) {
    VQFileIdentity now;
    if (watch_ != nullptr ? VQFileWatchQuiet(watch_) != FALSE
                          : VQGetFileIdentity(fileNameText_.c_str(), &now) &&
                                VQSameFileIdentity(&now, &identity_)) {
      open_ = true;
      pos_ = 0;
      return true;
    }
  }
#endif
  if (!OpenStream()) {
    DropCopy();
    return false;
  }
  open_ = true;
  pos_ = 0;
  TakeCopy();
  return true;
}

bool CIniFile::Queue(const char* a, size_t aLength, const char* b, size_t bLength, const char* c,
                     size_t cLength) {
  const size_t total = aLength + bLength + cLength;
  if (pending_ == nullptr) pending_.reset(new (std::nothrow) char[kPendingSize]);
  if (pending_ == nullptr || total > kPendingSize - pendingLength_) {
    if (!FlushPending()) return false;
    if (pending_ == nullptr || total > kPendingSize) {
      return WriteBytes(file_, a, aLength) && WriteBytes(file_, b, bLength) && WriteBytes(file_, c, cLength);
    }
  }
  char* at = pending_.get() + pendingLength_;
  std::memcpy(at, a, aLength);
  std::memcpy(at + aLength, b, bLength);
  std::memcpy(at + aLength + bLength, c, cLength);
  pendingLength_ += total;
  return true;
}

bool CIniFile::QueueKeyLine(const char* key, const char* value, size_t length) {
  const size_t keyLength = std::strlen(key);
  const size_t total = keyLength + 1 + length + 2;
  if (pending_ != nullptr && total <= kPendingSize - pendingLength_) {
    pendingLength_ += PutKeyLine(pending_.get() + pendingLength_, key, keyLength, value, length);
    return true;
  }
  return Queue(key, keyLength, "=", 1, value, length) && Queue("\r\n", 2, "", 0, "", 0);
}

bool CIniFile::QueueSectionStart(const char* header, size_t headerLength, const char* key, const char* value,
                                 size_t length) {
  const size_t keyLength = std::strlen(key);
  const size_t total = 2 + headerLength + 2 + keyLength + 1 + length + 2;
  if (pending_ == nullptr || length > kPendingSize || total > kPendingSize - pendingLength_) {
    return Queue("\r\n", 2, header, headerLength, "\r\n", 2) && QueueKeyLine(key, value, length);
  }
  char* at = pending_.get() + pendingLength_;
  at[0] = '\r';
  at[1] = '\n';
  std::memcpy(at + 2, header, headerLength);
  at += 2 + headerLength;
  at[0] = '\r';
  at[1] = '\n';
  at += 2;
  PutKeyLine(at, key, keyLength, value, length);
  pendingLength_ += total;
  return true;
}

bool CIniFile::FlushPending() {
  size_t length = pendingLength_;
  pendingLength_ = 0;
  if (length == 0) return true;
  if (file_ != nullptr && WriteBytes(file_, pending_.get(), length)) return true;
  streamFailed_ = true;
  return false;
}

bool CIniFile::Close() {
  if (!open_) return true;
  FlushPending();
  bool ok = !streamFailed_;
  if (file_ != nullptr) {
    ok = std::ferror(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
  }
  open_ = false;
  streamFailed_ = false;
  return ok;
}

bool CIniFile::IsOpen() const { return open_; }

long CIniFile::LineEnd(long start) const {
  size_t left = bytes_.size() - static_cast<size_t>(start);
  size_t most = std::min(left, static_cast<size_t>(kLineSize - 1));
  const char* from = bytes_.data() + start;
  const void* lineEnd = std::memchr(from, '\n', most);
  size_t n = lineEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(lineEnd) - from) + 1 : most;
  return start + static_cast<long>(n);
}

long CIniFile::LineAt(long start) {
  long end = LineEnd(start);
  size_t n = static_cast<size_t>(end - start);
  std::memcpy(line_, bytes_.data() + start, n);
  line_[n] = '\0';
  return end;
}

bool CIniFile::ReadLine() {
  // What is written since the copy was taken is not in it: the stream reads as at its end, as
  // a stream does after appending.
  if (!open_ || !haveCopy_ || pos_ < 0 || static_cast<size_t>(pos_) >= bytes_.size()) {
    line_[0] = '\0';
    return false;
  }
  pos_ = LineAt(pos_);
  return true;
}

long CIniFile::FindHeader(const char* header, size_t headerLength) {
  // A name without ']' is found through the index; the header line must then carry exactly
  // that name before its first ']'.
  const char* name = header + 1;
  size_t nameLength = headerLength - 2;
  if (std::memchr(name, ']', nameLength) == nullptr) return FirstHeaderNamed(name, nameLength);
  for (size_t i = 0; i < headers_.size(); ++i) {
    LineAt(headers_[i].start);
    if (BeginsWithNoCase(SkipBlanks(line_), header, headerLength)) return static_cast<long>(i);
  }
  return -1;
}

bool CIniFile::FindSection(const CStr& name) {
  appendingSection_ = false;
  // The remembered section is the current one (SetSection) since the last search for it.
  const bool current = &name == &section_;
  const bool cached = current && sectionIsCached_;
  // Again within a run of lookups that share one look at the file, with the copy open for
  // reading: what Open (closing the stream and opening it on the copy) and the remembered
  // section's search below do, without their calls.
  if (cached && open_ && file_ == nullptr && haveCopy_ && shareChecks_ && !checkDue_) {
    streamFailed_ = false;
    pos_ = sectionPos_;
    return true;
  }
  sectionIsCached_ = false;
  if (name.Length() == 0) {
    sectionCache_.Assign("");
    return false;
  }
  // The remembered section was found (or written) under this name, so its header fits: the
  // header text is built only for a search.
  if (cached || sectionCache_.EqualsNoCase(name)) {
    if (!Open()) {
      sectionCache_.Assign("");
      return false;
    }
    pos_ = sectionPos_;
    sectionIsCached_ = current;
    return true;
  }
  char header[kHeaderSize];
  if (!BuildHeader(name, header)) {
    // A name too long for the header buffer: the section counts as absent, and with the
    // stream closed no writer adds it either.
    Close();
    sectionCache_.Assign("");
    return false;
  }
  if (!Open()) {
    sectionCache_.Assign("");
    return false;
  }
  lineStart_ = pos_;
  long found = FindHeader(header, std::strlen(header));
  if (found >= 0) {
    const Header& h = headers_[static_cast<size_t>(found)];
    pos_ = LineEnd(h.start);
    sectionCache_.Assign(name);
    sectionPos_ = pos_;
    sectionIsCached_ = current;
    return true;
  }
  // As a scan that met no such header: the stream stands at the end of the file.
  pos_ = static_cast<long>(bytes_.size());
  line_[0] = '\0';
  sectionCache_.Assign("");
  return false;
}

bool CIniFile::KeyLine(long lineBegin, long lineEnd, const char* key, size_t keyLength, long* valueFrom,
                       long* valueEnd) const {
  const char* data = bytes_.data();
  const char* begin = data + lineBegin;
  const char* end = data + lineEnd;
  const char* p = begin;
  while (p < end && *p == ' ') ++p;
  size_t i = 0;
  while (i < keyLength && p + i < end && p[i] != '\0' && FoldAscii(p[i]) == FoldAscii(key[i])) ++i;
  if (i != keyLength) return false;
  const char* after = p + keyLength;
  while (after < end && *after == ' ') ++after;
  if (after >= end || *after != '=') return false;
  ValueSpan(data, after + 1, end, valueFrom, valueEnd);
  return true;
}

bool CIniFile::FindKey(const char* key) {
  long from = 0, to = 0;
  if (!SearchKey(key, &from, &to)) return false;
  LineAt(lineStart_);
  line_[to - lineStart_] = '\0';
  value_ = line_ + (from - lineStart_);
  return true;
}

inline CIniFile::KeyIndex& CIniFile::IndexFrom(long start) {
  ++indexClock_;
  KeyIndex& last = keyIndexes_[lastIndex_];
  if (!last.built || last.start != start) return OtherIndexFrom(start);
  last.used = indexClock_;
  return last;
}

bool CIniFile::SearchKey(const char* key, long* valueFrom, long* valueEnd) {
  stoppedAtHeader_ = false;
  if (key == nullptr || *key == '\0' || !open_) return false;
  const long size = haveCopy_ ? static_cast<long>(bytes_.size()) : 0;
  // The line after the last one found is tried first. A key that names a line exactly has no
  // blank at either end and no '=' in it, and then the plain scan below matches exactly the
  // lines of that name too: the first of them is the answer either way.
  const size_t keyLength = std::strlen(key);
  const bool scanned = pos_ >= 0 && pos_ < size && bytes_.size() <= 0xFFFFFFFFu;
  if (scanned && NextLineIs(IndexFrom(pos_), key, keyLength, valueFrom, valueEnd)) return true;
  // A key with a blank or '=' in it could match a line other than the one its name gives: it
  // is looked for by the plain scan.
  bool indexable = true;
  for (size_t i = 0; i < keyLength; ++i) {
    if (key[i] == ' ' || key[i] == '=') indexable = false;
  }
  if (indexable && scanned)
    return SearchIndexed(IndexFrom(pos_), key, keyLength, KeyHash(key, keyLength, key + keyLength),
                         valueFrom, valueEnd);
  long pos = pos_;
  lineStart_ = pos;
  // Each line is looked at where it lies in the copy, as the line reader would have put it in
  // line_ (which ends at the line's end or at a 0 byte in it); only the line that ends the
  // search is copied into line_, where the value cursor points.
  for (;;) {
    long lineBegin = pos;
    if (pos < 0 || pos >= size) {
      pos_ = pos;
      line_[0] = '\0';
      return false;
    }
    pos = LineEnd(lineBegin);
    pos_ = pos;
    const char* begin = bytes_.data() + lineBegin;
    const char* end = bytes_.data() + pos;
    const char* p = begin;
    while (p < end && *p == ' ') ++p;
    char first = p < end ? *p : '\0';
    // Empty lines leave the line start where it is, so that it stays just after the last
    // non-empty line of the section.
    if (first == '\r' || first == '\n') continue;
    if (first == '[') {
      LineAt(lineBegin);
      value_ = line_ + (p - begin);
      headerStart_ = lineBegin;
      stoppedAtHeader_ = true;
      return false;
    }
    if (KeyLine(lineBegin, pos, key, keyLength, valueFrom, valueEnd)) {
      // The key's own line is what WriteString replaces, empty lines before it stay.
      lineStart_ = lineBegin;
      return true;
    }
    lineStart_ = pos;
  }
}

inline long CIniFile::ScanLine(long lineBegin, KeyLineInfo* info) const {
#if defined(__SSE2__)
  const char* data = bytes_.data();
  const size_t most = bytes_.size() - static_cast<size_t>(lineBegin);
  const char* begin = data + lineBegin;
  // A line whose line feed comes within the 32 bytes from its start, those bytes all inside
  // the copy (most lines): the same answers from one bit per byte for '\n', '=' and 0 bytes.
  if (most >= 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16));
    const auto bitsOf = [&](char c) {
      const __m128i all = _mm_set1_epi8(c);
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, all))) |
             static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, all))) << 16;
    };
    const uint32_t feeds = bitsOf('\n');
    if (feeds != 0) {
      const int feed = std::countr_zero(feeds);
      info->lineLength = static_cast<uint16_t>(feed + 1);
      // Every search below stops at the line feed at the latest.
      int from = 0;
      while (begin[from] == ' ') ++from;
      const char first = begin[from];
      info->kind = LineKind::kOther;
      if (first == '\r' || first == '\n' || first == '[') {
        info->kind = first == '[' ? LineKind::kHeader : LineKind::kEmpty;
        return lineBegin + feed + 1;
      }
      const uint32_t zeros = bitsOf('\0');
      const int equals = std::countr_zero((bitsOf('=') | zeros | feeds) >> from << from);
      if (begin[equals] == '=') {
        int nameEnd = equals;
        while (nameEnd > from && begin[nameEnd - 1] == ' ') --nameEnd;
        info->kind = LineKind::kKey;
        info->hash = KeyHash(begin + from, static_cast<size_t>(nameEnd - from), data + bytes_.size());
        info->nameFrom = static_cast<uint16_t>(from);
        info->nameLength = static_cast<uint16_t>(nameEnd - from);
        int v = equals + 1;
        while (begin[v] == ' ') ++v;
        int e = std::countr_zero((feeds | zeros) >> v << v);
        while (e > v && (begin[e - 1] == '\r' || begin[e - 1] == ' ')) --e;
        info->valueFrom = static_cast<uint16_t>(v);
        info->valueLength = static_cast<uint16_t>(e - v);
      }
      return lineBegin + feed + 1;
    }
  }
#endif
  return ScanLineByBytes(lineBegin, info);
}

long CIniFile::ScanLineByBytes(long lineBegin, KeyLineInfo* info) const {
  const char* data = bytes_.data();
  size_t most = std::min(bytes_.size() - static_cast<size_t>(lineBegin), static_cast<size_t>(kLineSize - 1));
  const char* begin = data + lineBegin;
  const char* end = begin + most;
  const char* p = begin;
  while (p < end && *p == ' ') ++p;
  char first = p < end ? *p : '\0';
  info->kind = LineKind::kOther;
  if (first == '\r' || first == '\n' || first == '[') {
    info->kind = first == '[' ? LineKind::kHeader : LineKind::kEmpty;
    return LineEnd(lineBegin);
  }
  // The name: the text before the line's first '=' without the blanks before that, hashed as
  // keys are (KeyHash); a line with a 0 byte or its end before any '=' holds no key.
  const char* q = FirstOf(p, end, '=', '\0', '\n');
  if (q < end && *q == '=') {
    const char* nameEnd = q;
    while (nameEnd > p && nameEnd[-1] == ' ') --nameEnd;
    info->kind = LineKind::kKey;
    info->hash = KeyHash(p, static_cast<size_t>(nameEnd - p), data + bytes_.size());
    info->nameFrom = static_cast<uint16_t>(p - begin);
    info->nameLength = static_cast<uint16_t>(nameEnd - p);
    // The value as ValueSpan gives it: after the blanks, up to a 0 byte or the line's end,
    // without trailing CR, LF and blanks.
    const char* v = q + 1;
    while (v < end && *v == ' ') ++v;
    const char* stop = FirstOf(v, end, '\n', '\0', '\0');
    const char* e = stop;
    while (e > v && (e[-1] == '\r' || e[-1] == ' ')) --e;
    info->valueFrom = static_cast<uint16_t>(v - begin);
    info->valueLength = static_cast<uint16_t>(e - v);
    q = stop;  // the line goes on to its line feed
  }
  const char* lineEnd = end;
  if (q < end && *q == '\n') {
    lineEnd = q + 1;
  } else if (q < end) {
    const void* found = std::memchr(q, '\n', static_cast<size_t>(end - q));
    if (found != nullptr) lineEnd = static_cast<const char*>(found) + 1;
  }
  info->lineLength = static_cast<uint16_t>(lineEnd - begin);
  return lineBegin + static_cast<long>(lineEnd - begin);
}

bool CIniFile::IndexedLineIs(long start, const KeyLineInfo& line, const char* key, size_t keyLength,
                             long* valueFrom, long* valueEnd) const {
  if (line.nameLength != keyLength) return false;
  const long begin = start + static_cast<long>(line.offset);
  const char* name = bytes_.data() + begin + line.nameFrom;
  if (std::memcmp(name, key, keyLength) != 0) {
    for (size_t i = 0; i < keyLength; ++i) {
      if (FoldAscii(name[i]) != FoldAscii(key[i])) return false;
    }
  }
  *valueFrom = begin + line.valueFrom;
  *valueEnd = *valueFrom + line.valueLength;
  return true;
}

CIniFile::KeyIndex& CIniFile::OtherIndexFrom(long start) {
  int oldest = 0;
  for (int i = 0; i < kKeyIndexes; ++i) {
    KeyIndex& index = keyIndexes_[i];
    if (index.built && index.start == start) {
      index.used = indexClock_;
      lastIndex_ = i;
      return index;
    }
    const KeyIndex& held = keyIndexes_[oldest];
    if (!index.built || (held.built && index.used < held.used)) oldest = i;
  }
  lastIndex_ = oldest;
  KeyIndex& index = keyIndexes_[oldest];
  index.built = true;
  index.start = start;
  index.used = indexClock_;
  index.lines.clear();
  for (uint64_t& word : index.names) word = 0;
  index.frontier = start;
  index.lineStart = start;
  index.next = 0;
  index.done = false;
  index.atHeader = false;
  index.headerAt = 0;
  return index;
}

bool CIniFile::ScanOn(KeyIndex& index) {
  // A line before it of the same name is one of the same hash; past a few hundred lines the
  // filter tells too little for the look among them to pay, and the line's standing is left
  // unknown.
  constexpr size_t kFirstLookLimit = 256;
  // A reader mostly takes a section's keys one after the other: the scan files a few lines
  // at a time, so that most of them are there already when asked for.
  constexpr size_t kLinesAtATime = 16;
  const long size = static_cast<long>(bytes_.size());
  size_t filed = 0;
  while (!index.done) {
    long lineBegin = index.frontier;
    if (lineBegin >= size) {
      index.done = true;
      break;
    }
    KeyLineInfo line;
    long lineEnd = ScanLine(lineBegin, &line);
    index.frontier = lineEnd;
    if (line.kind == LineKind::kEmpty) continue;
    if (line.kind == LineKind::kHeader) {
      index.done = true;
      index.atHeader = true;
      index.headerAt = lineBegin;
      break;
    }
    index.lineStart = lineEnd;
    if (line.kind != LineKind::kKey) continue;
    line.offset = static_cast<uint32_t>(lineBegin - index.start);
    uint64_t& word = index.names[(line.hash >> 6) & (kNameWords - 1)];
    const uint64_t bit = uint64_t{1} << (line.hash & 63u);
    line.first = (word & bit) == 0;
    if (!line.first && index.lines.size() < kFirstLookLimit) {
      const char* data = bytes_.data();
      const char* name = data + lineBegin + line.nameFrom;
      line.first = true;
      for (const KeyLineInfo& earlier : index.lines) {
        if (earlier.hash == line.hash &&
            SameNameNoCase(data + index.start + earlier.offset + earlier.nameFrom, earlier.nameLength, name,
                           line.nameLength)) {
          line.first = false;
          break;
        }
      }
    }
    word |= bit;
    index.lines.push_back(line);
    if (++filed == kLinesAtATime) break;
  }
  return filed > 0;
}

inline bool CIniFile::FoundLine(KeyIndex& index, size_t i, long* valueFrom, long* valueEnd) {
  const KeyLineInfo& line = index.lines[i];
  lineStart_ = index.start + static_cast<long>(line.offset);
  pos_ = lineStart_ + line.lineLength;
  *valueFrom = lineStart_ + line.valueFrom;
  *valueEnd = *valueFrom + line.valueLength;
  index.next = i + 1;
  return true;
}

inline bool CIniFile::NextLineIs(KeyIndex& index, const char* key, size_t keyLength, long* valueFrom,
                                 long* valueEnd) {
  const size_t i = index.next;
  if (i >= index.lines.size() && (i != index.lines.size() || !ScanOn(index))) return false;
  const KeyLineInfo& line = index.lines[i];
  if (!line.first || line.nameLength != keyLength) return false;
  const char* name = bytes_.data() + index.start + line.offset + line.nameFrom;
  if (!SameShortBytes(name, key, keyLength)) {
    for (size_t k = 0; k < keyLength; ++k) {
      if (FoldAscii(name[k]) != FoldAscii(key[k])) return false;
    }
  }
  return FoundLine(index, i, valueFrom, valueEnd);
}

bool CIniFile::SearchIndexed(KeyIndex& index, const char* key, size_t keyLength, uint32_t hash,
                             long* valueFrom, long* valueEnd) {
  const long start = index.start;
  // The lines scanned so far, in file order: the first that matches is the scan's answer. The
  // filter of their hashes passes over them at once for most names that none of them has.
  const uint64_t bit = uint64_t{1} << (hash & 63u);
  if ((index.names[(hash >> 6) & (kNameWords - 1)] & bit) != 0) {
    for (size_t i = 0; i < index.lines.size(); ++i) {
      const KeyLineInfo& line = index.lines[i];
      if (line.hash != hash || !IndexedLineIs(start, line, key, keyLength, valueFrom, valueEnd)) continue;
      return FoundLine(index, i, valueFrom, valueEnd);
    }
  }
  // Then the scan goes on where it stopped, noting each key line it passes.
  for (size_t i = index.lines.size(); ScanOn(index);) {
    for (; i < index.lines.size(); ++i) {
      const KeyLineInfo& line = index.lines[i];
      if (line.hash == hash && IndexedLineIs(start, line, key, keyLength, valueFrom, valueEnd))
        return FoundLine(index, i, valueFrom, valueEnd);
    }
  }
  // No line of the section holds the key: the stream stands where the scan ended.
  pos_ = index.frontier;
  lineStart_ = index.lineStart;
  if (index.atHeader) {
    LineAt(index.headerAt);
    value_ = SkipBlanks(line_);
    headerStart_ = index.headerAt;
    stoppedAtHeader_ = true;
  } else {
    line_[0] = '\0';
  }
  return false;
}

const char* CIniFile::Lookup(const char* key, int* length) {
  *length = 0;
  if (!FindSection(section_)) {
    Close();
    return "";
  }
  const char* value = "";
  int n = 0;
  long from = 0, to = 0;
  if (SearchKey(key, &from, &to)) {
    value = bytes_.data() + from;
    n = static_cast<int>(to - from);
  }
  // A value in quotes is the text between them; a lone quote is empty.
  if (n >= 1 && value[0] == '"' && value[n - 1] == '"') {
    if (n == 1) {
      n = 0;
    } else {
      ++value;
      n -= 2;
    }
  }
  if (!keepOpen_) Close();
  *length = n;
  return value;
}

int32_t CIniFile::ReadString(const char* key, CStr& out) {
  int length = 0;
  const char* value = Lookup(key, &length);
  // A value is shorter than a line, so it fits the line buffer with its terminator.
  std::memcpy(line_, value, static_cast<size_t>(length));
  line_[length] = '\0';
  out.Assign(line_);
  return out.Length();
}

int32_t CIniFile::ReadText(const char* key, const char** text) {
  int length = 0;
  *text = Lookup(key, &length);
  return length;
}

int32_t CIniFile::ReadInt(const char* key) {
  int length = 0;
  const char* value = Lookup(key, &length);
  return NarrowToInt(value, length);
}

double CIniFile::ReadDecimal(const char* key) {
  int length = 0;
  const char* value = Lookup(key, &length);
  CCurrency rounded;
  rounded.FromDouble(NarrowToDouble(value, length));
  return rounded.ToDouble();
}

bool CIniFile::ReadBool(const char* key) {
  CStr text;
  ReadString(key, text);
  text.MakeUpper();
  return IsTrue(text);
}

bool CIniFile::KeyExists(const char* key) { return FindSection(section_) && FindKey(key); }

int32_t CIniFile::AppendString(const char* key, CStr& value) {
  // The value's narrow form: an absent value (a null text from the server) reads "<null>".
  // The file takes it up to its first 0 byte, as "%s" would.
  const char* text = value.Narrow();
  return Append(key, text, std::strlen(text)) ? value.Length() : 0;
}

bool CIniFile::Append(const char* key, const char* value, size_t length) {
  if (key == nullptr || *key == '\0') return false;
  if (!IsOpen()) {
    bool opened = OpenStream();
    sectionCache_.Assign("");
    sectionIsCached_ = false;
    appendingSection_ = false;
    if (!opened) return false;
    open_ = true;
    DropCopy();
    // The file is built from its start: whatever an earlier file left there must not remain
    // behind the new text (the export deletes the file first, so this normally cuts nothing).
    if (!VQTruncateStream(file_, 0)) return false;
  } else if (file_ == nullptr) {
    // The stream was opened by a lookup, which left it somewhere in the file: the text goes
    // there, through a stream of the lookup's mode (a read-only one takes no text).
    if (!keepOpen_) {
      streamFailed_ = true;
      return false;
    }
    file_ = VQOpenStream(fileNameText_.c_str(), "r+bN");
    DropCopy();
    if (file_ == nullptr) {
      streamFailed_ = true;
      return false;
    }
    if (std::fseek(file_, pos_, SEEK_SET) != 0) return false;
  }
  // Only this writer moves the stream from here on, so it is never positioned again: each
  // line goes straight into the stream's buffer.
  if (!appendingSection_ && section_.DiffersNoCase(sectionCache_)) {
    char header[kHeaderSize];
    if (!BuildHeader(section_, header)) return false;
    size_t headerLength = std::strlen(header);
    if (!QueueSectionStart(header, headerLength, key, value, length)) return false;
    sectionCache_.Assign(section_);
  } else if (!QueueKeyLine(key, value, length)) {
    return false;
  }
  appendingSection_ = true;
  return true;
}

bool CIniFile::EndWithLineEnd() {
  // A last line without a line end gets one first, so that it stays a line of its own.
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file_);
  if (size < 0) return false;
  if (size > 0) {
    if (std::fseek(file_, size - 1, SEEK_SET) != 0) return false;
    int last = std::fgetc(file_);
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    if (last != '\n' && std::fputs("\r\n", file_) < 0) return false;
  }
  return true;
}

bool CIniFile::Rewrite(const char* key, const char* value, const char* gap, long heldFrom) {
  std::string held;
  if (std::fseek(file_, heldFrom, SEEK_SET) != 0) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) held.append(chunk, n);
  if (std::ferror(file_)) return false;
  if (std::fseek(file_, lineStart_, SEEK_SET) != 0) return false;
  if (std::fprintf(file_, "%s=%s\r\n%s", key, value, gap) < 0) return false;
  if (!held.empty() && std::fwrite(held.data(), 1, held.size(), file_) != held.size()) return false;
  if (std::fflush(file_) != 0) return false;
  long end = std::ftell(file_);
  return end >= 0 && VQTruncateStream(file_, end);
}

int32_t CIniFile::WriteString(const char* key, CStr& value) {
  if (key == nullptr || *key == '\0' || section_.Length() == 0) {
    Close();
    return 0;
  }
  const char* text = ValueText(value);
  // Where the text goes comes from the copy; the writing itself is done on the file.
  enum class Edit { kNewSection, kReplaceKey, kInsertKey, kAppendKey } edit;
  long heldFrom = 0;
  if (!FindSection(section_)) {
    if (!IsOpen()) return 0;
    edit = Edit::kNewSection;
  } else if (FindKey(key)) {
    edit = Edit::kReplaceKey;
    heldFrom = pos_;
  } else if (stoppedAtHeader_) {
    edit = Edit::kInsertKey;
    heldFrom = headerStart_;
  } else {
    edit = Edit::kAppendKey;
  }
  bool written = false;
  // A stream opened read-only ("rbN") takes no text: nothing is written then.
  if (keepOpen_) {
    file_ = VQOpenStream(fileNameText_.c_str(), "r+bN");
    DropCopy();
  }
  if (file_ != nullptr) {
    switch (edit) {
      case Edit::kNewSection:
        written = EndWithLineEnd() &&
                  std::fprintf(file_, "\r\n[%s]\r\n%s=%s\r\n", section_.Narrow(), key, text) >= 0;
        break;
      case Edit::kReplaceKey:
        // The key's line gives way to the new one; everything after it follows unchanged.
        written = Rewrite(key, text, "", heldFrom);
        break;
      case Edit::kInsertKey:
        // The key goes after the section's last non-empty line, one empty line before the next
        // header; trailing empty lines of the section collapse into it.
        written = Rewrite(key, text, "\r\n", heldFrom);
        break;
      case Edit::kAppendKey:
        // The section is the file's last one.
        written = EndWithLineEnd() && std::fprintf(file_, "%s=%s\r\n", key, text) >= 0;
        break;
    }
    if (written && std::fflush(file_) != 0) written = false;
  }
  // Positions have moved: neither the section position nor the walk position holds any more.
  sectionCache_.Assign("");
  sectionIsCached_ = false;
  walkPos_ = 0;
  walkIndex_ = -1;
  Close();
  return written ? value.Length() : 0;
}

bool CIniFile::GetSectionName(int32_t n, CStr& out) {
  sectionCache_.Assign("");
  sectionIsCached_ = false;
  appendingSection_ = false;
  out.Assign("");
  if (!Open()) return false;
  int32_t count = 0;
  if (walkIndex_ > 0 && n > walkIndex_) {
    pos_ = walkPos_;
    count = walkIndex_;
  }
  long size = static_cast<long>(bytes_.size());
  bool found = false;
  if (pos_ >= 0 && pos_ <= size && (pos_ == 0 || bytes_[static_cast<size_t>(pos_ - 1)] == '\n')) {
    // The stream stands at a line start of the copy (always so unless the file changed under
    // a walk): the headers after it are those of the index from there on.
    auto first = std::lower_bound(headers_.begin(), headers_.end(), pos_,
                                  [](const Header& h, long p) { return h.start < p; });
    size_t index = static_cast<size_t>(first - headers_.begin());
    int64_t wanted = static_cast<int64_t>(n) - count;  // 1 for the next header
    if (wanted >= 1 && static_cast<uint64_t>(wanted) <= headers_.size() - index) {
      pos_ = LineAt(headers_[index + static_cast<size_t>(wanted - 1)].start);
      found = true;
    } else {
      pos_ = size;
      line_[0] = '\0';
    }
  } else {
    while (ReadLine()) {
      char* p = SkipBlanks(line_);
      if (*p != '[') continue;
      if (++count == n) {
        found = true;
        break;
      }
    }
  }
  if (found) {
    char* name = SkipBlanks(line_) + 1;
    char* close = std::strchr(name, ']');
    if (close != nullptr) *close = '\0';
    out.Assign(name);
    walkIndex_ = n;
    walkPos_ = pos_;
    return true;
  }
  walkPos_ = 0;
  walkIndex_ = -1;
  return false;
}
