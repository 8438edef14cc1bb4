// Temporary folders, device roots and environment settings that last one scope.
#pragma once

#include <string>

namespace vqkit {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it at destruction. Path()
// is "" when none could be made (a test then fails at its first file).
class CTempDir {
 public:
  explicit CTempDir(const std::string& prefix = "vq-test");
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  // The folder itself, or the path of name inside it.
  std::string Path(const std::string& name = "") const;

 private:
  std::string path_;
};

// Sets (value null: removes) an environment variable for the scope, restoring it afterwards.
class CEnvSetting {
 public:
  CEnvSetting(const char* name, const char* value);
  ~CEnvSetting();
  CEnvSetting(const CEnvSetting&) = delete;
  CEnvSetting& operator=(const CEnvSetting&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A fresh temporary folder that is the device root (VQ_ROOT) of this process for the scope;
// the old VQ_ROOT comes back and the folder goes at destruction.
class CDeviceRoot : public CTempDir {
 public:
  explicit CDeviceRoot(const std::string& prefix = "vq-root");

 private:
  CEnvSetting setting_;
};

}  // namespace vqkit
