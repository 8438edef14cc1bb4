// Internal: sending and receiving the packets of the device channel (host/DeviceProtocol.h)
// on a sequenced-packet socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/DeviceProtocol.h"

namespace vq::device {

struct Part {
  const void* data;
  size_t size;
};

// Sends header and parts as one packet (never raises SIGPIPE). False with errno set.
bool SendPacket(int fd, const Packet& header, const Part* parts = nullptr, size_t partCount = 0);
// Receives one packet. Returns 1 with header and payload filled, 0 when the peer has gone
// (or the packet is malformed: shorter than a header or longer than kMaxPacket), -1 with errno
// set on an error (EAGAIN when the receive time-out ran out).
int ReceivePacket(int fd, Packet* header, std::vector<uint8_t>* payload);

}  // namespace vq::device
