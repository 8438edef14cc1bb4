// The USB controller driver stand-in: serves "VQF1:".."VQF4:", each open reaching the
// simulated controller that "\VQBoard\usb.ini" describes for that index at the time of the
// open. Answers the version request, takes the set-port control code, keeps the data-ready
// event "VQFrcUSB<port>" signalled while input is pending, and plays the configured fault.
// Owns its platform driver object and one state per open.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include <vq/driver.h>

#include "UsbConfig.h"

namespace vqdrv {

#define VQ_IOCTL_USB_SET_PORT 0x22000Cu

class CUsbDriver {
 public:
  CUsbDriver() = default;
  ~CUsbDriver();
  CUsbDriver(const CUsbDriver&) = delete;
  CUsbDriver& operator=(const CUsbDriver&) = delete;

  // Serves the four devices. False with the last error (another driver serves them).
  bool Start();
  // Serves requests until the next one, a stop signal or the first late answer's time; then
  // sends the answers that have come due.
  void Run();

 private:
  struct Open {
    int index = 0;  // 1..4
    UsbController controller;
    std::deque<uint32_t> answersDue;  // platform tick counts of late answers, oldest first
    bool noisy = false;  // the noise fault starts with the first version request
    uint8_t noiseCounter = 0;
  };

  static DWORD OnOpen(void* context, const VQDRIVER_OPEN* open);
  static void OnClose(void* context, DWORD device, DWORD client);
  static DWORD OnWrite(void* context, DWORD device, DWORD client, const BYTE* data, DWORD size);
  static DWORD OnRead(void* context, DWORD device, DWORD client);
  static DWORD OnIoControl(void* context, DWORD device, DWORD client, DWORD code, const BYTE* in, DWORD inSize,
                           BYTE* out, DWORD outSize, DWORD* returned);

  void Answer(DWORD client, Open& open);
  void SendVersion(DWORD client, const Open& open, uint8_t type, size_t length);

  VQDRIVER* driver_ = nullptr;
  std::map<DWORD, Open> opens_;
};

}  // namespace vqdrv
