// Keys and signatures of the real minisign tool for the signature tests: a key pair made with
// "minisign -G -W" (no password) in a folder of the test's own, files signed with "minisign -S"
// (prehashed "ED") or "minisign -S -l" (legacy "Ed"). The tool is run directly, never through
// a shell.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace signtest {

inline bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// A minisign key pair in folder: <name>.pub and <name>.sec.
inline bool MakeKey(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  return Run({"minisign", "-G", "-W", "-f", "-p", (folder / (name + ".pub")).string(), "-s",
              (folder / (name + ".sec")).string()});
}

// Signs file with the key <name>.sec in folder into file + ".minisig"; legacy: "Ed".
inline bool Sign(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& file,
                 bool legacy = false, const std::string& trustedComment = "") {
  std::vector<std::string> args = {"minisign", "-S", "-s", (folder / (name + ".sec")).string(), "-m",
                                   file.string(), "-x", file.string() + ".minisig"};
  if (legacy) args.push_back("-l");
  if (!trustedComment.empty()) {
    args.push_back("-t");
    args.push_back(trustedComment);
  }
  return Run(args);
}

inline bool HaveMinisign() { return Run({"minisign", "-v"}); }

}  // namespace signtest
