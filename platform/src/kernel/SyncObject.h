// Internal: the object behind an event or mutex handle: this process's reference to the
// object in the shared kernel state. Closing the last handle drops the reference.
#pragma once

#include "host/NamedObjects.h"
#include "kernel/HandleTable.h"

namespace vq {

class CSyncObject : public CKernelObject {
 public:
  explicit CSyncObject(const SharedRef& ref) : ref_(ref) {}
  ~CSyncObject() override { CloseSharedObject(ref_); }
  CSyncObject(const CSyncObject&) = delete;
  CSyncObject& operator=(const CSyncObject&) = delete;

  const SharedRef& Ref() const { return ref_; }

 private:
  SharedRef ref_;
};

}  // namespace vq
