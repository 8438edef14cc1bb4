/*
 * Gives a test its own folder and environment settings, and undoes both when the objects go out of
 * scope.
 */
#include "vqkit/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace vqkit {

CTempDir::CTempDir(const std::string& prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  // mkdtemp writes the chosen name over the X's, hence the writable copy. On failure the path
  // stays empty and the destructor removes nothing.
  if (mkdtemp(text.data()) != nullptr) path_ = text.data();
}

CTempDir::~CTempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string CTempDir::Path(const std::string& name) const {
  return name.empty() ? path_ : path_ + "/" + name;
}

CEnvSetting::CEnvSetting(const char* name, const char* value) : name_(name) {
  const char* old = getenv(name);
  // Keeps a variable that was unset apart from one that was empty.
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

CEnvSetting::~CEnvSetting() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// The folder is the base class, so it exists before VQ_ROOT points to it.
CDeviceRoot::CDeviceRoot(const std::string& prefix)
    : CTempDir(prefix), setting_("VQ_ROOT", Path().c_str()) {}

}  // namespace vqkit
