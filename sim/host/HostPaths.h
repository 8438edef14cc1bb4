// Where the host finds what its registry names. A name that starts with a backslash is a
// device path (under the device root); one with a '/' is a host path used as it is; a bare
// name is looked for where the board keeps programs ("\Windows"), then beside the host's own
// program (the build's bin/ folder, for libraries also ../lib), and for libraries last through
// the loader's own search (LD_LIBRARY_PATH, the host's run path).
#pragma once

#include <string>
#include <vector>

#include "SimOptions.h"  // ExecutableDir, HostPath

// A host path of the library, or the bare name for the loader's search.
std::string ResolveLibrary(const std::string& name);
// A host path of the program; "" when there is none (or it cannot be run). Inside the board
// (VQInsideBoard) only a bare name counts, found in VQ_BIN or this program's folder.
std::string ResolveProgram(const std::string& name);
// The arguments of an Arguments= value: split by the platform's command-line rules, device
// paths mapped. False (with why) when the line cannot be split or a path cannot be mapped.
bool ProgramArguments(const std::string& line, std::vector<std::string>& out, std::string& why);
// The last component of a path of either kind.
std::string FileNameOf(const std::string& path);
