// Packets of the device channel on a sequenced-packet socket.
#include "host/DeviceChannel.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

#include "channel/LocalChannel.h"

namespace vq::device {

// Gathers a header and optional parts into one packet, and splits a received packet back into
// header and payload. Boundaries between parts are not sent, so the receiver needs them from
// elsewhere, such as sizes in the header fields.
bool SendPacket(int fd, const Packet& header, const Part* parts, size_t partCount) {
  iovec vectors[8];
  // One of the eight entries holds the header, which leaves room for seven parts.
  if (partCount + 1 > sizeof vectors / sizeof vectors[0]) {
    errno = EINVAL;
    return false;
  }
  vectors[0].iov_base = const_cast<Packet*>(&header);
  vectors[0].iov_len = sizeof header;
  size_t total = sizeof header;
  for (size_t i = 0; i < partCount; ++i) {
    vectors[i + 1].iov_base = const_cast<void*>(parts[i].data);
    vectors[i + 1].iov_len = parts[i].size;
    total += parts[i].size;
  }
  if (total > kMaxPacket) {
    errno = EMSGSIZE;
    return false;
  }
  return vq::channel::SendWhole(vq::channel::PlatformCalls(), fd, vectors, partCount + 1);
}

int ReceivePacket(int fd, Packet* header, std::vector<uint8_t>* payload) {
  std::vector<uint8_t> buffer(kMaxPacket);
  ssize_t got = vq::channel::ReceiveOne(vq::channel::PlatformCalls(), fd, buffer.data(), buffer.size());
  if (got < 0) return -1;
  // Checked before the copies: with a shorter count the header would hold bytes that never
  // arrived, and a longer one would run past the buffer.
  if (got == 0 || static_cast<size_t>(got) < sizeof(Packet) || static_cast<size_t>(got) > kMaxPacket) return 0;
  memcpy(header, buffer.data(), sizeof(Packet));
  payload->assign(buffer.begin() + sizeof(Packet), buffer.begin() + got);
  return 1;
}

}  // namespace vq::device
