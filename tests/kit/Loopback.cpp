#include "vqkit/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace vqkit {

namespace {

// Binds port on address as a listener would (SO_REUSEADDR, so that connections of an earlier
// server still in TIME_WAIT do not count) and lets it go.
bool CanBind(const in_addr& address, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = address;
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return free;
}

}  // namespace

bool LoopbackFree(const std::string& address, std::initializer_list<uint16_t> ports) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  for (uint16_t port : ports)
    if (!CanBind(parsed, port)) return false;
  return true;
}

std::string FreeLoopback(std::initializer_list<uint16_t> ports) {
  static thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> second(100, 254), third(0, 255), fourth(1, 254);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string address = "127." + std::to_string(second(random)) + "." +
                          std::to_string(third(random)) + "." + std::to_string(fourth(random));
    if (LoopbackFree(address, ports)) return address;
  }
  return "";
}

}  // namespace vqkit
