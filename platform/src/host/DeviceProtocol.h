// Internal: the channel between a device handle and the driver stand-in that serves it.
//
// Each device name has a UNIX-domain sequenced-packet socket, "<device root>/.vqplatform/dev/
// <NAME>" (NAME in capitals without the colon: "VQF1", "LED1"). One connection is one open
// handle. Every call is one request packet answered by one reply packet, so the driver sees
// and decides every open, write, read and control code. A packet is a Packet header followed
// by its payload:
//
//   request          a, b, c, d                           payload
//   kOpen            access, share mode, process id, -    -
//   kWrite           -                                    the message
//   kRead            most bytes wanted                    -
//   kIoControl       code, in size, out size, -           in bytes, then the caller's out bytes
//
//   reply (kReply)   a = 0 or the Win32 error, b = count (written, read, returned)
//     to kRead:      payload = the message (b bytes)
//     to kIoControl: c = offset in out of a handed-out event handle (kNoEvent: none),
//                    d = out size; payload = out bytes as the driver left them, then the
//                    event's name in 16-bit units when one is handed out
#pragma once

#include <cstdint>
#include <string>

#include "channel/LocalChannel.h"
#include "vq/driver.h"

namespace vq::device {

enum Kind : uint32_t { kOpen = 1, kWrite = 2, kRead = 3, kIoControl = 4, kReply = 5 };

struct Packet {
  uint32_t kind;
  uint32_t a;
  uint32_t b;
  uint32_t c;
  uint32_t d;
};

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
// Largest message, control-code input and control-code output a call may carry.
constexpr uint32_t kMaxMessage = VQ_DEVICE_MAX_MESSAGE;
constexpr uint32_t kMaxEventName = 260;
// Largest packet: header, in and out buffers of a control code, an event name.
constexpr size_t kMaxPacket = sizeof(Packet) + 2 * kMaxMessage + 2 * kMaxEventName;

// True when name (16-bit text) is a device name: three letters, a digit, a colon, any case.
// key receives the name in capitals without the colon ("VQF1").
bool ParseDeviceName(const char16_t* name, std::string* key);
bool ParseDeviceName(const char* name, std::string* key);

// The socket address of a device (channel/LocalChannel.h): folder <root>/.vqplatform/dev,
// path <folder>/<NAME>, and the path that bind and connect take. folderFd, when open, must
// stay open while the short path is used (ReleaseAddress closes it).
using Address = vq::channel::LocalAddress;

// Fills address for key under the device root; createFolder makes the folders when missing.
// False with the last error set when the folder cannot be reached.
bool ResolveAddress(const std::string& key, bool createFolder, Address* address);
void ReleaseAddress(Address* address);

}  // namespace vq::device
