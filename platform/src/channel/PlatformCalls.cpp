// The local channels' system calls in the platform: through the fault seam.
#include "channel/LocalChannel.h"
#include "sys/Syscalls.h"

namespace vq::channel {

namespace {
int SeamOpen(const char* path, int flags, mode_t mode) { return sys::Open(path, flags, mode); }
}  // namespace

const Calls& PlatformCalls() {
  static const Calls calls{SeamOpen,     sys::Close,       sys::Mkdir,   sys::Socket,
                           sys::Connect, sys::SendMessage, sys::Receive, sys::SetSocketOption};
  return calls;
}

}  // namespace vq::channel
