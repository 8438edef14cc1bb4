// The socket side of vqserver: listens on the call port (and the events port), runs every
// connection through its CConnection in one poll loop, and ends on SIGTERM or SIGINT.
#pragma once

#include "CConnection.h"
#include "ServerOptions.h"

// Runs until a stop signal: 0, or 1 when it cannot listen.
int RunServer(const ServerOptions& options, ServerContext& context);
