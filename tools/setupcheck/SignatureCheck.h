// The setup-script checker's signature check (VQSetupCheck --key trusted.pub VQSetup.scp):
// every signature that a board holding that trust key checks, found beside the script as they
// will lie on the pen drive. The script itself ("VQSetup.scp.minisig"), every pen-drive file
// that a copy line takes ("\Hard Disk\<path>" is <script's folder>/<path>; a wild card is
// matched there as the board matches it) and every pen-drive program that an exec line starts
// (as named, else without ".exe"); an exec command line that names a pen-drive file is told
// too, since the board hands that file to the program unchecked. Each is told on a line of its
// own:
//   signature ok: VQSetup.scp
//   signature missing: \Hard Disk\setup.exe - there is no .minisig file beside it
//   signature invalid: \Hard Disk\data.txt - the signature does not match the file's bytes
// The check uses the board's own reading of keys and signatures (CSignature.h). It follows
// paths as they are written; the board, which resolves "..", letter case and links, stays the
// judge.
#pragma once

#include <cstdio>

// The usage lines of the option.
extern const char kSignatureUsage[];

// Checks the signatures; returns the number of missing or invalid ones, or -1 (with the reason
// on out) when the key cannot be used or the script cannot be read.
int CheckSignatures(const char* keyPath, const char* scriptPath, FILE* out);
