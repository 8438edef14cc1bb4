// The floor the benchmark compares VQExtract with: N minimal request/response exchanges over
// one loopback TCP connection between two processes, this program and a tiny echo peer that
// it forks, as VQExtract and the server are two processes. Each exchange is one small request
// frame and one small response frame, as one library call is at the least: one write and one
// read on either side.
//
//   vqbench_floor <exchanges> [address]     prints "<exchanges> <seconds>"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kRequestSize = 24;   // a frame prefix and a short call header
constexpr size_t kResponseSize = 24;

bool ReadAll(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Echo(int listener) {
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  NoDelay(fd);
  char request[kRequestSize];
  char response[kResponseSize] = {};
  while (ReadAll(fd, request, sizeof request)) {
    memcpy(response, request, sizeof response < sizeof request ? sizeof response : sizeof request);
    if (!WriteAll(fd, response, sizeof response)) break;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <exchanges> [address]\n", argv[0]);
    return 2;
  }
  long exchanges = strtol(argv[1], nullptr, 10);
  const char* address = argc > 2 ? argv[2] : "127.0.0.1";
  if (exchanges < 0) exchanges = 0;

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = 0;
  if (listener < 0 || inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
      bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      listen(listener, 1) != 0) {
    perror("listen");
    return 1;
  }
  socklen_t length = sizeof where;
  getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  // The peer is a process of its own: between two processes every exchange also switches
  // address spaces, as it does between VQExtract and the server.
  std::fflush(nullptr);
  pid_t peer = fork();
  if (peer < 0) {
    perror("fork");
    return 1;
  }
  if (peer == 0) {
    Echo(listener);
    _exit(0);
  }

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    perror("connect");
    return 1;
  }
  NoDelay(fd);

  char request[kRequestSize] = {};
  char response[kResponseSize];
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < exchanges; ++i) {
    memcpy(request, &i, sizeof i);
    if (!WriteAll(fd, request, sizeof request) || !ReadAll(fd, response, sizeof response)) {
      fprintf(stderr, "exchange %ld failed\n", i);
      return 1;
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  close(listener);
  int status = 0;
  if (waitpid(peer, &status, 0) != peer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "the echo peer failed\n");
    return 1;
  }
  printf("%ld %.6f\n", exchanges, seconds);
  return 0;
}
