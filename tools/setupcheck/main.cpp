// VQSetupCheck: checks a setup script on the technician's desktop before it goes onto a pen
// drive.
//   VQSetupCheck VQSetup.scp
//   VQSetupCheck --key trusted.pub VQSetup.scp   (also the signatures a trusting board checks)
//   VQSetupCheck --help
// Exit code: 0 without warnings, 1 with warnings, 2 when the file cannot be read (or the
// command line is wrong); the reason goes to standard error.
#include <cstdio>
#include <cstring>

#include <windows.h>
#include "vq/devpath.h"

#include "FileText.h"
#include "SetupCheck.h"
#include "SignatureCheck.h"

namespace {

const char kUsage[] =
    "usage: VQSetupCheck <script>\n"
    "Checks a setup script (VQSetup.scp) before it goes onto a pen drive. Lists every line as\n"
    "the board splits it into words (a line over 99 characters as the pieces the board runs) and\n"
    "warns, under the line, of each trap: what the board will do, and how to write the line\n"
    "instead. Traps: a path with a space or an exec command line of several words left unquoted,\n"
    "an open double quote, an empty exec argument, a copy destination that is a file or holds a\n"
    "wild card, a forward slash in a copy source or del pattern, a set value that the board's\n"
    "save refuses, set DHCP with a value other than yes or no, a set with no later save, an\n"
    "unknown command or parameter, a missing word, a tab inside a word, a file saved as UTF-16,\n"
    "with a UTF-8 byte-order mark or with zero bytes.\n"
    "Exit code 0: no warnings, 1: warnings, 2: the script cannot be read.\n";

bool AsksForHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         std::strcmp(argument, "/?") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && AsksForHelp(argv[1])) {
    std::fputs(kUsage, stdout);
    std::fputs(kSignatureUsage, stdout);
    return 0;
  }
  const char* key = nullptr;
  if (argc == 4 && std::strcmp(argv[1], "--key") == 0) {
    key = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    std::fputs(kSignatureUsage, stderr);
    return 2;
  }
  char reason[256];
  if (!CheckReadableFile(argv[1], reason, sizeof reason)) {
    std::fprintf(stderr, "VQSetupCheck: cannot read %s: %s\n", argv[1], reason);
    return 2;
  }
  FILE* script = VQOpenStream(argv[1], "r");
  if (script == nullptr) {
    DescribeError(GetLastError(), reason, sizeof reason);
    std::fprintf(stderr, "VQSetupCheck: cannot read %s: %s\n", argv[1], reason);
    return 2;
  }
  const int warnings = CheckSetupScript(script, stdout);
  std::fclose(script);
  if (warnings < 0) {
    std::fprintf(stderr, "VQSetupCheck: cannot read %s to its end\n", argv[1]);
    return 2;
  }
  if (key == nullptr) return warnings == 0 ? 0 : 1;
  const int unsigned_ = CheckSignatures(key, argv[1], stdout);
  if (unsigned_ < 0) return 2;
  return warnings == 0 && unsigned_ == 0 ? 0 : 1;
}
