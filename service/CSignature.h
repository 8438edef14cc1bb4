// Detached signatures in the format of the minisign tool, checked against the one key a board
// trusts. The cryptography is libsodium's (Ed25519, BLAKE2b-512); this unit only reads the
// key and signature files and hands their parts to it.
//
// Key file (trusted.pub, as "minisign -G" writes it): a line "untrusted comment: ...", then
// the base64 of "Ed", the 8-byte key id and the 32-byte public key.
// Signature file (<file>.minisig, as "minisign -S" writes it): a line "untrusted comment: ...",
// the base64 of the algorithm ("Ed": the signature is over the file's bytes; "ED": over their
// BLAKE2b-512 hash), the signer's key id and the 64-byte signature; a line
// "trusted comment: <text>"; the base64 of the 64-byte signature over the first signature and
// <text>. Lines end with "\n" or "\r\n"; only empty lines may follow.
//
//   TrustKey key;
//   char reason[kSignatureReasonSize];
//   if (LoadTrustKey("\\NDFlash\\VQForecourt\\trusted.pub", key, reason, sizeof reason) &&
//       VerifyFileSignature(key, "\\Hard Disk\\VQSetup.scp", bytes, reason, sizeof reason)) ...
//
// Every function is false with a plain reason ("the signature does not match the file's
// bytes") on anything but a sound signature by the trusted key; none of them crashes on any
// input, and every read is bounded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSignatureReasonSize = 160;
// Bounds of what is read: a key file, a signature file, a signed file taken into memory.
constexpr size_t kTrustKeyFileMax = 4096;
constexpr size_t kSignatureFileMax = 16384;
constexpr size_t kSignedFileMax = 32u * 1024u * 1024u;

struct TrustKey {
  uint8_t id[8] = {};
  uint8_t key[32] = {};
};

// A file's bytes in memory (malloc'ed, freed with the object).
class CFileBytes {
 public:
  CFileBytes() = default;
  ~CFileBytes();
  CFileBytes(const CFileBytes&) = delete;
  CFileBytes& operator=(const CFileBytes&) = delete;

  // Reads the whole file (device or native path) when it holds at most max bytes. False with
  // the reason ("it is missing", "it is larger than 32 MB") otherwise; the object is then empty.
  bool Read(const char* path, size_t max, char* reason, size_t reasonSize);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void Clear();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Parses a key file's text.
bool ParseTrustKey(const uint8_t* text, size_t size, TrustKey& key, char* reason, size_t reasonSize);
// Reads and parses a key file.
bool LoadTrustKey(const char* path, TrustKey& key, char* reason, size_t reasonSize);
// Whether signature (a signature file's text) is a sound signature of data by key.
bool VerifySignature(const TrustKey& key, const uint8_t* data, size_t size, const uint8_t* signature,
                     size_t signatureSize, char* reason, size_t reasonSize);
// VerifySignature with the signature file "<path>.minisig" beside the file that data was read
// from.
bool VerifyFileSignature(const TrustKey& key, const char* path, const uint8_t* data, size_t size, char* reason,
                         size_t reasonSize);
