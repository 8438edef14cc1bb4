// Locale fixtures of the formatting tests: LC_ALL set for one test, and locales compiled
// with localedef into a private LOCPATH folder (the host may have none installed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "vqkit/Child.h"
#include "vqkit/TempDir.h"

// The C library leaks a copy of LOCPATH on every newlocale call while LOCPATH is set (it is
// never set outside these tests); the sanitizer build is told so. The runtime looks the hook up
// by name, so it stays visible whatever the build's default visibility.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace vqtest {

// Sets an environment variable for the scope, restoring it afterwards.
using EnvGuard = vqkit::CEnvSetting;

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
    const std::string folder = folder_.Path();
    if (folder.empty()) return "";
    std::string target = folder + "/" + name + ".UTF-8";
    if (access(target.c_str(), F_OK) != 0) {
      vqkit::RunProgram("localedef", {"-i", name, "-f", "UTF-8", target}, {}, 120000);
      if (access(target.c_str(), F_OK) != 0) return "";
    }
    return folder;
  }

 private:
  vqkit::CTempDir folder_{"vqplatform-locales"};
};

}  // namespace vqtest
