// vqhost: the service host stand-in. Loads the services of its registry, serves the services
// interface on its channel, and unloads everything at SIGTERM or SIGINT. With a command word
// it drives a running host instead (HostControl.h).
//
//   vqhost [--root DIR] [--ready-file FILE] [--quiet]
//   vqhost [--root DIR] ctl PFX1: start|stop|refresh|status|CODE
//   vqhost [--root DIR] list | load NAME | unload PFX1:
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"

#include "ChannelServer.h"
#include "HostControl.h"
#include "HostLog.h"
#include "HostPaths.h"
#include "ReadyFile.h"
#include "SimProcess.h"
#include "ServiceHost.h"

namespace {

const char kUsage[] =
    "Usage: vqhost [--root DIR] [--ready-file FILE] [--quiet]\n"
    "       vqhost [--root DIR] ctl PFX1: start|stop|refresh|status|CODE\n"
    "       vqhost [--root DIR] list | load NAME | unload PFX1:\n"
    "The service host stand-in: loads the services that \\VQBoard\\services.ini lists, serves\n"
    "the services interface, records every load and unload in \\VQBoard\\host.log and unloads\n"
    "everything at SIGTERM or SIGINT. --root sets the device root (default: VQ_ROOT's);\n"
    "--ready-file FILE is written once the services marked Load=1 are loaded.\n"
    "Exit code 0: the host ended by a signal, or the command worked (ctl prints the answer);\n"
    "1: the host cannot start, or the command failed (no host runs, no such service);\n"
    "2: a bad command line.\n";

bool MakeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

int Serve(const char* readyFile, bool quiet) {
  sigset_t signals = BlockSignals({SIGTERM, SIGINT, SIGHUP});  // before any thread: all inherit it
  signal(SIGPIPE, SIG_IGN);

  std::string root = VQDeviceRoot();
  if (!MakeFolders(root)) {
    fprintf(stderr, "vqhost: cannot make the device root %s\n", root.c_str());
    return 1;
  }
  CHostLog log(HostPath("\\VQBoard\\host.log"), !quiet);
  CServiceHost host(HostPath("\\VQBoard\\services.ini"), log);
  CChannelServer channel(host);
  std::string why;
  if (!channel.Start(root, why)) {
    fprintf(stderr, "vqhost: %s\n", why.c_str());
    return 1;
  }
  log.Record("host start", "pid=" + std::to_string(getpid()) + " root=" + root);
  host.LoadAtStart();
  log.Record("host ready", "");
  if (readyFile != nullptr) WriteReadyFile(readyFile);
  int received = 0;
  while (sigwait(&signals, &received) != 0 || received == SIGHUP) {
  }
  log.Record("host stopping", std::string("signal ") + strsignal(received));
  host.UnloadAll();
  channel.Stop();
  log.Record("host stop", "");
  fflush(stdout);
  // A service thread that outlived its Deinit may still run library code: end without running
  // static destructors under it.
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* readyFile = nullptr;
  bool quiet = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      std::string dir = argv[++i];
      if (dir.empty()) {
        fprintf(stderr, "vqhost: --root needs a folder\n");
        return 2;
      }
      if (!SetDeviceRootOption(dir)) return 2;
    } else if (strcmp(argv[i], "--ready-file") == 0 && i + 1 < argc) {
      readyFile = argv[++i];
    } else if (strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else {
      break;
    }
  }
  // Programs the services start (VQExtract and the like) are found beside the host.
  DefaultProgramDir();

  if (i == argc) return Serve(readyFile, quiet);
  std::string command = argv[i];
  int rest = argc - i - 1;
  if (command == "ctl") return RunControl(rest, argv + i + 1);
  if (command == "list" && rest == 0) return RunList();
  if (command == "load" && rest == 1) return RunLoad(argv[i + 1]);
  if (command == "unload" && rest == 1) return RunUnload(argv[i + 1]);
  fprintf(stderr, "vqhost: unknown arguments\n%s", kUsage);
  return 2;
}
