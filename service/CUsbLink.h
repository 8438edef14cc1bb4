// CUsbLink: the device service's link to the forecourt controller over its USB driver, which
// serves up to four stream devices "VQF1:".."VQF4:". It identifies the controller (boot and
// driver versions, serial number, dels count) while the controller services are unloaded.
//
// Messages: one write of the device is one message (a type byte, then the payload); one read
// returns one whole message (at most 261 bytes) or, with nothing pending, 0 bytes at once.
// The named mutex "VQForecourtUSBMutex" keeps other processes off the device while
// OpenController identifies it; an identified link stays open without the mutex.
//
// Owns: the device handle (read and write use the same one), the driver's data-ready event
// (handed out by the driver or opened by name; closed by Close), the mutex handle and a
// private pacing event. Does not own the log, which must outlive it. Every message goes to
// the log with Print. Used on one thread (the service thread).
#pragma once

#include <cstdint>

#include <windows.h>

#include "CLog.h"
#include "CStr.h"

class CUsbLink {
 public:
  static constexpr int kMessageSize = 261;       // bytes of every read and work buffer
  static constexpr DWORD kSetPortCode = 0x22000C;
  static constexpr uint8_t kVersionRequest = 0x00;
  static constexpr uint8_t kVersionResponse = 0x40;
  static constexpr int kVersionLength = 59;
  static constexpr DWORD kVersionTimeoutMs = 2000;
  static constexpr DWORD kEventWaitMs = 250;     // longest wait after an empty read
  static constexpr int kLastIndex = 4;
  static constexpr int kFlushMost = 1024;

  explicit CUsbLink(CLog& log);
  CUsbLink(const CUsbLink&) = delete;
  CUsbLink& operator=(const CUsbLink&) = delete;
  // Closes the mutex handle, then Close.
  ~CUsbLink();

  // Closes the event and the device; every handle -1. Returns 0.
  int Close();
  // Writes the type byte in buffer[0] and payloadLength bytes after it as one message.
  // 0, or -1 (logged).
  int WrapAndSend(const uint8_t* buffer, int payloadLength);
  // One read of at most size bytes: 0 with count = the bytes read (0 when nothing is pending),
  // or -1 (logged, count = 0; not logged when the link is closed).
  int ReadChunk(uint8_t* buffer, int size, int* count);
  // Discards pending input: reads until nothing is pending, or at most kFlushMost messages,
  // so that a device that never stops sending cannot hold the link here.
  void Flush();
  // Sends the version request (the single byte 0x00): the result of WrapAndSend.
  int RequestVersion();
  // Reads until a message of this type (and this length, unless length is 0) arrives: 1, with
  // the message in buffer (which holds kMessageSize bytes) and its length in count when given;
  // 0 when timeoutMs passed; -1 on a read error. Messages of another type or length are
  // discarded, and the time is compared after each of them as after an empty read, so a
  // device that never stops sending cannot hold the wait.
  int WaitMessage(uint8_t* buffer, uint8_t type, int length, DWORD timeoutMs,
                  uint8_t* count = nullptr);
  // Finds and identifies the controller, trying device indices from *portInOut (or 1) to 4.
  // port is the port number sent with the set-port code. A non-empty serial (its last seven
  // characters, trimmed) must match the controller's, unless the controller reports
  // "???????". On success returns the dels count (0 or more), fills serial, boot and driver,
  // and leaves the device open; otherwise -1. *portInOut receives each index tried.
  int OpenController(uint16_t port, CStr& serial, CStr& boot, CStr& driver,
                     int32_t* portInOut = nullptr);

  bool IsOpen() const { return device_ != INVALID_HANDLE_VALUE; }

  // When non-zero, discarded input and time-outs are logged. Nothing in the service sets it.
  uint8_t trace = 0;
  // Kept for the link's record; read by no operation.
  uint8_t work[256] = {};
  uint8_t flags[4] = {};

 private:
  bool CreateNamedMutex();
  // Opens device index and asks the controller for its version; true with the response in
  // response when it answers. Leaves the device open on success.
  bool TryIndex(int index, uint16_t port, uint8_t (&response)[kMessageSize]);
  // At most kEventWaitMs for the data-ready event (or the pacing event when there is none).
  void WaitForInput();

  HANDLE read_ = INVALID_HANDLE_VALUE;
  HANDLE write_ = INVALID_HANDLE_VALUE;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = INVALID_HANDLE_VALUE;
  CLog& log_;
  HANDLE mutex_ = nullptr;
  HANDLE pacer_ = nullptr;  // never signalled: paces the wait when the driver gave no event
};
