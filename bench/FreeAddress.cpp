// Chooses loopback addresses that nothing listens on, so that two benchmark runs (or a
// benchmark and a test run) on one machine never meet on the server's fixed ports. An address
// is free when both ports given can be bound on it now; the caller binds them soon after, and
// retries with another address should someone take it in between.
//
//   vqbench_freeaddr <count> [port...]      prints <count> addresses, one a line
//                                           (ports default to 5123 5124)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

bool CanBind(const std::string& address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // As the server binds: with SO_REUSEADDR, so a port in TIME_WAIT counts as free.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = inet_pton(AF_INET, address.c_str(), &where.sin_addr) == 1 &&
            bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? strtol(argv[1], nullptr, 10) : 1;
  if (count < 1 || count > 64) {
    fprintf(stderr, "usage: %s <count 1..64> [port...]\n", argv[0]);
    return 2;
  }
  std::vector<int> ports;
  for (int i = 2; i < argc; ++i) {
    long p = strtol(argv[i], nullptr, 10);
    if (p < 0 || p > 65535) {  // 0: any port, for an address that only needs to exist
      fprintf(stderr, "%s: bad port %s\n", argv[0], argv[i]);
      return 2;
    }
    ports.push_back(static_cast<int>(p));
  }
  if (ports.empty()) ports = {5123, 5124};

  // 127.0.0.0/8 without the addresses that tests and users pick by hand (127.0.x.y).
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> octet(1, 254);
  std::set<std::string> chosen;
  for (int attempt = 0; attempt < 10000 && static_cast<long>(chosen.size()) < count; ++attempt) {
    std::string address = "127." + std::to_string(octet(pick)) + "." + std::to_string(octet(pick)) +
                          "." + std::to_string(octet(pick));
    if (chosen.count(address) != 0) continue;
    bool free = true;
    for (int port : ports) free = free && CanBind(address, port);
    if (free) chosen.insert(address);
  }
  if (static_cast<long>(chosen.size()) < count) {
    fprintf(stderr, "%s: no free loopback address found\n", argv[0]);
    return 1;
  }
  for (const std::string& a : chosen) printf("%s\n", a.c_str());
  return 0;
}
