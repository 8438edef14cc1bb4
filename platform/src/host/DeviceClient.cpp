// The client end of a device channel: connect, open, read, write, control codes.
#include "host/DeviceClient.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/DeviceChannel.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devices.h"
#include "vq/errors.h"
#include "vq/sync.h"
#include "vq/threads.h"

namespace vq::device {

namespace {

// A driver answers every request at once; a driver that does not within this time is taken
// as gone, so that no caller hangs on a stuck driver process.
constexpr int kReplySeconds = 10;

// One request and its reply. False with the last error set; true with reply and payload
// filled (the reply's own error is for the caller to look at).
bool Exchange(int fd, const Packet& request, const Part* parts, size_t partCount, Packet* reply,
              std::vector<uint8_t>* payload) {
  if (!SendPacket(fd, request, parts, partCount)) {
    SetLastError(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_DEV_NOT_EXIST);
    return false;
  }
  int got = ReceivePacket(fd, reply, payload);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (got <= 0 || reply->kind != kReply) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return false;
  }
  return true;
}

int Connect(const std::string& key) {
  Address address;
  if (!ResolveAddress(key, false, &address)) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return -1;
  }
  int fd = channel::ConnectLocal(channel::PlatformCalls(), address, kReplySeconds);
  int err = errno;
  ReleaseAddress(&address);
  if (fd < 0) {
    // No socket, or a socket that no driver listens on any more.
    SetLastError(err == ENOENT || err == ECONNREFUSED || err == ENOTDIR ? ERROR_DEV_NOT_EXIST
                                                                        : Win32FromErrno(err));
    return -1;
  }
  return fd;
}

// Opens the event the driver handed out and stores its handle value in out at offset.
bool TakeEvent(const std::vector<uint8_t>& payload, uint32_t outSize, uint32_t offset, uint8_t* out) {
  size_t nameBytes = payload.size() - outSize;
  if (nameBytes == 0 || nameBytes % 2 != 0 || nameBytes / 2 > kMaxEventName || offset > outSize ||
      outSize - offset < 4) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::u16string name(nameBytes / 2, u'\0');
  memcpy(name.data(), payload.data() + outSize, nameBytes);
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event));
  size_t width = value <= 0xFFFFFFFFu ? 4 : 8;
  if (outSize - offset < width) {
    CloseHandle(event);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace

CDeviceObject::~CDeviceObject() {
  if (fd_ >= 0) sys::Close(fd_);
}

BOOL CDeviceObject::Read(void* buffer, DWORD toRead, DWORD* read) {
  if ((access_ & GENERIC_READ) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A read of nothing returns at once and leaves a pending message where it is.
  if (toRead == 0) return TRUE;
  std::lock_guard<std::mutex> guard(lock_);
  Packet request{kRead, toRead, 0, 0, 0};
  Packet reply{};
  std::vector<uint8_t> payload;
  if (!Exchange(fd_, request, nullptr, 0, &reply, &payload)) return FALSE;
  if (reply.a != 0) {
    SetLastError(reply.a);
    return FALSE;
  }
  size_t count = payload.size() < toRead ? payload.size() : toRead;
  if (count > 0) memcpy(buffer, payload.data(), count);
  if (read != nullptr) *read = static_cast<DWORD>(count);
  return TRUE;
}

BOOL CDeviceObject::Write(const void* buffer, DWORD toWrite, DWORD* written) {
  if ((access_ & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (toWrite > kMaxMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(lock_);
  Packet request{kWrite, 0, 0, 0, 0};
  Part part{buffer, toWrite};
  Packet reply{};
  std::vector<uint8_t> payload;
  if (!Exchange(fd_, request, &part, toWrite > 0 ? 1 : 0, &reply, &payload)) return FALSE;
  if (reply.a != 0) {
    SetLastError(reply.a);
    return FALSE;
  }
  if (written != nullptr) *written = reply.b < toWrite ? reply.b : toWrite;
  return TRUE;
}

BOOL CDeviceObject::IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                              DWORD* returned) {
  if (inSize > kMaxMessage || outSize > kMaxMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(lock_);
  Packet request{kIoControl, code, inSize, outSize, 0};
  Part parts[2] = {{in, inSize}, {out, outSize}};
  Packet reply{};
  std::vector<uint8_t> payload;
  if (!Exchange(fd_, request, parts, 2, &reply, &payload)) return FALSE;
  if (reply.d != outSize || payload.size() < outSize) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  auto* outBytes = static_cast<uint8_t*>(out);
  if (outSize > 0) memcpy(outBytes, payload.data(), outSize);
  if (reply.a != 0) {
    SetLastError(reply.a);
    return FALSE;
  }
  if (reply.c != kNoEvent && !TakeEvent(payload, outSize, reply.c, outBytes)) return FALSE;
  if (returned != nullptr) *returned = reply.b;
  return TRUE;
}

HANDLE OpenDevice(const std::string& key, DWORD access, DWORD shareMode) {
  int fd = Connect(key);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  Packet request{kOpen, access, shareMode, static_cast<uint32_t>(getpid()), 0};
  Packet reply{};
  std::vector<uint8_t> payload;
  if (!Exchange(fd, request, nullptr, 0, &reply, &payload)) {
    sys::Close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (reply.a != 0) {
    sys::Close(fd);
    SetLastError(reply.a);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddHandle(HandleType::kDevice, std::make_shared<CDeviceObject>(fd, access));
  // Without a slot the object, and with it the connection, is released at once.
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

}  // namespace vq::device
