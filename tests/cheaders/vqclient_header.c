/* VQClient.h alone in a C translation unit: the interface compiles as C11. */
#include "VQClient.h"

/* The codes are constants of C as well. */
_Static_assert(VQ_OK == 0 && VQ_E_NETWORK == 107, "result codes");
