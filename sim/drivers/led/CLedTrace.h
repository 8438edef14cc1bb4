// The record of the LED driver, "\VQBoard\led.trace": one line per LED call and watchdog
// call, "<tick> <yyyy-mm-dd hh:mm:ss.mmm> <what>", the platform's tick count and local time.
// Each line is appended and the file closed again, so readers see it at once.
#pragma once

namespace vqdrv {

class CLedTrace {
 public:
  // Appends one line; false when the file cannot be written (then nothing is kept).
  bool Append(const char* what);
};

}  // namespace vqdrv
