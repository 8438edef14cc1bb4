// The setup-script checker's work: reads a script exactly as the board reads it (the shared
// line reader and tokenizer of the service) and writes, per line, its number, the command and
// the words as the board splits them, with a warning under each line for every trap it holds.
// Each warning says what the board will do and, where it can be told, the line to write instead:
//   - an unquoted path with a space, which splits into two words ("\Hard Disk\...", or a
//     copy, md, rd or del line with more words than the command takes)
//   - an exec command line of several unquoted words (the board passes the first only), a
//     command line whose path the program itself would split at a space, an empty argument
//     ("" is one double quote character), exec without a command line
//   - a copy destination that names a file or holds a wild card (the board adds "\" and each
//     found name to it), a forward slash after the last backslash of a copy source or del
//     pattern (the board builds each found file's path from the text up to the last backslash)
//   - a set value that the board's save refuses (addresses, mask, board name), set DHCP with a
//     value other than yes or no, a set with no later save: nothing reaches the device
//   - a double quote left open, a line over 99 characters, a tab inside a word
//   - a command or parameter the board does not know, a missing argument
//   - a script in UTF-16, with a UTF-8 byte-order mark, or holding zero bytes
// A piece that continues a long line is numbered like it, with "+" (12+). Words are shown in
// brackets, those the command does not take listed as ignored; a byte outside the printable
// range is shown as \t, \r or \xNN.
#pragma once

#include <cstdio>

// Checks the script and writes the listing to out. Returns the number of warnings, or -1 when
// the script could not be read to its end. The script is read twice (its bytes, then its
// lines), so it must be a stream that can go back to its start.
int CheckSetupScript(FILE* script, FILE* out);
