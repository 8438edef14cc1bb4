// Times a pen drive on the board stand-in, from the moment it appears or goes to the device
// service's and the service host's records of it (scripts/bench-board.sh drives it):
//
//   vqbench_pendrive insert <root> <pen-drive folder> [--run] [--timeout <ms>]
//       copies the folder beside "<root>/Hard Disk" and renames it into place (the insertion,
//       one atomic step), then waits for "Pen drive found." in the main log <root>/VQLog.L00;
//       with --run also for the whole run: "Processing complete.", the script deleted, and in
//       <root>/VQBoard/host.log VQ2Serial and then VQServer loaded again.
//       Prints "found_ms=<ms>" and, with --run, " complete_ms=<ms> loaded_ms=<ms>".
//   vqbench_pendrive remove <root> [--timeout <ms>]
//       removes "<root>/Hard Disk" and waits for "Pen drive removed."; prints "removed_ms=<ms>".
//
// Only text written after the start counts. The records are looked at every millisecond;
// exit 1 when a line does not come within the time-out (default 30000 ms), 2 on bad usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A text file that grows: Poll() takes what was appended since the last look.
class CGrowingFile {
 public:
  explicit CGrowingFile(fs::path path) : path_(std::move(path)) {
    std::error_code error;
    auto size = fs::file_size(path_, error);
    offset_ = error ? 0 : static_cast<std::streamoff>(size);
  }

  void Poll() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    if (end < offset_) offset_ = 0;  // replaced by a new generation: read it from its start
    if (end == offset_) return;
    in.seekg(offset_);
    std::string more(static_cast<size_t>(end - offset_), '\0');
    in.read(more.data(), static_cast<std::streamsize>(more.size()));
    more.resize(static_cast<size_t>(in.gcount()));
    offset_ += static_cast<std::streamoff>(more.size());
    text_ += more;
  }

  // Position just after the first occurrence of what at or after from, or npos.
  size_t Find(std::string_view what, size_t from = 0) const {
    size_t at = text_.find(what, from);
    return at == std::string::npos ? at : at + what.size();
  }

 private:
  fs::path path_;
  std::streamoff offset_ = 0;
  std::string text_;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Usage() {
  fprintf(stderr,
          "usage: vqbench_pendrive insert <root> <pen-drive folder> [--run] [--timeout <ms>]\n"
          "       vqbench_pendrive remove <root> [--timeout <ms>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string_view verb = argv[1];
  fs::path root = argv[2];
  fs::path source;
  int next = 3;
  if (verb == "insert") {
    if (argc < 4) return Usage();
    source = argv[3];
    next = 4;
  } else if (verb != "remove") {
    return Usage();
  }
  bool run = false;
  long timeoutMs = 30000;
  for (int i = next; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--run" && verb == "insert") {
      run = true;
    } else if (option == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeoutMs = strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || timeoutMs <= 0) return Usage();
    } else {
      return Usage();
    }
  }

  const fs::path penDrive = root / "Hard Disk";
  CGrowingFile mainLog(root / "VQLog.L00");
  CGrowingFile hostLog(root / "VQBoard" / "host.log");
  std::error_code error;
  Clock::time_point start;
  if (verb == "insert") {
    if (fs::exists(penDrive, error)) {
      fprintf(stderr, "%s is there already\n", penDrive.c_str());
      return 1;
    }
    fs::path staging = root / ".pen-drive-staging";
    fs::remove_all(staging, error);
    fs::copy(source, staging, fs::copy_options::recursive, error);
    if (error) {
      fprintf(stderr, "cannot copy %s: %s\n", source.c_str(), error.message().c_str());
      return 1;
    }
    start = Clock::now();
    fs::rename(staging, penDrive, error);
    if (error) {
      fprintf(stderr, "cannot insert %s: %s\n", penDrive.c_str(), error.message().c_str());
      return 1;
    }
  } else {
    start = Clock::now();
    fs::remove_all(penDrive, error);
    if (error) {
      fprintf(stderr, "cannot remove %s: %s\n", penDrive.c_str(), error.message().c_str());
      return 1;
    }
  }

  double first = -1, complete = -1, loaded = -1;
  const std::string_view firstLine = verb == "insert" ? "Pen drive found." : "Pen drive removed.";
  while (MsSince(start) < static_cast<double>(timeoutMs)) {
    mainLog.Poll();
    if (first < 0 && mainLog.Find(firstLine) != std::string::npos) first = MsSince(start);
    if (run) {
      if (complete < 0 && mainLog.Find("Processing complete.") != std::string::npos) complete = MsSince(start);
      hostLog.Poll();
      size_t serial = hostLog.Find(" load VQ2Serial VQ21: ");
      if (loaded < 0 && serial != std::string::npos && hostLog.Find(" load VQServer VQS1: ", serial) != std::string::npos &&
          !fs::exists(penDrive / "VQSetup.scp", error)) {
        loaded = MsSince(start);
      }
    }
    if (first >= 0 && (!run || (complete >= 0 && loaded >= 0))) {
      if (verb == "remove") {
        printf("removed_ms=%.1f\n", first);
      } else if (run) {
        printf("found_ms=%.1f complete_ms=%.1f loaded_ms=%.1f\n", first, complete, loaded);
      } else {
        printf("found_ms=%.1f\n", first);
      }
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (first < 0) fprintf(stderr, "no \"%s\" within %ld ms\n", std::string(firstLine).c_str(), timeoutMs);
  if (run && complete < 0) fprintf(stderr, "no \"Processing complete.\" within %ld ms\n", timeoutMs);
  if (run && loaded < 0) {
    fprintf(stderr, "the script was not deleted or the services not loaded again within %ld ms\n", timeoutMs);
  }
  return 1;
}
