// libFuzzer target for the signature check. The harness holds one key pair (from a fixed seed,
// so the seeds in corpus/ stay sound), a message, and that message's sound signatures of both
// kinds in minisign's layout, made with libsodium. The first input byte picks what the rest of
// the input replaces:
//   0  the key file      (the sound signature and message kept)
//   1  the signature file (the key and message kept)
//   2  the signed bytes   (the key and the prehashed signature kept)
//   3  the signed bytes   (the key and the legacy signature kept)
// The target aborts when anything verifies that is not the untouched sound signature: a key
// other than the harness's, a signature file whose signature lines or trusted comment differ
// from the sound one's (its untrusted comment, "\r" before line ends and empty lines at the end
// may differ: minisign ignores them too), or other bytes than the message.
//
//   VQ_FUZZ_SIGNATURE_SEEDS=<folder> fuzz_signature   writes the sound inputs as seeds and ends
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CSignature.h"

namespace {

struct Sound {
  std::string keyFile;
  std::string prehashed;  // signature files
  std::string legacy;
  std::string message = "exec \"\\Hard Disk\\setup.exe\" go\r\ncopy \"\\Hard Disk\\*.dll\" \\Windows\r\n";
  TrustKey key;
};

std::string Base64(const uint8_t* bytes, size_t size) {
  std::vector<char> out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  return out.data();
}

std::string SignatureFile(const uint8_t* secret, const uint8_t (&id)[8], const std::string& message, bool prehash) {
  uint8_t body[74] = {'E', static_cast<uint8_t>(prehash ? 'D' : 'd')};
  std::memcpy(body + 2, id, 8);
  if (prehash) {
    uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(message.data()), message.size(), nullptr, 0);
    crypto_sign_detached(body + 10, nullptr, hash, sizeof hash, secret);
  } else {
    crypto_sign_detached(body + 10, nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(), secret);
  }
  const std::string comment = "timestamp:1700000000\tfile:VQSetup.scp";
  std::string global(reinterpret_cast<const char*>(body + 10), 64);
  global += comment;
  uint8_t globalSignature[64];
  crypto_sign_detached(globalSignature, nullptr, reinterpret_cast<const uint8_t*>(global.data()), global.size(), secret);
  return "untrusted comment: signature from minisign secret key\n" + Base64(body, sizeof body) +
         "\ntrusted comment: " + comment + "\n" + Base64(globalSignature, sizeof globalSignature) + "\n";
}

const Sound& Harness() {
  static const Sound sound = [] {
    Sound s;
    if (sodium_init() < 0) std::abort();
    uint8_t seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    const uint8_t id[8] = {0x53, 0xca, 0x9d, 0xe1, 0xc4, 0xd3, 0x30, 0x64};
    uint8_t keyBody[42] = {'E', 'd'};
    std::memcpy(keyBody + 2, id, 8);
    std::memcpy(keyBody + 10, pk, 32);
    s.keyFile = "untrusted comment: minisign public key 6430D3C4E19DCA53\n" + Base64(keyBody, sizeof keyBody) + "\n";
    std::memcpy(s.key.id, id, 8);
    std::memcpy(s.key.key, pk, 32);
    s.prehashed = SignatureFile(sk, id, s.message, true);
    s.legacy = SignatureFile(sk, id, s.message, false);
    return s;
  }();
  return sound;
}

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The lines after the first, each without one "\r" at its end, empty lines at the end dropped.
std::vector<std::string> Significant(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

void Seeds(const char* folder) {
  const Sound& s = Harness();
  const std::string inputs[] = {std::string(1, '\0') + s.keyFile, std::string(1, '\1') + s.prehashed,
                                std::string(1, '\1') + s.legacy, std::string(1, '\2') + s.message,
                                std::string(1, '\3') + s.message};
  int n = 0;
  for (const std::string& input : inputs) {
    const std::string path = std::string(folder) + "/seed" + std::to_string(++n);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Harness();
  if (const char* folder = std::getenv("VQ_FUZZ_SIGNATURE_SEEDS")) {
    Seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Sound& s = Harness();
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  char reason[kSignatureReasonSize];
  switch (data[0] % 4) {
    case 0: {
      TrustKey key;
      if (!ParseTrustKey(U(input), input.size(), key, reason, sizeof reason)) return 0;
      const bool same = std::memcmp(&key, &s.key, sizeof key) == 0;
      if (VerifySignature(key, U(s.message), s.message.size(), U(s.prehashed), s.prehashed.size(), reason,
                          sizeof reason) != same) {
        std::abort();
      }
      return 0;
    }
    case 1: {
      if (!VerifySignature(s.key, U(s.message), s.message.size(), U(input), input.size(), reason, sizeof reason)) {
        return 0;
      }
      const std::vector<std::string> got = Significant(input);
      if (got != Significant(s.prehashed) && got != Significant(s.legacy)) std::abort();
      if (input.rfind("untrusted comment: ", 0) != 0) std::abort();
      return 0;
    }
    default: {
      const std::string& signature = data[0] % 4 == 2 ? s.prehashed : s.legacy;
      const bool ok = VerifySignature(s.key, U(input), input.size(), U(signature), signature.size(), reason,
                                      sizeof reason);
      if (ok != (input == s.message)) std::abort();
      return 0;
    }
  }
}
