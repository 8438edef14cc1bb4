// CreateFileW, ReadFile, WriteFile and DeviceIoControl: device names go to their driver
// (host/DeviceClient.h), anything else is a file by path (host/DeviceFile.h).
#include <memory>
#include <string>

#include "host/DeviceClient.h"
#include "host/DeviceFile.h"
#include "host/DeviceProtocol.h"
#include "vq/devices.h"
#include "vq/errors.h"

using vq::HandleType;

// Checks the arguments of each call, finds the object behind a handle and passes the work to it.
// CreateFileW picks a device or a file from the name alone, and the handle type stored at that
// point decides which class ReadFile and WriteFile call. Overlapped requests are refused, so a
// transfer is over when its call returns.
HANDLE CreateFileW(LPCWSTR name, DWORD desiredAccess, DWORD shareMode, void*, DWORD creationDisposition,
                   DWORD, HANDLE) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string key;
  if (vq::device::ParseDeviceName(name, &key)) return vq::device::OpenDevice(key, desiredAccess, shareMode);
  return vq::device::OpenFile(name, desiredAccess, creationDisposition);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped) {
  // Zeroed before the checks so that early failures report no bytes; CDeviceObject::Read also
  // relies on it, since a zero-length read succeeds without storing a count.
  if (read != nullptr) *read = 0;
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HandleType type = HandleType::kOther;
  // The shared pointer keeps the object alive through the transfer even if another thread closes
  // the handle; type tells which cast below is valid.
  std::shared_ptr<vq::CKernelObject> object = vq::LookupHandle(file, HandleType::kDevice, HandleType::kFile, &type);
  if (object == nullptr) return FALSE;
  if (type == HandleType::kDevice) return static_cast<vq::device::CDeviceObject*>(object.get())->Read(buffer, toRead, read);
  return static_cast<vq::device::CFileObject*>(object.get())->Read(buffer, toRead, read);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, LPDWORD written, void* overlapped) {
  // A file write that fails partway replaces this zero with the bytes already written.
  if (written != nullptr) *written = 0;
  if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HandleType type = HandleType::kOther;
  std::shared_ptr<vq::CKernelObject> object = vq::LookupHandle(file, HandleType::kDevice, HandleType::kFile, &type);
  if (object == nullptr) return FALSE;
  if (type == HandleType::kDevice) {
    return static_cast<vq::device::CDeviceObject*>(object.get())->Write(buffer, toWrite, written);
  }
  return static_cast<vq::device::CFileObject*>(object.get())->Write(buffer, toWrite, written);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, void* overlapped) {
  if (returned != nullptr) *returned = 0;
  if (overlapped != nullptr || (in == nullptr && inSize > 0) || (out == nullptr && outSize > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Asks for the device type alone, as CFileObject has no control codes.
  std::shared_ptr<vq::device::CDeviceObject> object =
      vq::Lookup<vq::device::CDeviceObject>(device, HandleType::kDevice);
  if (object == nullptr) return FALSE;
  return object->IoControl(code, in, inSize, out, outSize, returned);
}
