/*
 * Accepts a block of bytes only when two Ed25519 signatures hold under one given public key.
 * LoadTrustKey and VerifyFileSignature fetch their files through CFileBytes and pass the bytes to
 * ParseTrustKey and VerifySignature, which walk them strictly line by line with CLines and
 * DecodeLine. The key has to be loaded first, since verifying compares its id and uses its public
 * key. Failures of these functions end in Fail, which leaves a text for the caller and gives
 * false.
 */
#include "CSignature.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sodium.h>
#include <windows.h>
#include "vq/compiler.h"
#include "vq/devpath.h"

namespace {

constexpr char kUntrusted[] = "untrusted comment: ";
constexpr char kTrusted[] = "trusted comment: ";
constexpr size_t kCommentMax = 1024;
constexpr size_t kTrustedCommentMax = 8192;
// 42 bytes are 56 characters of base64, and the signature's 74 bytes are 100. Both fit
// DecodeLine's 128-byte buffer, which a larger layout would have to raise.
constexpr size_t kKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;

// The result is false in every case, so a caller can return it directly or store it in a flag as
// Read does. A null or zero-sized reason just skips the text; a long text is cut to fit.
bool Fail(char* reason, size_t reasonSize, const char* format, ...) VQ_PRINTF_FORMAT(3, 4);
bool Fail(char* reason, size_t reasonSize, const char* format, ...) {
  if (reason != nullptr && reasonSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, reasonSize, format, args);
    va_end(args);
  }
  return false;
}

// One line of a text: from begin up to its "\n" (a "\r" before it dropped).
struct Line {
  const char* text = nullptr;
  size_t size = 0;
};

// Walks the text without copying: a Line points into the caller's buffer and has no closing zero.
// For "a\r\nb" Next gives "a", then "b", then false, so a last line without a line end counts, and
// a final line end adds no empty line.
class CLines {
 public:
  CLines(const uint8_t* text, size_t size) : at_(reinterpret_cast<const char*>(text)), end_(at_ + size) {
    if (text == nullptr) at_ = end_ = nullptr;
  }
  bool Next(Line& line) {
    if (at_ == end_) return false;
    const char* start = at_;
    const void* found = std::memchr(start, '\n', static_cast<size_t>(end_ - start));
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end_;
    at_ = found != nullptr ? stop + 1 : end_;
    line.text = start;
    line.size = static_cast<size_t>(stop - start);
    if (line.size > 0 && line.text[line.size - 1] == '\r') --line.size;
    return true;
  }
  // Only empty lines are left.
  bool OnlyBlankLeft() {
    Line line;
    while (Next(line)) {
      // A bare "\r\n" has size 0 by now, while a line with a space counts as content.
      if (line.size != 0) return false;
    }
    return true;
  }

 private:
  // Must stay declared before end_: members are initialised in this order, and the constructor
  // computes end_ from at_.
  const char* at_;
  const char* end_;
};

bool StartsWith(const Line& line, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return line.size >= n && std::memcmp(line.text, prefix, n) == 0;
}

// Decodes a line of standard base64 (with padding) of exactly want bytes.
bool DecodeLine(const Line& line, uint8_t* out, size_t want) {
  uint8_t buffer[128];
  if (want > sizeof buffer || line.size == 0 || line.size > 2 * sizeof buffer) return false;
  // Only the alphabet's own characters: the library's decoder reads a byte from 0x80 up as a
  // sign-extended value and takes some of them for '+' or '/'.
  for (size_t i = 0; i < line.size; ++i) {
    const char c = line.text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '+' && c != '/' && c != '=') return false;
  }
  size_t got = 0;
  const char* stop = nullptr;
  if (sodium_base642bin(buffer, sizeof buffer, line.text, line.size, nullptr, &got, &stop,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Given an end pointer, the decoder reports where it stopped instead of failing on leftover
  // characters, so the line must be shown to be used up. The exact count matters because callers
  // read fixed offsets.
  if (stop != line.text + line.size || got != want) return false;
  std::memcpy(out, buffer, want);
  return true;
}

// The key id as minisign shows it: the little-endian number in upper-case hexadecimal.
void KeyIdText(const uint8_t (&id)[8], char (&out)[17]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 8; ++i) {
    // The last byte comes first, high half before low: 01 02 03 04 05 06 07 08 becomes
    // "0807060504030201".
    out[2 * i] = kDigits[id[7 - i] >> 4];
    out[2 * i + 1] = kDigits[id[7 - i] & 15];
  }
  out[16] = '\0';
}

// sodium_init gives 1 when the library is already started, so asking before each use is fine.
bool SodiumReady() { return sodium_init() >= 0; }

}  // namespace

CFileBytes::~CFileBytes() { Clear(); }

void CFileBytes::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

bool CFileBytes::Read(const char* path, size_t max, char* reason, size_t reasonSize) {
  Clear();
  FILE* file = VQOpenStream(path, "rbN");
  if (file == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      // VerifyFileSignature compares this very text to recognise a missing signature file, so the
      // two must change together.
      return Fail(reason, reasonSize, "it is missing");
    }
    return Fail(reason, reasonSize, "it cannot be opened (error %d)", static_cast<int>(error));
  }
  // Grown while reading, never beyond max + 1 bytes (the one byte more tells a larger file).
  size_t capacity = 0;
  size_t size = 0;
  uint8_t* data = nullptr;
  bool ok = true;
  while (true) {
    if (size == capacity) {
      if (capacity > max) break;
      size_t next = capacity == 0 ? 4096 : capacity * 2;
      // For max 4096 the buffer is 4096 bytes, then 4097 rather than 8192. A file that fills the
      // 4097th byte ends the loop on a full buffer and is refused below; one of exactly 4096
      // passes.
      if (next > max + 1) next = max + 1;
      // Kept apart from data, because a failed realloc leaves the old block allocated and it still
      // has to be freed below.
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, next));
      if (grown == nullptr) {
        ok = Fail(reason, reasonSize, "there is not enough memory to read it");
        break;
      }
      data = grown;
      capacity = next;
    }
    const size_t got = std::fread(data + size, 1, capacity - size, file);
    size += got;
    if (got == 0) {
      if (std::ferror(file)) ok = Fail(reason, reasonSize, "it cannot be read to its end");
      break;
    }
  }
  std::fclose(file);
  if (ok && size > max) {
    ok = Fail(reason, reasonSize, "it is larger than %zu bytes", max);
  }
  if (!ok) {
    std::free(data);
    return false;
  }
  // The object owns the block from here on. An empty file succeeds too, with size 0; the parsers
  // turn it away.
  data_ = data;
  size_ = size;
  return true;
}

bool ParseTrustKey(const uint8_t* text, size_t size, TrustKey& key, char* reason, size_t reasonSize) {
  if (!SodiumReady()) return Fail(reason, reasonSize, "the signature library cannot start");
  if (text == nullptr || size == 0) return Fail(reason, reasonSize, "the key file is empty");
  if (size > kTrustKeyFileMax) return Fail(reason, reasonSize, "the key file is too large");
  CLines lines(text, size);
  Line comment, body;
  if (!lines.Next(comment) || !StartsWith(comment, kUntrusted) || comment.size > sizeof kUntrusted + kCommentMax) {
    return Fail(reason, reasonSize, "the key file does not begin with an untrusted comment line");
  }
  uint8_t decoded[kKeyBytes];
  if (!lines.Next(body) || !DecodeLine(body, decoded, sizeof decoded)) {
    return Fail(reason, reasonSize, "the key file's second line is not a minisign public key");
  }
  if (decoded[0] != 'E' || decoded[1] != 'd') {
    return Fail(reason, reasonSize, "the key file holds a key of an unknown kind");
  }
  if (!lines.OnlyBlankLeft()) return Fail(reason, reasonSize, "the key file has more than one key");
  // Bytes 2 to 9 are the id, 10 to 41 the key. They are copied only after the last check, so a
  // refused file leaves the caller's key as it was.
  std::memcpy(key.id, decoded + 2, sizeof key.id);
  std::memcpy(key.key, decoded + 10, sizeof key.key);
  return true;
}

bool LoadTrustKey(const char* path, TrustKey& key, char* reason, size_t reasonSize) {
  CFileBytes bytes;
  char why[kSignatureReasonSize];
  if (!bytes.Read(path, kTrustKeyFileMax, why, sizeof why)) {
    return Fail(reason, reasonSize, "the key file cannot be read: %s", why);
  }
  return ParseTrustKey(bytes.Data(), bytes.Size(), key, reason, reasonSize);
}

bool VerifySignature(const TrustKey& key, const uint8_t* data, size_t size, const uint8_t* signature,
                     size_t signatureSize, char* reason, size_t reasonSize) {
  if (!SodiumReady()) return Fail(reason, reasonSize, "the signature library cannot start");
  if (signature == nullptr || signatureSize == 0) return Fail(reason, reasonSize, "the signature file is empty");
  if (signatureSize > kSignatureFileMax) return Fail(reason, reasonSize, "the signature file is too large");
  CLines lines(signature, signatureSize);
  Line comment, body, trusted, global;
  if (!lines.Next(comment) || !StartsWith(comment, kUntrusted) || comment.size > sizeof kUntrusted + kCommentMax) {
    return Fail(reason, reasonSize, "the signature file does not begin with an untrusted comment line");
  }
  uint8_t decoded[kSignatureBytes];
  if (!lines.Next(body) || !DecodeLine(body, decoded, sizeof decoded)) {
    return Fail(reason, reasonSize, "the signature file's second line is not a minisign signature");
  }
  const bool prehashed = decoded[0] == 'E' && decoded[1] == 'D';
  const bool legacy = decoded[0] == 'E' && decoded[1] == 'd';
  if (!prehashed && !legacy) return Fail(reason, reasonSize, "the signature is of an unknown kind");
  // The prefix test has to come before the subtraction: on a line shorter than 17 characters the
  // unsigned difference would wrap. The limit also keeps the comment within the fixed buffer
  // filled further down.
  if (!lines.Next(trusted) || !StartsWith(trusted, kTrusted) ||
      trusted.size - (sizeof kTrusted - 1) > kTrustedCommentMax) {
    return Fail(reason, reasonSize, "the signature file has no trusted comment line");
  }
  uint8_t globalSignature[crypto_sign_BYTES];
  if (!lines.Next(global) || !DecodeLine(global, globalSignature, sizeof globalSignature)) {
    return Fail(reason, reasonSize, "the signature file's trusted comment has no signature");
  }
  if (!lines.OnlyBlankLeft()) return Fail(reason, reasonSize, "the signature file has lines after its end");

  // The id is only a label and proves nothing, but testing it first lets the reason name both keys
  // instead of reporting a bare mismatch.
  if (std::memcmp(decoded + 2, key.id, sizeof key.id) != 0) {
    char signer[17], trustedId[17];
    uint8_t id[8];
    std::memcpy(id, decoded + 2, sizeof id);
    KeyIdText(id, signer);
    KeyIdText(key.id, trustedId);
    return Fail(reason, reasonSize, "signed with key %s, this board trusts key %s", signer, trustedId);
  }
  const uint8_t* signatureBytes = decoded + 10;
  int verified;
  if (prehashed) {
    uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data, size, nullptr, 0);
    verified = crypto_sign_verify_detached(signatureBytes, hash, sizeof hash, key.key);
  } else {
    verified = crypto_sign_verify_detached(signatureBytes, data, size, key.key);
  }
  if (verified != 0) return Fail(reason, reasonSize, "the signature does not match the file's bytes");

  // The global signature covers the file's signature and the trusted comment's text.
  const size_t commentSize = trusted.size - (sizeof kTrusted - 1);
  // For "trusted comment: v1" the line has 19 characters and the prefix 17, so "v1" follows the 64
  // signature bytes and 66 bytes are verified. Including the file's signature ties the comment to
  // it: a comment moved here from another signature file fails.
  uint8_t signed_[crypto_sign_BYTES + kTrustedCommentMax];
  std::memcpy(signed_, signatureBytes, crypto_sign_BYTES);
  std::memcpy(signed_ + crypto_sign_BYTES, trusted.text + sizeof kTrusted - 1, commentSize);
  if (crypto_sign_verify_detached(globalSignature, signed_, crypto_sign_BYTES + commentSize, key.key) != 0) {
    return Fail(reason, reasonSize, "the trusted comment's signature is wrong");
  }
  return true;
}

// Checks the bytes the caller already holds and does not read the file at path again, so the
// caller must go on with these same bytes.
bool VerifyFileSignature(const TrustKey& key, const char* path, const uint8_t* data, size_t size, char* reason,
                         size_t reasonSize) {
  char signaturePath[MAX_PATH + 16];
  const int n = std::snprintf(signaturePath, sizeof signaturePath, "%s.minisig", path != nullptr ? path : "");
  // snprintf returns the length it needed, so a cut name is noticed here instead of opening some
  // other file.
  if (n < 0 || static_cast<size_t>(n) >= sizeof signaturePath) {
    return Fail(reason, reasonSize, "its name is too long for a signature file beside it");
  }
  CFileBytes signature;
  char why[kSignatureReasonSize];
  if (!signature.Read(signaturePath, kSignatureFileMax, why, sizeof why)) {
    if (std::strcmp(why, "it is missing") == 0) return Fail(reason, reasonSize, "there is no .minisig file beside it");
    return Fail(reason, reasonSize, "its .minisig file: %s", why);
  }
  return VerifySignature(key, data, size, signature.Data(), signature.Size(), reason, reasonSize);
}
