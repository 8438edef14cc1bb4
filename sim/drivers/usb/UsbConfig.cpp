/*
 * Turns one section of the settings file into a UsbController and a controller into its version
 * response. LoadUsbController starts from an empty controller, checks each key in turn and stops
 * at the first bad one with a message. BuildVersionResponse relies on nothing but the loaded
 * fields and writes them at fixed offsets.
 */
#include "UsbConfig.h"

#include <cctype>
#include <cstring>

#include "DriverIni.h"

namespace vqdrv {

namespace {

bool ReadText(const CDriverIni& ini, const std::string& section, const char* key, size_t most, std::string* out,
              std::string* error) {
  const std::string* value = ini.Find(section, key);
  // An absent key is no error; the field keeps its empty default.
  if (value == nullptr) return true;
  if (value->size() > most) {
    *error = "[" + section + "] " + key + " is longer than " + std::to_string(most) + " characters";
    return false;
  }
  *out = *value;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits the value at the first colon, ignoring case: "Late:250" gives the name "late" and the
// count "250". Plain faults must come without a colon and counted ones with it, so "silent:5" and
// "late" are both refused. An empty value means no fault.
bool ParseFault(const std::string& text, UsbController* controller) {
  std::string value = Lower(text);
  std::string name = value.substr(0, value.find(':'));
  bool hasCount = value.find(':') != std::string::npos;
  std::string count = hasCount ? value.substr(value.find(':') + 1) : "";
  struct Plain {
    const char* name;
    UsbFault fault;
  };
  static const Plain kPlain[] = {{"", UsbFault::kNone},
                                 {"silent", UsbFault::kSilent},
                                 {"noise", UsbFault::kNoise},
                                 {"readerror", UsbFault::kReadError},
                                 {"ioctlfail", UsbFault::kIoctlFail},
                                 {"noevent", UsbFault::kNoEvent}};
  for (const Plain& plain : kPlain) {
    if (!hasCount && name == plain.name) {
      controller->fault = plain.fault;
      return true;
    }
  }
  UsbFault counted = name == "late" ? UsbFault::kLate
                     : name == "wrongtype" ? UsbFault::kWrongType
                     : name == "wronglen" ? UsbFault::kWrongLength
                                          : UsbFault::kNone;
  if (counted == UsbFault::kNone || !hasCount) return false;
  long n = 0;
  // At most an hour for a late answer, well within the range of the signed tick differences in
  // CUsbDriver::Run; at most 10000 messages for the other two.
  if (!ParseNumber(count, 0, counted == UsbFault::kLate ? 3600000 : 10000, &n)) return false;
  controller->fault = counted;
  controller->faultCount = n;
  return true;
}

// Pads with zeros and cuts what does not fit. A text that fills the field has no terminating zero,
// so 20 characters of Boot take all 20 bytes.
void PutText(uint8_t* field, size_t size, const std::string& text) {
  memset(field, 0, size);
  memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

}  // namespace

bool LoadUsbController(const char* path, int index, UsbController* controller, std::string* error) {
  *controller = UsbController{};
  CDriverIni ini;
  ini.Load(path);
  std::string section = "VQF" + std::to_string(index);
  if (!ini.HasSection(section)) return true;
  // Stands for a missing Present key: a section without it describes a controller that is there.
  long number = 1;
  if (const std::string* present = ini.Find(section, "Present")) {
    if (!ParseNumber(*present, 0, 1, &number)) {
      *error = "[" + section + "] Present must be 0 or 1";
      return false;
    }
  }
  // Returns before the other keys are read, so mistakes in them do not matter for an absent
  // controller.
  if (number == 0) return true;
  if (!ReadText(ini, section, "Boot", 20, &controller->boot, error) ||
      !ReadText(ini, section, "Driver", 20, &controller->driver, error) ||
      !ReadText(ini, section, "Serial", 9, &controller->serial, error)) {
    return false;
  }
  if (const std::string* dels = ini.Find(section, "Dels")) {
    if (!ParseNumber(*dels, 0, 65535, &number)) {
      *error = "[" + section + "] Dels must be a number from 0 to 65535";
      return false;
    }
    controller->dels = static_cast<uint16_t>(number);
  }
  if (const std::string* fault = ini.Find(section, "Fault")) {
    if (!ParseFault(*fault, controller)) {
      *error = "[" + section + "] unknown Fault '" + *fault + "'";
      return false;
    }
  }
  if (const std::string* handOut = ini.Find(section, "HandOutEvent")) {
    if (!ParseNumber(*handOut, 0, 1, &number)) {
      *error = "[" + section + "] HandOutEvent must be 0 or 1";
      return false;
    }
    controller->handOutEvent = number == 1;
  }
  // Set last, so a controller that failed to load is never marked present.
  controller->present = true;
  return true;
}

void BuildVersionResponse(const UsbController& controller, uint8_t out[kVersionLength]) {
  memset(out, 0, kVersionLength);
  out[0] = 0x40;
  // High byte first: 258 is stored as 1, 2.
  out[8] = static_cast<uint8_t>(controller.dels >> 8);
  out[9] = static_cast<uint8_t>(controller.dels & 0xFF);
  PutText(out + 10, 20, controller.boot);
  PutText(out + 30, 20, controller.driver);
  // The last field ends at 50 + 9 = 59, exactly kVersionLength.
  PutText(out + 50, 9, controller.serial);
}

}  // namespace vqdrv
