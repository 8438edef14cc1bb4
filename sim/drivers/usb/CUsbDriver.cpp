/*
 * Plays up to four USB controllers, keeping one state per open in opens_, keyed by client. OnOpen
 * loads the settings into that state, and the other callbacks look it up and act on its fault. A
 * version request written by the client is answered at once, queued with a due tick for Run to
 * send, or left unanswered. Answer and SendVersion build the messages for both the immediate and
 * the late path.
 */
#include "CUsbDriver.h"

#include <cstdio>
#include <string>

#include <windows.h>

#include "DriverOptions.h"

namespace vqdrv {

namespace {

constexpr const char* kSettings = "\\VQBoard\\usb.ini";
constexpr uint8_t kVersionRequest = 0x00;
constexpr uint8_t kVersionType = 0x40;
constexpr uint8_t kOtherType = 0x41;  // the type of the wrong-type messages
constexpr uint8_t kNoiseType = 0x7F;

}  // namespace

CUsbDriver::~CUsbDriver() {
  WakeOnStop(nullptr);
  VQDriverDestroy(driver_);
}

bool CUsbDriver::Start() {
  VQDRIVER_CALLBACKS callbacks{this, OnOpen, OnClose, OnWrite, OnRead, OnIoControl};
  driver_ = VQDriverCreate(&callbacks);
  if (driver_ == nullptr) return false;
  WakeOnStop(driver_);
  // OnOpen gets the index back as the device number plus 1, so the names must be served in this
  // order, starting with 1.
  for (int index = 1; index <= 4; ++index) {
    std::u16string name = u"VQF" + std::u16string(1, static_cast<char16_t>(u'0' + index)) + u":";
    if (VQDriverServe(driver_, name.c_str(), 0) < 0) return false;
  }
  return true;
}

void CUsbDriver::Run() {
  // The earliest late answer, if any, bounds the wait; with none, sleep until a call.
  bool timed = false;
  uint32_t first = 0;
  int32_t firstLeft = 0;
  uint32_t now = GetTickCount();
  for (const auto& [client, open] : opens_) {
    if (open.answersDue.empty()) continue;
    uint32_t due = open.answersDue.front();
    // The signed difference orders ticks correctly across a wrap and puts overdue answers first:
    // due 100 at tick 130 gives -30, which beats an answer with 20 ms left.
    int32_t left = static_cast<int32_t>(due - now);
    if (!timed || left < firstLeft) {
      first = due;
      firstLeft = left;
    }
    timed = true;
  }
  if (timed) VQDriverPollUntilTick(driver_, first);
  else VQDriverPoll(driver_, INFINITE);
  // Read again, since the wait took time. The delay is fixed for each open, so its queue is in due
  // order and checking the front is enough.
  now = GetTickCount();
  for (auto& [client, open] : opens_) {
    while (!open.answersDue.empty() && static_cast<int32_t>(now - open.answersDue.front()) >= 0) {
      open.answersDue.pop_front();
      Answer(client, open);
    }
  }
}

DWORD CUsbDriver::OnOpen(void* context, const VQDRIVER_OPEN* request) {
  auto* self = static_cast<CUsbDriver*>(context);
  // Filled locally and stored only at the end, so a refused open leaves no entry in opens_.
  Open open;
  open.index = static_cast<int>(request->device) + 1;
  std::string error;
  if (!LoadUsbController(kSettings, open.index, &open.controller, &error)) {
    fprintf(stderr, "vqusbdriver: usb.ini: %s\n", error.c_str());
    return ERROR_INVALID_DATA;
  }
  if (!open.controller.present) return ERROR_DEV_NOT_EXIST;
  self->opens_[request->client] = open;
  return 0;
}

void CUsbDriver::OnClose(void* context, DWORD, DWORD client) { static_cast<CUsbDriver*>(context)->opens_.erase(client); }

DWORD CUsbDriver::OnWrite(void* context, DWORD, DWORD client, const BYTE* data, DWORD size) {
  auto* self = static_cast<CUsbDriver*>(context);
  auto found = self->opens_.find(client);
  if (found == self->opens_.end()) return ERROR_INVALID_HANDLE;
  Open& open = found->second;
  // Only the version request gets an answer; the controller takes anything else silently.
  if (size != 1 || data[0] != kVersionRequest) return 0;
  switch (open.controller.fault) {
    case UsbFault::kSilent: break;
    // Nothing is sent here; OnRead makes the noise from now on.
    case UsbFault::kNoise: open.noisy = true; break;
    case UsbFault::kLate:
      // A bounded number of answers waits; requests beyond that go unanswered.
      if (open.answersDue.size() < 64) open.answersDue.push_back(GetTickCount() + static_cast<uint32_t>(open.controller.faultCount));
      break;
    // The read-error, ioctl and no-event faults also come here, as they affect other calls and
    // leave the version answer intact.
    default: self->Answer(client, open); break;
  }
  return 0;
}

DWORD CUsbDriver::OnRead(void* context, DWORD, DWORD client) {
  auto* self = static_cast<CUsbDriver*>(context);
  auto found = self->opens_.find(client);
  if (found == self->opens_.end()) return ERROR_INVALID_HANDLE;
  Open& open = found->second;
  if (open.controller.fault == UsbFault::kReadError) return ERROR_IO_DEVICE;
  // Noise is added only when no input is pending, so it does not pile up between reads. The
  // counter makes successive messages differ and wraps from 255 to 0.
  if (open.noisy && VQDriverPending(self->driver_, client) == 0) {
    uint8_t noise[2] = {kNoiseType, open.noiseCounter++};
    VQDriverSend(self->driver_, client, noise, sizeof noise);
  }
  return 0;
}

DWORD CUsbDriver::OnIoControl(void* context, DWORD, DWORD client, DWORD code, const BYTE* in, DWORD inSize, BYTE*,
                              DWORD outSize, DWORD* returned) {
  auto* self = static_cast<CUsbDriver*>(context);
  auto found = self->opens_.find(client);
  if (found == self->opens_.end()) return ERROR_INVALID_HANDLE;
  const UsbController& controller = found->second.controller;
  if (code != VQ_IOCTL_USB_SET_PORT) return ERROR_NOT_SUPPORTED;
  if (controller.fault == UsbFault::kIoctlFail) return ERROR_GEN_FAILURE;
  if (inSize < 2) return ERROR_INVALID_PARAMETER;
  // The port comes low byte first: bytes 0x02 0x01 give 258 and the event name "VQFrcUSB258".
  unsigned port = static_cast<unsigned>(in[0]) | (static_cast<unsigned>(in[1]) << 8);
  // The client sees success, but no event is created for it.
  if (controller.fault == UsbFault::kNoEvent) return 0;
  std::string narrow = "VQFrcUSB" + std::to_string(port);
  std::u16string name(narrow.begin(), narrow.end());
  if (!VQDriverSetDataEvent(self->driver_, client, name.c_str())) {
    fprintf(stderr, "vqusbdriver: cannot create the event %s (error %u)\n", narrow.c_str(),
            static_cast<unsigned>(GetLastError()));
    return 0;
  }
  if (controller.handOutEvent && outSize >= 4 && VQDriverHandOutEvent(self->driver_, client, name.c_str(), 0)) {
    *returned = 4;
  }
  return 0;
}

// The faulty messages go out ahead of the correct one, so a client has to skip them: wrong type
// with a count of 3 sends three messages of type 0x41, then the real answer. A count of 0 sends
// only the real answer.
void CUsbDriver::Answer(DWORD client, Open& open) {
  const UsbController& controller = open.controller;
  if (controller.fault == UsbFault::kWrongType) {
    for (long i = 0; i < controller.faultCount; ++i) SendVersion(client, open, kOtherType, kVersionLength);
  } else if (controller.fault == UsbFault::kWrongLength) {
    for (long i = 0; i < controller.faultCount; ++i) SendVersion(client, open, kVersionType, kVersionLength + 1);
  }
  SendVersion(client, open, kVersionType, kVersionLength);
}

void CUsbDriver::SendVersion(DWORD client, const Open& open, uint8_t type, size_t length) {
  // One byte more than a response, and zeroed, so that the wrong-length fault can send 60 bytes
  // with a defined last byte.
  uint8_t message[kVersionLength + 1] = {};
  BuildVersionResponse(open.controller, message);
  // Must follow BuildVersionResponse, which writes the regular type into this byte.
  message[0] = type;
  VQDriverSend(driver_, client, message, static_cast<DWORD>(length));
}

}  // namespace vqdrv
