/*
 * Finds the controller among the numbered USB devices and asks it to identify itself.
 * OpenController takes the named mutex and calls TryIndex for one index after another; TryIndex
 * opens the device, looks for its data event, empties old input, sends the version request and
 * waits for the answer. OpenController then compares the serial number. The reading and writing
 * methods share the handles that TryIndex sets and Close resets, and a successful search leaves
 * them open after the mutex is released.
 */
#include "CUsbLink.h"

#include <cstdio>
#include <cstring>

namespace {

const WCHAR kMutexName[] = TEXT("VQForecourtUSBMutex");
// The set-port code's output: a 32-bit handle value (handle values fit in 32 bits), left as
// it is when the driver hands out no event.
constexpr uint32_t kNoEventValue = 0xFFFFFFFFu;

void Widen(const char* text, WCHAR* out, size_t size) {
  size_t i = 0;
  // Goes through unsigned char so that a byte such as 0xE9 becomes 0x00E9 and not 0xFFE9. One
  // place is kept for the closing zero, so size must be at least 1.
  for (; text[i] != '\0' && i + 1 < size; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  out[i] = 0;
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares exactly n bytes without regard to the case of ASCII letters.
bool SameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

CUsbLink::CUsbLink(CLog& log) : log_(log) { CreateNamedMutex(); }

CUsbLink::~CUsbLink() {
  if (mutex_ != nullptr) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  Close();
  if (pacer_ != nullptr) CloseHandle(pacer_);
}

bool CUsbLink::CreateNamedMutex() {
  // Created, or opened when another process made it first; never taken here.
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  return mutex_ != nullptr;
}

int CUsbLink::Close() {
  // The event is ours whether the driver handed it out or it was opened by name: closing it
  // here keeps repeated identifications from piling up handles.
  if (event_ != INVALID_HANDLE_VALUE && event_ != nullptr) CloseHandle(event_);
  event_ = INVALID_HANDLE_VALUE;
  // Both are copies of device_, so they are only reset; closing them as well would close one
  // handle several times.
  read_ = INVALID_HANDLE_VALUE;
  write_ = INVALID_HANDLE_VALUE;
  if (device_ != INVALID_HANDLE_VALUE) {
    CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
  }
  return 0;
}

int CUsbLink::WrapAndSend(const uint8_t* buffer, int payloadLength) {
  if (write_ == INVALID_HANDLE_VALUE) {
    log_.Print("WriteFile failed in WrapAndSend 3.");
    return -1;
  }
  DWORD written = 0;
  if (buffer == nullptr || payloadLength < 0 ||
      !WriteFile(write_, buffer, static_cast<DWORD>(payloadLength) + 1, &written, nullptr)) {
    log_.Print("WriteFile failed in WrapAndSend 4 err %d.", static_cast<int>(GetLastError()));
    return -1;
  }
  return 0;
}

int CUsbLink::ReadChunk(uint8_t* buffer, int size, int* count) {
  if (count != nullptr) *count = 0;
  if (write_ == INVALID_HANDLE_VALUE) return -1;
  DWORD read = 0;
  if (buffer == nullptr || size < 0 ||
      !ReadFile(read_, buffer, static_cast<DWORD>(size), &read, nullptr)) {
    log_.Print("error in read USB port %08X", static_cast<unsigned>(GetLastError()));
    return -1;
  }
  if (count != nullptr) *count = static_cast<int>(read);
  return 0;
}

void CUsbLink::Flush() {
  uint8_t buffer[kMessageSize];
  std::memset(buffer, 0, sizeof buffer);
  int count = 0;
  for (int n = 0; n < kFlushMost && ReadChunk(buffer, kMessageSize, &count) == 0 && count > 0; ++n) {
    if (trace != 0) log_.Print("Flushed <- T 0x%02X, len %d", buffer[0], count);
  }
}

int CUsbLink::RequestVersion() {
  uint8_t buffer[kMessageSize] = {kVersionRequest};
  return WrapAndSend(buffer, 0);
}

void CUsbLink::WaitForInput() {
  // A time-out ends the pause just as the event does, because WaitMessage reads again in either
  // case; only a failed wait falls through.
  if (event_ != INVALID_HANDLE_VALUE &&
      WaitForMultipleObjects(1, &event_, FALSE, kEventWaitMs) != WAIT_FAILED) {
    return;
  }
  // No usable event: wait on one that is never signalled, so that the pause runs on the
  // platform clock like every other wait and the loop never spins.
  if (pacer_ == nullptr) pacer_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pacer_ == nullptr || WaitForMultipleObjects(1, &pacer_, FALSE, kEventWaitMs) == WAIT_FAILED) {
    Sleep(kEventWaitMs);
  }
}

int CUsbLink::WaitMessage(uint8_t* buffer, uint8_t type, int length, DWORD timeoutMs,
                          uint8_t* count) {
  CTimer timer;
  const uint32_t start = timer.startTick;
  uint8_t work[kMessageSize];
  for (;;) {
    std::memset(work, 0, sizeof work);
    int read = 0;
    if (ReadChunk(work, kMessageSize, &read) != 0) return -1;
    if (read > 0) {
      if (work[0] == type && (length == 0 || read == length)) {
        if (buffer != nullptr) std::memcpy(buffer, work, sizeof work);
        if (count != nullptr) *count = static_cast<uint8_t>(read);
        return 1;
      }
      if (trace != 0) log_.Print("Discarded <- T 0x%02X, len %d", work[0], read);
    } else {
      WaitForInput();
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // it is 0x200, or 512 ms.
    const int32_t elapsed = static_cast<int32_t>(GetTickCount() - start);
    if (elapsed >= static_cast<int32_t>(timeoutMs)) {
      if (trace != 0) log_.Print("Bugger timeout!!");
      return 0;
    }
  }
}

bool CUsbLink::TryIndex(int index, uint16_t port, uint8_t (&response)[kMessageSize]) {
  char name[16];
  std::snprintf(name, sizeof name, "VQF%01d:", index);
  WCHAR wideName[16];
  Widen(name, wideName, 16);
  HANDLE device = CreateFileW(wideName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  read_ = write_ = device_ = device;
  event_ = INVALID_HANDLE_VALUE;

  // Low byte first: port 0x1234 goes out as 34 12.
  uint8_t portBytes[2] = {static_cast<uint8_t>(port & 0xFF), static_cast<uint8_t>(port >> 8)};
  uint32_t eventValue = kNoEventValue;
  DWORD returned = 0;
  if (!DeviceIoControl(device_, kSetPortCode, portBytes, sizeof portBytes, &eventValue,
                       sizeof eventValue, &returned, nullptr)) {
    log_.Print("Failed to set port no %d", static_cast<int>(GetLastError()));
    return false;
  }
  if (eventValue != kNoEventValue && eventValue != 0) {
    event_ = reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(eventValue)));
  } else {
    char eventName[32];
    std::snprintf(eventName, sizeof eventName, "VQFrcUSB%d", static_cast<int>(port));
    WCHAR wideEvent[32];
    Widen(eventName, wideEvent, 32);
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, wideEvent);
    if (event != nullptr) {
      event_ = event;
      log_.Print("USB event opened by name VQFrcUSB%d", static_cast<int>(port));
    } else {
      // Not fatal: event_ stays invalid and WaitForInput paces the reads by time instead.
      log_.Print("Failed to open event by name %d", static_cast<int>(GetLastError()));
    }
  }

  // Done before asking, so that a version response left from an earlier request is not taken for
  // the answer to this one.
  Flush();
  if (RequestVersion() != 0) {
    log_.Print("Failed to request verison");
    return false;
  }
  if (WaitMessage(response, kVersionResponse, kVersionLength, kVersionTimeoutMs) != 1) {
    log_.Print("Failed to get verison");
    return false;
  }
  return true;
}

int CUsbLink::OpenController(uint16_t port, CStr& serial, CStr& boot, CStr& driver,
                             int32_t* portInOut) {
  // TryIndex opens with share mode 0, so a link of our own still open could keep the same index
  // from being opened again.
  Close();
  if (mutex_ == nullptr && !CreateNamedMutex()) return -1;
  const DWORD waited = WaitForMultipleObjects(1, &mutex_, FALSE, INFINITE);
  if (waited == WAIT_ABANDONED_0) {
    // A process ended while it held the device. The mutex is ours now, and the driver serves a
    // new open afresh: go on, and release it below like any other.
    log_.Print("USB mutex abandoned by its last holder");
  } else if (waited != WAIT_OBJECT_0) {
    log_.Print("Failed to get mutex");
    return -1;
  }

  int result = -1;
  uint8_t response[kMessageSize];
  for (int32_t index = portInOut != nullptr ? *portInOut : 1; index <= kLastIndex; ++index) {
    log_.Print("Opening USB device VQF%01d:", static_cast<int>(index));
    // After a search that runs through without success this holds 4, so another call with the same
    // variable tries that index alone.
    if (portInOut != nullptr) *portInOut = index;
    if (TryIndex(static_cast<int>(index), port, response)) {
      const char* fields = reinterpret_cast<const char*>(response);
      const char* answered = fields + 52;
      serial.TrimLeft().TrimRight();
      // Counting from one, a text of nine characters gives start 3, which leaves the last seven.
      // Seven characters give start 1 and stay whole, so repeating this for the next index changes
      // nothing.
      serial.Mid(static_cast<int16_t>(serial.Length() - 6), 7);
      // A text under seven characters is not compared, and the first controller that answers is
      // taken. Offset 52 is the third of the nine serial characters at 50, so both sides are the
      // last seven.
      bool matches = serial.Length() < 7 || SameNoCase(serial.Narrow(), answered, 7) ||
                     SameNoCase("???????", answered, 7);
      if (!matches) {
        log_.Print("serial #'s different  '%.7s' != '%.7s'", serial.Narrow(), answered);
      } else {
        // High byte first: 0x01 and 0x2C give 300. The text fields that follow abut, 20 characters
        // at 10, 20 at 30 and 9 at 50, so the precision in each format is what stops one from
        // running into the next.
        const int dels = (response[8] << 8) | response[9];
        log_.Print("Version response [%.20s]-[%.20s] Serial No %.9s, dels %d ", fields + 10,
                   fields + 30, fields + 50, dels);
        serial.Format("%.9s", fields + 50);
        boot.Format("%.20s", fields + 10);
        driver.Format("%.20s", fields + 30);
        result = dels;
        break;
      }
    }
    // Also needed when the device opened but gave no answer or another serial number: TryIndex
    // leaves its handles set then, and the next index would overwrite them.
    Close();
  }
  // Reached whether or not a controller was found; a return inside the loop would skip it and keep
  // other processes waiting.
  ReleaseMutex(mutex_);
  return result;
}
