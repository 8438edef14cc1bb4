// Keys and signatures of the real minisign tool for the signature tests: a key pair made with
// "minisign -G -W" (no password) in a folder of the test's own, files signed with "minisign -S"
// (prehashed "ED") or "minisign -S -l" (legacy "Ed"). The tool is run directly, never through
// a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vqkit/Child.h"
#include "vqkit/Files.h"

namespace signtest {

inline bool Run(std::vector<std::string> args) {
  const std::string program = args.front();
  args.erase(args.begin());
  return vqkit::RunProgram(program, args, {}, 60000).exitCode == 0;
}

inline std::string ReadAll(const std::filesystem::path& path) { return vqkit::ReadFile(path); }

inline bool WriteAll(const std::filesystem::path& path, const std::string& text) {
  return vqkit::WriteFile(path, text);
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
