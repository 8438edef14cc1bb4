// The file a stand-in writes once it serves, for whoever started it to wait on.
#pragma once

#include <string>

// Writes "ready PID" to the host path through a temporary file and a rename, so that a reader
// never sees it half written. False when it cannot be written.
bool WriteReadyFile(const std::string& path);
