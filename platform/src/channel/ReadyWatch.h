// Internal: waiting for a ready file (a file a started program makes once it serves) by a
// watch on its folder (inotify), not by looking at it again and again. Header-only, so that
// the service host (sim/host) compiles the same wait.
//
// The watch is set before the first look, so a file made between the look and the wait still
// wakes it; a wake descriptor (a pipe the caller writes to, say when the program ended) ends
// the wait too. Where no watch can be set (no inotify, the folder missing), the wait falls back
// to looks every 20 ms, so the result is the same, only dearer.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq::channel {

enum class ReadyResult { kReady, kWoken, kTimeout };

// Waits at most timeoutMs (real time) until path exists, or wakeFd (-1: none) is readable.
inline ReadyResult WaitForReadyFile(const std::string& path, int wakeFd, int64_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
    close(watch);
    watch = -1;
  }
  ReadyResult result = ReadyResult::kTimeout;
  for (;;) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      result = ReadyResult::kReady;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {watch, POLLIN, 0}};  // a negative descriptor is skipped
    int wait = watch >= 0 ? static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left) : (left < 20 ? static_cast<int>(left) : 20);
    int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      result = stat(path.c_str(), &st) == 0 ? ReadyResult::kReady : ReadyResult::kWoken;
      break;
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    }
  }
  if (watch >= 0) close(watch);
  return result;
}

}  // namespace vq::channel
