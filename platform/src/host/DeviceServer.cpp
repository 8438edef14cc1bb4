// The serving side of the device channel (vq/driver.h): device sockets, clients, queues and
// their data-ready events.
//
// Each served name holds a lock file "<dev folder>/<NAME>.lock" for the driver's life, so two
// drivers never serve one name; the socket is bound under a temporary name and renamed into
// place once it listens, so that a socket file that exists is one a client can connect to
// (or a stale one left by a driver that was killed, which refuses connections).
//
// The driver's sockets are watchers of one event loop (channel/EventLoop.h): VQDriverPoll
// blocks in it until a request, a new connection or VQDriverWake, so an idle driver does not
// wake up at all.
#include "vq/driver.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "channel/EventLoop.h"
#include "host/DeviceChannel.h"
#include "host/DeviceProtocol.h"
#include "kernel/DrivenClock.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/clock.h"
#include "vq/errors.h"
#include "vq/sync.h"
#include "vq/threads.h"

using vq::device::kMaxMessage;
using vq::device::Packet;
using vq::device::Part;

namespace {

// Serves named devices over local sockets and turns the packets of a connection into calls of the
// driver's callbacks. VQDriverCreate comes first, VQDriverServe adds devices, and VQDriverPoll
// runs the event loop, whose watchers call Accept for new connections and OnClientReady for
// packets; ServePacket picks the handler, and a false result ends the connection through
// ReleaseClient. Messages go the other way through a queue per client, filled by VQDriverSend and
// emptied by ServeRead, with an optional event that mirrors whether the queue holds anything.
// Devices, clients and the hand-out state are shared under one lock.
struct ServedDevice {
  std::string key;
  std::string socketPath;
  std::string lockPath;
  int listenFd = -1;
  // Holds the lock file's flock for as long as the descriptor is open, so closing it gives the
  // name up.
  int lockFd = -1;
  DWORD flags = 0;
  uint64_t watcher = 0;
};

// One connection. It owns its descriptor and its event handle, both closed by ReleaseClient.
struct Client {
  int fd = -1;
  // Index into VQDRIVER::devices; it stays right because devices are only appended until the
  // driver is destroyed.
  DWORD device = 0;
  DWORD id = 0;  // 0 until the open is admitted
  DWORD shareMode = 0;
  std::deque<std::vector<uint8_t>> queue;
  HANDLE event = nullptr;
  uint64_t watcher = 0;
};

}  // namespace

struct VQDRIVER {
  // Null entries are allowed: without open, read or write the request succeeds, without ioControl
  // it fails with ERROR_NOT_SUPPORTED.
  VQDRIVER_CALLBACKS callbacks{};
  // Recursive because callbacks run with it held and may call back into functions such as
  // VQDriverSend or VQDriverHandOutEvent on the same thread.
  std::recursive_mutex lock;
  vq::channel::CEventLoop loop;
  std::vector<ServedDevice> devices;
  // Held by pointer so that a Client* stays valid while the vector grows or closes gaps.
  std::vector<std::unique_ptr<Client>> clients;
  DWORD nextClient = 1;
  // The hand-out of the control code being served.
  DWORD ioControlClient = 0;
  std::u16string handOutName;
  DWORD handOutOffset = vq::device::kNoEvent;
};

namespace {

Client* FindClient(VQDRIVER* driver, DWORD id) {
  // Connections not yet admitted carry id 0 too, so a search for 0 must not match one of them.
  if (id == 0) return nullptr;
  for (auto& client : driver->clients) {
    if (client->id == id) return client.get();
  }
  return nullptr;
}

// Brings the event in line with the queue: set while at least one message waits, reset when none
// does. Needed after each change between empty and non-empty.
void UpdateEvent(Client* client) {
  if (client->event == nullptr) return;
  if (client->queue.empty()) ResetEvent(client->event);
  else SetEvent(client->event);
}

void ReleaseClient(VQDRIVER* driver, size_t index) {
  // The client leaves the list before the close callback runs, so VQDriverOpenCount called from
  // there no longer counts it and VQDriverSend to it fails. The local pointer keeps it alive until
  // its handles are closed.
  std::unique_ptr<Client> client = std::move(driver->clients[index]);
  // The watcher goes before the descriptor is closed, since the system may give the same number to
  // the next connection.
  driver->loop.Stop(client->watcher);
  driver->clients.erase(driver->clients.begin() + static_cast<std::ptrdiff_t>(index));
  // A connection that was refused or never sent an open has id 0, and the driver hears no close
  // for it.
  if (client->id != 0 && driver->callbacks.close != nullptr) {
    driver->callbacks.close(driver->callbacks.context, client->device, client->id);
  }
  if (client->event != nullptr) CloseHandle(client->event);
  vq::sys::Close(client->fd);
}

// Sends the one reply a request gets. The result is passed up through ServePacket, so a client
// that can't be answered is disconnected.
bool Reply(Client* client, DWORD error, DWORD count, const Part* parts = nullptr, size_t partCount = 0,
           DWORD c = 0, DWORD d = 0) {
  Packet reply{vq::device::kReply, error, count, c, d};
  return vq::device::SendPacket(client->fd, reply, parts, partCount);
}

bool ServeOpen(VQDRIVER* driver, Client* client, const Packet& request) {
  const ServedDevice& device = driver->devices[client->device];
  // Without VQ_DRIVER_SHARED, two opens of a device coexist only if both have a non-zero share
  // mode. With one handle open in mode 1, a second open in mode 3 goes on to the callback, while
  // one in mode 0 gets ERROR_SHARING_VIOLATION.
  if ((device.flags & VQ_DRIVER_SHARED) == 0) {
    for (auto& other : driver->clients) {
      if (other.get() == client || other->id == 0 || other->device != client->device) continue;
      if (request.b == 0 || other->shareMode == 0) return Reply(client, ERROR_SHARING_VIOLATION, 0);
    }
  }
  // The callback sees the id the client is about to get, but the client takes it only after the
  // callback agrees; until then VQDriverSend with that id fails with ERROR_INVALID_HANDLE.
  VQDRIVER_OPEN open{client->device, driver->nextClient, request.a, request.b, request.c};
  DWORD error = 0;
  if (driver->callbacks.open != nullptr) error = driver->callbacks.open(driver->callbacks.context, &open);
  if (error == 0) {
    client->id = driver->nextClient++;
    // On wrap-around 0 is skipped, because it marks a client that isn't admitted.
    if (driver->nextClient == 0) driver->nextClient = 1;
    client->shareMode = request.b;
  }
  return Reply(client, error, 0);
}

bool ServeRead(VQDRIVER* driver, Client* client, const Packet& request) {
  DWORD error = 0;
  // The callback runs before the queue is looked at, so a driver can produce the message on demand
  // by calling VQDriverSend from it.
  if (driver->callbacks.read != nullptr) error = driver->callbacks.read(driver->callbacks.context, client->device, client->id);
  if (error != 0) return Reply(client, error, 0);
  // An empty queue is no error: the reply is success with a count of 0, and the read doesn't wait.
  if (client->queue.empty()) return Reply(client, 0, 0);
  std::vector<uint8_t> message = std::move(client->queue.front());
  client->queue.pop_front();
  UpdateEvent(client);
  // One read takes one whole message from the queue. If the message has 10 bytes and the caller
  // wants 4, it gets the first 4 and the other 6 are dropped.
  size_t count = message.size() < request.a ? message.size() : request.a;
  Part part{message.data(), count};
  return Reply(client, 0, static_cast<DWORD>(count), &part, 1);
}

bool ServeIoControl(VQDRIVER* driver, Client* client, const Packet& request, const std::vector<uint8_t>& payload) {
  DWORD inSize = request.b;
  DWORD outSize = request.c;
  // Both sizes come from the client, so they are bounded and must add up to the payload exactly
  // before the split below relies on them. With sizes 4 and 8 the payload must be 12 bytes: 0 to 3
  // are input, 4 to 11 the caller's output buffer.
  if (inSize > kMaxMessage || outSize > kMaxMessage || payload.size() != static_cast<size_t>(inSize) + outSize) {
    return false;
  }
  std::vector<uint8_t> in(payload.begin(), payload.begin() + inSize);
  std::vector<uint8_t> out(payload.begin() + inSize, payload.end());
  DWORD returned = 0;
  DWORD error = ERROR_NOT_SUPPORTED;
  // Opens the window in which VQDriverHandOutEvent accepts this client, and clears what an earlier
  // call left behind.
  driver->ioControlClient = client->id;
  driver->handOutName.clear();
  driver->handOutOffset = vq::device::kNoEvent;
  if (driver->callbacks.ioControl != nullptr) {
    error = driver->callbacks.ioControl(driver->callbacks.context, client->device, client->id, request.a,
                                        in.data(), inSize, out.data(), outSize, &returned);
  }
  driver->ioControlClient = 0;
  // A failed control code hands out no event and returns a count of 0, even if the callback had
  // named an event. The output bytes are sent back in either case.
  DWORD offset = error == 0 ? driver->handOutOffset : vq::device::kNoEvent;
  // The name's size is doubled because a part is measured in bytes and the name is in 16-bit
  // units.
  Part parts[2] = {{out.data(), out.size()}, {driver->handOutName.data(), driver->handOutName.size() * 2}};
  return Reply(client, error, error == 0 ? returned : 0, parts, offset != vq::device::kNoEvent ? 2 : 1, offset,
               outSize);
}

// Serves one packet of a connection; false when the connection is to be closed.
bool ServePacket(VQDRIVER* driver, Client* client) {
  Packet request{};
  std::vector<uint8_t> payload;
  if (vq::device::ReceivePacket(client->fd, &request, &payload) != 1) return false;
  // The first packet must be an open. A refused open is still answered, but the id stays 0 and so
  // the connection is closed after the reply.
  if (client->id == 0) return request.kind == vq::device::kOpen && ServeOpen(driver, client, request) && client->id != 0;
  switch (request.kind) {
    case vq::device::kWrite: {
      if (payload.size() > kMaxMessage) return false;
      DWORD error = 0;
      if (driver->callbacks.write != nullptr) {
        error = driver->callbacks.write(driver->callbacks.context, client->device, client->id, payload.data(),
                                        static_cast<DWORD>(payload.size()));
      }
      return Reply(client, error, error == 0 ? static_cast<DWORD>(payload.size()) : 0);
    }
    case vq::device::kRead: return ServeRead(driver, client, request);
    case vq::device::kIoControl: return ServeIoControl(driver, client, request, payload);
    default: return false;
  }
}

// A connection's packet (or its end): served under the driver's lock.
void OnClientReady(VQDRIVER* driver, int fd, short revents) {
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  // The client is looked up by descriptor on each event, as positions in the list shift when
  // another client is released.
  for (size_t c = 0; c < driver->clients.size(); ++c) {
    if (driver->clients[c]->fd != fd) continue;
    // Without POLLIN only a hang-up or an error is left to report. When both arrive together the
    // packet is read first, and the end of the connection is then noticed by a failing receive.
    if ((revents & POLLIN) == 0 || !ServePacket(driver, driver->clients[c].get())) ReleaseClient(driver, c);
    return;
  }
}

void Accept(VQDRIVER* driver, DWORD deviceIndex) {
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  if (deviceIndex >= driver->devices.size()) return;
  int fd = vq::sys::Accept(driver->devices[deviceIndex].listenFd, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Only the driver's own user reaches its devices.
  ucred peer{};
  unsigned size = sizeof peer;
  if (vq::sys::GetSocketOption(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
    vq::sys::Close(fd);
    return;
  }
  // A client that stops taking its replies must not hold up every other one.
  timeval limit{2, 0};
  vq::sys::SetSocketOption(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  auto client = std::make_unique<Client>();
  client->fd = fd;
  client->device = deviceIndex;
  client->watcher = driver->loop.WatchFd(fd, POLLIN, [driver, fd](short revents) { OnClientReady(driver, fd, revents); });
  driver->clients.push_back(std::move(client));
}

void StopServing(ServedDevice& device) {
  // listenFd is set only once the socket is in place, so a start that failed doesn't remove the
  // socket file of the driver that holds the name. The unlink comes before the lock is released,
  // or it could delete the socket of the next driver.
  if (device.listenFd >= 0) {
    vq::sys::Unlink(device.socketPath.c_str());
    vq::sys::Close(device.listenFd);
  }
  if (device.lockFd >= 0) vq::sys::Close(device.lockFd);  // releases the lock; the file stays for the next driver
  device.listenFd = -1;
  device.lockFd = -1;
}

// Binds and listens on the device's socket. False with the last error.
bool StartServing(ServedDevice& device) {
  vq::device::Address address;
  if (!vq::device::ResolveAddress(device.key, true, &address)) return false;
  device.socketPath = address.path;
  device.lockPath = address.path + ".lock";
  device.lockFd = vq::sys::Open(device.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (device.lockFd < 0 || vq::sys::Flock(device.lockFd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved because the clean-up calls may overwrite it.
    int err = errno;
    StopServing(device);
    vq::device::ReleaseAddress(&address);
    // LOCK_NB makes flock fail with EWOULDBLOCK when another driver holds the lock, which is
    // reported as the name being served already.
    SetLastError(err == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : vq::Win32FromErrno(err));
    return false;
  }
  std::string tempName = "." + device.key + "." + std::to_string(getpid());
  // Swaps the key at the end of the bind path for the temporary name: a path ending in "/VQF1"
  // ends in "/.VQF1.1234" for process 1234. hostTemp names the same file through the full folder
  // path, which unlink and rename use.
  std::string bindTemp = address.bindPath.substr(0, address.bindPath.size() - device.key.size()) + tempName;
  std::string hostTemp = address.folder + "/" + tempName;
  sockaddr_un sun{};
  int fd = -1;
  // The path must leave room for a terminating zero in sun_path.
  bool ok = bindTemp.size() < sizeof sun.sun_path;
  if (ok) {
    socklen_t length = vq::channel::SocketAddress(bindTemp, &sun);
    // Bind fails if the file exists, so one left by an earlier process with the same id is
    // removed.
    vq::sys::Unlink(hostTemp.c_str());
    fd = vq::sys::Socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ok = fd >= 0 && vq::sys::Bind(fd, reinterpret_cast<sockaddr*>(&sun), length) == 0 &&
         vq::sys::Listen(fd, 16) == 0 && vq::sys::Rename(hostTemp.c_str(), device.socketPath.c_str()) == 0;
  } else {
    errno = ENAMETOOLONG;
  }
  // Taken before ReleaseAddress, which may change errno; the address has to stay open until bind
  // is done.
  int err = errno;
  vq::device::ReleaseAddress(&address);
  if (!ok) {
    if (fd >= 0) vq::sys::Close(fd);
    vq::sys::Unlink(hostTemp.c_str());
    StopServing(device);
    vq::SetErrorFromErrno(err);
    return false;
  }
  device.listenFd = fd;
  return true;
}

}  // namespace

VQDRIVER* VQDriverCreate(const VQDRIVER_CALLBACKS* callbacks) {
  auto* driver = new (std::nothrow) VQDRIVER;
  if (driver == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!driver->loop.Open()) {
    int err = errno;
    delete driver;
    vq::SetErrorFromErrno(err);
    return nullptr;
  }
  if (callbacks != nullptr) driver->callbacks = *callbacks;
  return driver;
}

int VQDriverServe(VQDRIVER* driver, LPCWSTR deviceName, DWORD flags) {
  std::string key;
  if (driver == nullptr || !vq::device::ParseDeviceName(deviceName, &key)) {
    SetLastError(driver == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return -1;
  }
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  // The list is searched for the key so that a second call for the same name on this driver fails
  // before it touches any file.
  for (const ServedDevice& device : driver->devices) {
    if (device.key == key) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return -1;
    }
  }
  ServedDevice device;
  device.key = key;
  device.flags = flags;
  if (!StartServing(device)) return -1;
  DWORD index = static_cast<DWORD>(driver->devices.size());
  // The lock is still held here, so if another thread is polling and a connection arrives at once,
  // Accept waits until the device is in the list. The index is captured instead of a pointer,
  // since push_back may move the devices.
  device.watcher = driver->loop.WatchFd(device.listenFd, POLLIN, [driver, index](short) { Accept(driver, index); });
  driver->devices.push_back(device);
  return static_cast<int>(index);
}

BOOL VQDriverPoll(VQDRIVER* driver, DWORD milliseconds) {
  if (driver == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Values from 0x7FFFFFFF up, INFINITE among them, are passed on as -1, meaning no time limit.
  // The driver's lock isn't taken here, so other threads can send while the loop waits.
  int64_t timeout = milliseconds >= 0x7FFFFFFFu ? -1 : static_cast<int64_t>(milliseconds);
  if (driver->loop.RunOnce(timeout) != 0) {
    vq::SetErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL VQDriverPollUntilTick(VQDRIVER* driver, DWORD tick) {
  constexpr DWORD kDrivenSliceMs = 10;
  // The signed difference survives the wrap of the 32-bit tick count: with tick 5 and a current
  // count of 0xFFFFFFFB, 10 ms are left. A tick already past gives a negative value and a poll
  // that doesn't wait.
  int32_t left = static_cast<int32_t>(tick - GetTickCount());
  DWORD wait = left > 0 ? static_cast<DWORD>(left) : 0;
  int64_t drivenNow = 0;
  // A driven clock need not advance with real time, so a long wait is cut to 10 ms. The function
  // may therefore return before the tick, and the caller has to check the time and call again.
  if (wait > kDrivenSliceMs && vq::DrivenTickNow(drivenNow)) wait = kDrivenSliceMs;
  return VQDriverPoll(driver, wait);
}

void VQDriverWake(VQDRIVER* driver) {
  if (driver != nullptr) driver->loop.Wake();
}

BOOL VQDriverSend(VQDRIVER* driver, DWORD client, const void* data, DWORD size) {
  if (driver == nullptr || (data == nullptr && size > 0) || size > kMaxMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  Client* found = FindClient(driver, client);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  found->queue.emplace_back(bytes, bytes + size);
  // Only the step from empty to one message changes the event; with more queued it is set already.
  if (found->queue.size() == 1) UpdateEvent(found);
  return TRUE;
}

DWORD VQDriverPending(VQDRIVER* driver, DWORD client) {
  if (driver == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  Client* found = FindClient(driver, client);
  return found == nullptr ? 0 : static_cast<DWORD>(found->queue.size());
}

DWORD VQDriverOpenCount(VQDRIVER* driver, DWORD device) {
  if (driver == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  DWORD count = 0;
  for (const auto& client : driver->clients) {
    if (client->id != 0 && client->device == device) ++count;
  }
  return count;
}

BOOL VQDriverSetDataEvent(VQDRIVER* driver, DWORD client, LPCWSTR eventName) {
  if (driver == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  Client* found = FindClient(driver, client);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE event = nullptr;
  if (eventName != nullptr) {
    // A manual-reset event, so that it stays set until the queue is empty, however many waits it
    // satisfies.
    event = CreateEventW(nullptr, TRUE, FALSE, eventName);
    if (event == nullptr) return FALSE;
  }
  // The old event is closed only after the new one exists: a failure above leaves the old one in
  // use. A null name just detaches it.
  if (found->event != nullptr) CloseHandle(found->event);
  found->event = event;
  UpdateEvent(found);
  return TRUE;
}

BOOL VQDriverHandOutEvent(VQDRIVER* driver, DWORD client, LPCWSTR eventName, DWORD offset) {
  // Client 0 is refused up front, because ioControlClient is 0 whenever no control code is being
  // served and would match it.
  if (driver == nullptr || eventName == nullptr || client == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> guard(driver->lock);
  std::u16string name(eventName);
  if (driver->ioControlClient != client || name.empty() || name.size() > vq::device::kMaxEventName ||
      offset > kMaxMessage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only recorded here; ServeIoControl sends it once the callback has returned 0. A second call in
  // the same callback replaces the first.
  driver->handOutName = name;
  driver->handOutOffset = offset;
  return TRUE;
}

void VQDriverDestroy(VQDRIVER* driver) {
  if (driver == nullptr) return;
  {
    // The block ends before the delete, so the guard unlocks the mutex while it still exists.
    // Close callbacks run in here, with the driver still whole.
    std::lock_guard<std::recursive_mutex> guard(driver->lock);
    while (!driver->clients.empty()) ReleaseClient(driver, driver->clients.size() - 1);
    for (ServedDevice& device : driver->devices) {
      driver->loop.Stop(device.watcher);
      StopServing(device);
    }
  }
  delete driver;
}
