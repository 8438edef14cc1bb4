// A small reader of the stand-ins' settings files ("\VQBoard\usb.ini", "\VQBoard\led.ini"):
// [Section] lines and Key=Value lines; section and key names without regard to letter case;
// blanks around names and values dropped; a line starting with ';' or '#', and a ';' after a
// blank, start a comment. The whole file is read at once; later keys of a name win.
#pragma once

#include <map>
#include <string>

namespace vqdrv {

class CDriverIni {
 public:
  // Reads the file at a device or native path. False when it cannot be opened (a missing
  // file reads as empty).
  bool Load(const char* path);
  bool HasSection(const std::string& section) const;
  // The value, or null when the key is absent.
  const std::string* Find(const std::string& section, const std::string& key) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;  // lower-case names
};

// Reads a whole decimal number from text into *value when it lies in [low, high].
bool ParseNumber(const std::string& text, long low, long high, long* value);

}  // namespace vqdrv
