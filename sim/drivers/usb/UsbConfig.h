// One simulated controller as "\VQBoard\usb.ini" describes it, in the section named after its
// device ([VQF1] .. [VQF4]); read again at every open of the device.
#pragma once

#include <cstdint>
#include <string>

namespace vqdrv {

enum class UsbFault { kNone, kSilent, kLate, kWrongType, kWrongLength, kNoise, kReadError, kIoctlFail, kNoEvent };

struct UsbController {
  bool present = false;
  std::string boot;
  std::string driver;
  std::string serial;
  uint16_t dels = 0;
  UsbFault fault = UsbFault::kNone;
  long faultCount = 0;     // late: milliseconds; wrongtype / wronglen: messages
  bool handOutEvent = false;  // the set-port control code hands out the data-ready event
};

// Reads the controller of device index (1..4) from the settings file at path. False with a
// description in *error when a value is malformed; a missing file or section is no
// controller (present false).
bool LoadUsbController(const char* path, int index, UsbController* controller, std::string* error);

// The 59-byte version response of a controller.
constexpr size_t kVersionLength = 59;
void BuildVersionResponse(const UsbController& controller, uint8_t out[kVersionLength]);

}  // namespace vqdrv
