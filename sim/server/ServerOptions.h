// The command line of vqserver (see kServerUsage for the whole list).
#pragma once

#include <cstdint>
#include <string>

#include "CFaultPlan.h"

struct ServerOptions {
  std::string listen = "127.0.0.1";
  uint16_t port = 5123;
  uint16_t eventsPort = 5124;  // 0: no events listener
  std::string state;           // --state FILE
  std::string save;            // --save FILE
  std::string readyFile;
  bool empty = false;
  bool strict = false;
  bool log = false;
  bool help = false;
  CFaultPlan faults;
};

extern const char kServerUsage[];

// Parses argv (program name first). False with a reason on a bad command line.
bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error);
