// The platform's command-line split (the C runtime's rules, as CommandLineToArgvW):
//   - spaces and tabs outside double quotes separate arguments;
//   - a double quote starts or ends a quoted part; "" inside a quoted part is a literal quote;
//   - 2n backslashes before a quote give n backslashes, and the quote acts as above;
//   - 2n+1 backslashes before a quote give n backslashes and a literal quote;
//   - backslashes anywhere else are literal.
// Example: a "b c" d\"e "f""g" h\\"i j" -> [a] [b c] [d"e] [f"g] [h\i j]
#include <cstring>

#include "vq/errors.h"
#include "vq/process.h"
#include "vq/cmdline.h"

int VQSplitCommandLine(const char* commandLine, char* storage, size_t storageSize, char** argv, int maxArgs) {
  if ((storage == nullptr && storageSize != 0) || (argv == nullptr && maxArgs != 0) || maxArgs < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (commandLine == nullptr) return 0;
  size_t used = 0;
  int count = 0;
  const char* p = commandLine;
  auto put = [&](char c) {
    if (used >= storageSize) return false;
    storage[used++] = c;
    return true;
  };
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    if (count >= maxArgs) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    char* start = storage + used;
    bool quoted = false;
    bool ok = true;
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t n = 0;
        while (p[n] == '\\') ++n;
        if (p[n] == '"') {
          for (size_t i = 0; i < n / 2; ++i) ok = ok && put('\\');
          p += n;
          if (n % 2 == 1) {
            ok = ok && put('"');
            ++p;
          }
          // An even count leaves the quote to the branch below.
        } else {
          for (size_t i = 0; i < n; ++i) ok = ok && put('\\');
          p += n;
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          ok = ok && put('"');
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
        continue;
      }
      ok = ok && put(*p);
      ++p;
    }
    ok = ok && put('\0');
    if (!ok) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    argv[count++] = start;
  }
  if (count < maxArgs) argv[count] = nullptr;
  return count;
}
