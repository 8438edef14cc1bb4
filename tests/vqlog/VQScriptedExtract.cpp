// Stands in for the extractor with an outcome the test chooses, without a server:
//   VQ_SCRIPTED_TEXT   when set, written to the file named by the second argument (a device
//                      path), as a full flash or a complete export would leave it; unset: no
//                      file is written
//   VQ_SCRIPTED_EXIT   the exit status (default 0)
// The arguments go into "\extract.args", one line, separated by blanks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include "vq/devpath.h"

int main(int argc, char** argv) {
  FILE* args = VQOpenStream("\\extract.args", "w");
  if (args != nullptr) {
    for (int i = 1; i < argc; ++i) fprintf(args, "%s%s", i > 1 ? " " : "", argv[i]);
    fclose(args);
  }
  const char* text = getenv("VQ_SCRIPTED_TEXT");
  if (text != nullptr && argc >= 3) {
    FILE* out = VQOpenStream(argv[2], "wb");
    if (out == nullptr) return 3;
    fwrite(text, 1, strlen(text), out);
    fclose(out);
  }
  const char* code = getenv("VQ_SCRIPTED_EXIT");
  return code != nullptr ? atoi(code) : 0;
}
