// The handle table: slots with generations, a free list, one lock.
#include "kernel/HandleTable.h"

#include <deque>
#include <vector>

#include "vq/errors.h"
#include "vq/locks.h"

namespace vq {

namespace {

// Handle value: (slot index + 1) in bits 2..17, the slot's generation in bits 18..30, so that
// every handle is positive and below 2^31 (it fits a 4-byte field), none is 0 or -1, and all
// look like the platform's (multiples of 4). Freed slots are reused oldest first, so a stale
// handle meets its own slot's generation again only after 8191 reuses of that slot.
constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kGenerationBits = 13;
constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;

struct Slot {
  uint32_t generation = 1;
  bool used = false;
  HandleType type = HandleType::kOther;
  std::shared_ptr<CKernelObject> object;
};

struct Table {
  Mutex lock;
  std::vector<Slot> slots VQ_GUARDED_BY(lock);
  std::deque<uint32_t> freeSlots VQ_GUARDED_BY(lock);
};

Table& TheTable() {
  // Never destroyed: threads may still close handles while the process ends.
  static Table* table = new Table;
  return *table;
}

HANDLE Encode(uint32_t index, uint32_t generation) {
  uint32_t value = (generation << (kIndexBits + 2)) | ((index + 1) << 2);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// The slot of an open handle, or null.
Slot* Find(Table& table, HANDLE handle) VQ_REQUIRES(table.lock) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if ((value & 3) != 0 || value >= (uintptr_t{1} << 31)) return nullptr;
  uintptr_t low = (value >> 2) & ((uintptr_t{1} << kIndexBits) - 1);
  if (low == 0 || low > table.slots.size()) return nullptr;
  Slot& slot = table.slots[low - 1];
  if (!slot.used || slot.generation != static_cast<uint32_t>(value >> (kIndexBits + 2))) return nullptr;
  return &slot;
}

}  // namespace

HANDLE AddHandle(HandleType type, std::shared_ptr<CKernelObject> object) {
  Table& table = TheTable();
  MutexLock guard(table.lock);
  uint32_t index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.front();
    table.freeSlots.pop_front();
  } else {
    if (table.slots.size() >= kMaxSlots) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    index = static_cast<uint32_t>(table.slots.size());
    table.slots.emplace_back();
  }
  Slot& slot = table.slots[index];
  slot.used = true;
  slot.type = type;
  slot.object = std::move(object);
  return Encode(index, slot.generation);
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle, HandleType type1, HandleType type2,
                                            HandleType* typeOut) {
  Table& table = TheTable();
  MutexLock guard(table.lock);
  Slot* slot = Find(table, handle);
  if (slot == nullptr || (slot->type != type1 && slot->type != type2)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (typeOut != nullptr) *typeOut = slot->type;
  return slot->object;
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle, HandleType type) {
  return LookupHandle(handle, type, type, nullptr);
}

std::shared_ptr<CKernelObject> LookupAnyHandle(HANDLE handle, HandleType* typeOut) {
  Table& table = TheTable();
  MutexLock guard(table.lock);
  Slot* slot = Find(table, handle);
  if (slot == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (typeOut != nullptr) *typeOut = slot->type;
  return slot->object;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<CKernelObject> released;  // destroyed after the lock is left
  Table& table = TheTable();
  {
    MutexLock guard(table.lock);
    Slot* slot = Find(table, handle);
    if (slot == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    released = std::move(slot->object);
    slot->object.reset();
    slot->used = false;
    // A generation of 0 is skipped so that a wrapped counter never revives an old handle
    // of generation 0 (there is none).
    slot->generation = (slot->generation + 1) & kGenerationMask;
    if (slot->generation == 0) slot->generation = 1;
    table.freeSlots.push_back(static_cast<uint32_t>(slot - table.slots.data()));
  }
  return true;
}

}  // namespace vq
