// The file a stand-in writes once it serves, for whoever started it to wait on.
#pragma once

#include <string>

// Writes "ready PID" to the host path through a temporary file and a rename, so that a reader
// never sees it half written. When that cannot be written (a full file system), an empty file
// of that name says the same without the process id. False when neither can be made.
bool WriteReadyFile(const std::string& path);
