// Options and paths the stand-in programs share.
#pragma once

#include <string>

// Sets VQ_ROOT to the folder of a --root option, a relative one taken from the current
// folder. False when the current folder cannot be read (VQ_ROOT is then the folder as given).
bool SetDeviceRootOption(const std::string& dir);

// The folder of the running program ("/.../build/bin").
std::string ExecutableDir();

// Sets VQ_BIN, where the programs the stand-ins start are looked for, to ExecutableDir()
// unless it is set already.
void DefaultProgramDir();

// The host path of a device path (one that starts with a backslash); any other path as it is;
// "" when a device path cannot be mapped.
std::string HostPath(const std::string& path);
