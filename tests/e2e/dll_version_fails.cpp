// A stand-in for one call of libVQClient.so, loaded in front of it (LD_PRELOAD) by the export
// failure test: DllVersion is answered by the library itself, so no server fault reaches it.
#include <cstdint>

#include "VQClient.h"

int32_t DllVersion(BSTR* version) {
  (void)version;  // left as the caller preset it, as on every failure
  return VQ_E_OUT_OF_MEMORY;
}
