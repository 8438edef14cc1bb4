// vqserver: the stand-in for the controller server (see ServerOptions.cpp for its command
// line and StationFile.h for its state file).
#include <cstdio>
#include <malloc.h>
#include <string>

#include "CStation.h"
#include "Dispatcher.h"
#include "ServerLoop.h"
#include "ServerOptions.h"
#include "StationFile.h"

int main(int argc, char** argv) {
  // The connections' threads take their records from the one heap the station lives in, and
  // that heap grows in large steps: a thread's arena of its own would grow page by page, one
  // system call each, while an import fills the station.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 16 << 20);
  ServerOptions options;
  std::string error;
  if (!ParseServerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vqserver: %s\nTry vqserver --help.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kServerUsage, stdout);
    return 0;
  }
  if (!CheckBindings(error)) {
    std::fprintf(stderr, "vqserver: internal call table: %s\n", error.c_str());
    return 1;
  }

  CStation station;
  station.strict = options.strict;
  if (!options.state.empty() && !LoadStation(options.state.c_str(), station, error)) {
    std::fprintf(stderr, "vqserver: %s\n", error.c_str());
    return 2;
  }

  ServerContext context;
  context.station = &station;
  context.faults = &options.faults;
  context.log = options.log ? stderr : nullptr;
  if (!options.save.empty()) {
    // A save that fails (a full flash) costs nothing of the station in memory: the server goes
    // on serving it, and the next change saves it whole again.
    context.save = [&station, &options]() {
      std::string why;
      if (SaveStation(options.save.c_str(), station, why)) return true;
      std::fprintf(stderr, "vqserver: %s; the station is kept in memory and saved at the next change\n",
                   why.c_str());
      std::fflush(stderr);
      return false;
    };
    context.save();
  }

  int status = RunServer(options, context);
  // The last chance to keep the changes: a save that fails here loses them, hence status 1.
  if (!options.save.empty()) {
    std::string why;
    if (!SaveStation(options.save.c_str(), station, why)) {
      std::fprintf(stderr, "vqserver: %s; the changes since the last good save are lost\n", why.c_str());
      status = 1;
    }
  }
  return status;
}
