// Internal: the board's program table. vqboard hands it to everything it starts in the
// environment setting VQ_PROGRAMS, one program a line:
//
//   \Windows\VQExtract.exe=/opt/vqforecourt/bin/VQExtract
//
// the program's device path, "=", and the host file that the board runs for it. The table is
// honoured only inside the board (VQInsideBoard). No process can change the environment of
// another, and a new process gets its parent's (CreateProcess takes no other), so nothing a
// setup script does can add to it.
#pragma once

#include <string>

namespace vq {

// The board form of a program path: '/' becomes '\', a leading '\' is added when missing and
// repeated separators count as one ("/Windows//x" and "\Windows\x" are the same program).
std::string BoardPathForm(const char* path);

// The host file of a program of the table, matched by its board path without regard to
// letter case. False when the table has no such entry (or there is no table).
bool FindBoardProgram(const std::string& boardPath, std::string& hostPath);

}  // namespace vq
