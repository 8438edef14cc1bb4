// The service registry of the host: the file "\VQBoard\services.ini". One section per service,
// named as ActivateService names it; keys (letter case ignored; a line starting with ';' or
// '#' is a comment; a value is the rest of its line, spaces around it removed; LF or CR LF
// line ends, an optional UTF-8 byte-order mark; of a repeated key the last counts):
//
//   [VQServer]
//   Prefix=VQS                  three letters or digits; entry points are <Prefix>_Init, ...
//   Instance=1                  0..9; the device name is Prefix + Instance + ':' ("VQS1:")
//   Library=libVQLog.so         a service library, or
//   Program=vqserver            a service program, started with
//   Arguments=--state \VQBoard\station.station    split as command lines are; an argument
//                               that starts with a backslash is a device path and is mapped
//   ReadyFile=\VQBoard\run\VQServer.ready   (program) the load waits until the program has
//                               made this file (removed before the start); without it the
//                               program counts as loaded once started
//   ReadyTimeout=5000           ms to wait for ReadyFile (default 5000)
//   StopTimeout=3000            ms between SIGTERM and SIGKILL at unload (default 3000)
//   Context=0                   (library) the value handed to <Prefix>_Init (default 0)
//   Load=1                      1: loaded when the host starts; 0 (default): on ActivateService
//
// The file is read at host start and again at every ActivateService, so that an entry can be
// added or changed while the host runs. A section that cannot work (no prefix, neither or both
// of Library and Program, a bad number) is skipped and reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServiceConfig {
  std::string name;
  std::string prefix;  // as written: the entry points' prefix
  int instance = 1;
  std::string library;
  std::string program;
  std::string arguments;
  std::string readyFile;
  uint32_t readyTimeoutMs = 5000;
  uint32_t stopTimeoutMs = 3000;
  uintptr_t context = 0;
  bool loadAtStart = false;

  // "VQS1:" (prefix upper-cased).
  std::string DeviceName() const;
};

// Reads the registry file at hostPath. Usable entries go into services, in file order; one
// line per skipped section (or "cannot read <path>") into problems. A missing file gives no
// services and one problem.
void ReadRegistry(const std::string& hostPath, std::vector<ServiceConfig>& services,
                  std::vector<std::string>& problems);

// Letter case ignored (ASCII).
bool SameNameNoCase(const std::string& a, const std::string& b);
