// Debian ships no libsodium for MinGW-w64. The signature reader of VQSetupCheck is built
// against libsodium's declarations and these definitions, which refuse to start, so that
// "--key" reports "the signature library cannot start" instead of checking anything.
#include <sodium.h>

extern "C" {

int sodium_init(void) { return -1; }

int sodium_base642bin(unsigned char* const, const size_t, const char* const, const size_t,
                      const char* const, size_t* const binLength, const char** const end,
                      const int) {
  if (binLength != nullptr) *binLength = 0;
  if (end != nullptr) *end = nullptr;
  return -1;
}

int crypto_sign_verify_detached(const unsigned char*, const unsigned char*, unsigned long long,
                                const unsigned char*) {
  return -1;
}

int crypto_generichash(unsigned char*, size_t, const unsigned char*, unsigned long long,
                       const unsigned char*, size_t) {
  return -1;
}

}  // extern "C"
