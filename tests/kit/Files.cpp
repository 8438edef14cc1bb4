/*
 * Reads, writes and checks whole files for the tests, and builds paths from folders fixed at
 * compile time. Failures come back as a return value, so the caller has to check it.
 */
#include "vqkit/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vqkit {

// Passing a text for missing lets a caller tell a file that cannot be opened from an empty one,
// which gives "".
std::string ReadFile(const std::string& path, const std::string& missing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return missing;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The flush brings out write errors before the answer is given; a failed open gives false here
  // too.
  return static_cast<bool>(out.flush());
}

bool AppendFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

bool LinkOrCopy(const std::string& from, const std::string& to) {
  // A hard link fails across file systems, for one, and then the file is copied. An existing
  // target is refused both ways.
  if (link(from.c_str(), to.c_str()) == 0) return true;
  std::error_code error;
  return std::filesystem::copy_file(from, to, error) && !error;
}

std::string Bin(const std::string& name) { return std::string(VQ_BIN_DIR) + "/" + name; }
std::string TestBin(const std::string& name) { return std::string(VQ_TEST_BIN_DIR) + "/" + name; }
std::string Source(const std::string& relative) { return std::string(VQ_SOURCE_DIR) + "/" + relative; }

}  // namespace vqkit
