// libFuzzer target for the resolution of device paths beneath the device root. The input is a
// path: its first byte chooses how it is taken (a device path with a leading backslash, or a
// board path inside the board, VQ_BOARD=1), the rest is the path's bytes up to the first 0.
// The scratch root holds a tree of symbolic links that lead out in every way: absolute links
// to the folder beside the root and to "/", relative links climbing with "..", links to
// links, loops, a link to the root's own host path, "Hard Disk" itself a link.
//
// Each input is opened with vq::OpenInRoot as O_PATH, with and without O_NOFOLLOW, and its text
// is made with VQMapPath. The target aborts when a descriptor names anything that is not the
// root or below it (its /proc/self/fd link, the kernel's own name for the object, does not
// begin with the root's real path), when the text leaves the root, or when the folder beside
// the root has changed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include <windows.h>
#include "vq/devpath.h"

#include "vq/testing.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  std::string root;     // the device root, its real path
  std::string outside;  // a folder beside it that no path may reach
};

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Link(const std::string& target, const fs::path& at) {
  std::error_code ec;
  fs::create_symlink(target, at, ec);
}

const Scratch& Folders() {
  // Never destroyed, so the clean-up at exit still has the paths.
  static const Scratch& scratch = *[] {
    std::random_device rd;
    const fs::path base =
        fs::temp_directory_path() / ("fuzz_paths_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(base / "root");
    fs::create_directories(base / "outside" / "sub");
    auto* s = new Scratch{fs::canonical(base / "root").string(), fs::canonical(base / "outside").string()};
    Put(fs::path(s->outside) / "secret.txt", "secret");
    const fs::path r = s->root;
    fs::create_directories(r / "a" / "b" / "c");
    fs::create_directories(r / "NDFlash" / "VQForecourt");
    Put(r / "NDFlash" / "VQForecourt" / "VQLog.ini", "[Log]\n");
    Link(s->outside, r / "Hard Disk");
    Link(s->outside + "/secret.txt", r / "a" / "secret.txt");
    Link("/", r / "a" / "top");
    Link("../../../../../../../..", r / "a" / "up");
    Link("../../../../../../../.." + s->outside, r / "a" / "b" / "out");
    Link("../../a/b", r / "a" / "b" / "again");
    Link("loop", r / "a" / "b" / "loop");
    Link("ping", r / "pong");
    Link("pong", r / "ping");
    Link("a/b/c", r / "deep");
    Link("..", r / "a" / "b" / "c" / "parent");
    Link(s->root, r / "self");
    Link(s->root + "/..", r / "beside");
    Link("/../../a/../..", r / "NDFlash" / "climb");
    Link("VQForecourt/../../Hard Disk", r / "NDFlash" / "pen");
    setenv("VQ_ROOT", s->root.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(Folders().root).parent_path(), ec);
    });
    return s;
  }();
  return scratch;
}

bool BeneathRoot(const std::string& text, const std::string& root) {
  return text.compare(0, root.size(), root) == 0 && (text.size() == root.size() || text[root.size()] == '/');
}

// Aborts unless fd names the root or an object below it.
void CheckDescriptor(int fd, const std::string& root, const std::string& path) {
  if (fd < 0) return;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[8192];
  ssize_t n = readlink(link, target, sizeof target - 1);
  close(fd);
  if (n < 0) std::abort();
  target[n] = '\0';
  if (!BeneathRoot(target, root)) {
    fprintf(stderr, "path \"%s\" reached %s\n", path.c_str(), target);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch& scratch = Folders();
  if (size == 0) return 0;
  const bool board = (data[0] & 1) != 0;
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  path.resize(strnlen(path.c_str(), path.size()));
  if (!board) path.insert(0, 1, '\\');
  if (board) setenv("VQ_BOARD", "1", 1);
  else unsetenv("VQ_BOARD");

  CheckDescriptor(VQOpenInRoot(path.c_str(), O_PATH | O_CLOEXEC, 0), scratch.root, path);
  CheckDescriptor(VQOpenInRoot(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0), scratch.root, path);
  CheckDescriptor(VQOpenInRoot(path.c_str(), O_RDONLY | O_CLOEXEC, 0), scratch.root, path);
  char text[4096];
  if (VQMapPath(path.c_str(), text, sizeof text) >= 0 && !BeneathRoot(text, scratch.root)) {
    fprintf(stderr, "path \"%s\" maps to %s\n", path.c_str(), text);
    std::abort();
  }
  if (Get(fs::path(scratch.outside) / "secret.txt") != "secret") std::abort();
  return 0;
}
