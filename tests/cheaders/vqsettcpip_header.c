/* VQSetTCPIP.h alone in a C translation unit: the interface compiles as C11. */
#include "VQSetTCPIP.h"

/* Each call is declared with its prototype: the types of C match those of C++. */
static int32_t (*const kGetIPConfig)(BSTR*, BSTR*, BSTR*, int16_t*, BSTR*, BSTR*) = GetIPConfig;
static int32_t (*const kSetIPConfig)(BSTR, BSTR, BSTR, int32_t, BSTR) = SetIPConfig;
static int32_t (*const kGetBoardName)(BSTR*) = GetBoardName;
static int32_t (*const kSetBoardName)(BSTR) = SetBoardName;

int vq_settcpip_header_calls(void) {
  return kGetIPConfig != 0 && kSetIPConfig != 0 && kGetBoardName != 0 && kSetBoardName != 0;
}
