// The platform's own command-line split (beside CreateProcessW, vq/process.h).
#pragma once

#include <cstddef>

#include "vq/types.h"

// The argument split used by CreateProcessW, for tests and for the programs' own use.
// Splits a narrow command line into at most maxArgs arguments written into storage
// (storageSize bytes), each 0-terminated; argv receives pointers into storage.
// Returns the argument count, or -1 when the storage or the vector is too small
// (ERROR_INSUFFICIENT_BUFFER). argv[count] is set to null when the vector has room.
// Rules: spaces and tabs outside double quotes separate; a double quote starts or ends a quoted
// part, and "" inside one is a literal quote; 2n backslashes before a quote give n backslashes
// (the quote acts as above), 2n+1 give n backslashes and a literal quote; other backslashes
// are literal. A null command line gives 0 arguments.
VQAPI int VQSplitCommandLine(const char* commandLine, char* storage, size_t storageSize,
                             char** argv, int maxArgs);
