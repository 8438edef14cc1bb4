// Internal: files opened by CreateFileW with a name that is not a device name. A CFileObject
// is the kernel object behind such a handle (HandleType::kFile) and owns the descriptor.
#pragma once

#include <sys/stat.h>

#include "kernel/HandleTable.h"
#include "vq/types.h"

namespace vq::device {

class CFileObject : public CKernelObject {
 public:
  // The file counts as open (files/OpenFiles.h) while the object lives.
  CFileObject(int fd, DWORD access, const struct stat& identity);
  ~CFileObject() override;

  BOOL Read(void* buffer, DWORD toRead, DWORD* read);
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written);

 private:
  int fd_;
  DWORD access_;
  dev_t dev_;
  ino_t ino_;
};

// Opens a file by device or native path. Share modes are not enforced for files.
HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD creationDisposition);

}  // namespace vq::device
