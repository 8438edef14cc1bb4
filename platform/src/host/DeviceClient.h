// Internal: the client end of a device channel. A CDeviceObject is the kernel object behind a
// device handle (HandleType::kDevice); it owns the connection to the driver, which lasts as
// long as the handle is open. Calls on one handle from several threads take turns.
#pragma once

#include <mutex>
#include <string>

#include "kernel/HandleTable.h"
#include "vq/types.h"

namespace vq::device {

class CDeviceObject : public CKernelObject {
 public:
  CDeviceObject(int fd, DWORD access) : fd_(fd), access_(access) {}
  ~CDeviceObject() override;

  BOOL Read(void* buffer, DWORD toRead, DWORD* read);
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written);
  BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

 private:
  int fd_;
  DWORD access_;
  std::mutex lock_;
};

// Opens the device key ("VQF1") through its driver: a new device handle, or
// INVALID_HANDLE_VALUE with the last error (ERROR_DEV_NOT_EXIST when no driver serves it,
// or the error the driver gave, such as ERROR_SHARING_VIOLATION).
HANDLE OpenDevice(const std::string& key, DWORD access, DWORD shareMode);

}  // namespace vq::device
