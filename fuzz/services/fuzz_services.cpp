// libFuzzer target: arbitrary bytes as a request of the services channel, decoded and run on
// a service host whose registry is missing, and as the host's registry file. Neither may
// crash, overrun or hang; a request that decodes gets an answer that starts with the header.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "HostLog.h"
#include "Registry.h"
#include "RequestHandler.h"
#include "ServiceHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vq-fuzz-services-XXXXXX";
    return std::string(mkdtemp(pattern) != nullptr ? pattern : "/tmp");
  }();
  static CHostLog log(folder + "/host.log", false);
  static CServiceHost host(folder + "/no-registry.ini", log);

  vq::services::CWireWriter answer;
  if (HandleRequest(host, data, size, answer) && answer.Bytes().size() < 12) __builtin_trap();

  const std::string registry = folder + "/services.ini";
  FILE* f = fopen(registry.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
  ReadRegistry(registry, services, problems);
  for (const ServiceConfig& s : services) {
    if (s.prefix.size() != 3 || s.instance < 0 || s.instance > 9 || s.library.empty() == s.program.empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
