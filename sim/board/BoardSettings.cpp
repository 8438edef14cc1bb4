/*
 * Reads two bounded numbers from an ini file into settings that already hold their defaults.
 * Number leaves its value alone when the key is missing, so a missing file and a missing key both
 * keep the default.
 */
#include "BoardSettings.h"

#include <sys/stat.h>

#include "DriverIni.h"
#include "SimOptions.h"

namespace {

bool Number(const vqdrv::CDriverIni& ini, const char* key, long low, long high, int& value, std::string& why) {
  const std::string* text = ini.Find("Board", key);
  if (text == nullptr) return true;
  long parsed = 0;
  if (!vqdrv::ParseNumber(*text, low, high, &parsed)) {
    why = std::string("\\VQBoard\\board.ini: ") + key + "=" + text->substr(0, 64) + " is not a number from " +
          std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

bool ReadBoardSettings(const char* path, BoardSettings& settings, std::string& why) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return true;  // none: the defaults
  vqdrv::CDriverIni ini;
  // A directory or device passes stat but is refused here.
  if (!S_ISREG(st.st_mode) || !ini.Load(path)) {
    why = std::string(path) + " cannot be read";
    return false;
  }
  // Stops at the first bad value; a good burst stays stored even when the interval then fails.
  return Number(ini, "StartLimitBurst", 0, 1000, settings.restartBurst, why) &&
         Number(ini, "StartLimitIntervalSec", 1, 86400, settings.restartIntervalSec, why);
}
