// Locale fixtures of the formatting tests: LC_ALL set for one test, and locales compiled
// with localedef into a private LOCPATH folder (the host may have none installed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The C library leaks a copy of LOCPATH on every newlocale call while LOCPATH is set (it is
// never set outside these tests); the sanitizer build is told so. The runtime looks the hook up
// by name, so it stays visible whatever the build's default visibility.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace vqtest {

inline int RemoveLocaleEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Sets an environment variable for the scope, restoring it afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Compiles the named locales (for example "de_DE") with the UTF-8 character set into one
// temporary folder for the whole test program.
class CompiledLocales {
 public:
  static CompiledLocales& Instance() {
    static CompiledLocales instance;
    return instance;
  }
  // The LOCPATH folder holding name + ".UTF-8", or "" when localedef is not available.
  std::string Path(const std::string& name) {
    if (folder_.empty()) {
      char pattern[] = "/tmp/vqplatform-locales-XXXXXX";
      if (mkdtemp(pattern) == nullptr) return "";
      folder_ = pattern;
    }
    std::string target = folder_ + "/" + name + ".UTF-8";
    if (access(target.c_str(), F_OK) != 0) {
      std::string i = name;
      const char* argv[] = {"localedef", "-i", i.c_str(), "-f", "UTF-8", target.c_str(), nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return "";
      int status = 0;
      waitpid(pid, &status, 0);
      if (access(target.c_str(), F_OK) != 0) return "";
    }
    return folder_;
  }
  ~CompiledLocales() {
    if (!folder_.empty()) nftw(folder_.c_str(), RemoveLocaleEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

 private:
  std::string folder_;
};

}  // namespace vqtest
