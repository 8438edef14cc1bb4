// VQSetupCheck: checks a setup script on the technician's desktop before it goes onto a pen
// drive.
//   VQSetupCheck VQSetup.scp
// Exit code: 0 without warnings, 1 with warnings, 2 when the file cannot be read.
#include <cstdio>

#include <windows.h>

#include "SetupCheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: VQSetupCheck <script>\n");
    return 2;
  }
  FILE* script = VQOpenStream(argv[1], "r");
  if (script == nullptr) {
    std::fprintf(stderr, "VQSetupCheck: cannot read %s (error %u)\n", argv[1],
                 static_cast<unsigned>(GetLastError()));
    return 2;
  }
  const int warnings = CheckSetupScript(script, stdout);
  std::fclose(script);
  if (warnings < 0) {
    std::fprintf(stderr, "VQSetupCheck: cannot read %s to its end\n", argv[1]);
    return 2;
  }
  return warnings == 0 ? 0 : 1;
}
