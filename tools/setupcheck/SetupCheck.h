// The setup-script checker's work: reads a script exactly as the board reads it (the shared
// line reader and tokenizer of the service) and writes, per line, its number, the command and
// the words as the board splits them, with a warning under each line for every trap it holds:
//   - an unquoted path with a space, which splits into two words ("\Hard Disk\...")
//   - a line over 99 characters, whose rest the board runs as a line of its own
//   - set DHCP with a value other than yes, which switches DHCP off
//   - a set with no later save: nothing reaches the device
//   - a command or parameter the board does not know
//   - exec without a command line, which the board refuses
//   - a missing argument
//   - a tab inside a word (only spaces separate words)
// A piece that continues a long line is numbered like it, with "+" (12+). Words are shown in
// brackets, those the command does not take listed as ignored; a byte outside the printable
// range is shown as \t, \r or \xNN.
#pragma once

#include <cstdio>

// Checks the script and writes the listing to out. Returns the number of warnings, or -1 when
// the script could not be read to its end.
int CheckSetupScript(FILE* script, FILE* out);
