/*
 * Keeps one slot per service name and moves services between loaded and unloaded while other
 * threads look them up. The host's lock guards the slot list and the pending device names only for
 * short checks; a load or unload runs under the slot's own operation lock with the host's lock
 * released. Slots are added but not removed here, and each is held by its own pointer, so a slot
 * pointer stays valid after the host's lock is let go. Ids name one particular load, and sequence
 * numbers give the order for listing and for the final unload.
 */
#include "ServiceHost.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

CServiceHost::CServiceHost(std::string registryPath, CHostLog& log)
    : registryPath_(std::move(registryPath)), log_(log) {
  // Ids differ from one host run to the next, so that a handle kept by a client across a host
  // restart names nothing rather than some other service.
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The cast leaves the low 12 bits of the process id in the top 12 bits, mixed with the clock.
  // Setting the lowest bit keeps the first id from being 0.
  nextId_ = static_cast<uint32_t>((static_cast<uint64_t>(getpid()) << 20) ^ static_cast<uint64_t>(now)) | 1u;
}

uint32_t CServiceHost::NewId() {
  uint32_t id;
  // The counter can wrap round to 0, which is skipped because 0 stands for no id in the answers.
  do {
    id = nextId_.fetch_add(1);
  } while (id == 0);
  return id;
}

CServiceSlot* CServiceHost::SlotFor(const std::string& name) {
  for (auto& slot : slots_) {
    if (SameNameNoCase(slot->Name(), name)) return slot.get();
  }
  slots_.push_back(std::make_unique<CServiceSlot>(name, log_));
  return slots_.back().get();
}

// Takes the host's lock itself, so it must not be called with that lock held. The slot may be
// unloaded again once this returns.
CServiceSlot* CServiceHost::SlotById(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) {
    SlotState state = slot->State();
    if (state.loaded && state.id == id) return slot.get();
  }
  return nullptr;
}

void CServiceHost::LoadAtStart() {
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
  ReadRegistry(registryPath_, services, problems);
  for (const std::string& p : problems) log_.Record("registry", p);
  for (const ServiceConfig& config : services) {
    uint32_t id = 0;
    if (config.loadAtStart) ActivateConfig(config, id);
  }
}

DWORD CServiceHost::Activate(const std::string& name, uint32_t& id) {
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
  // The registry is read before the lock is taken, so file access does not hold up look-ups.
  ReadRegistry(registryPath_, services, problems);
  for (const ServiceConfig& config : services) {
    if (SameNameNoCase(config.name, name)) return ActivateConfig(config, id);
  }
  // Not (or no longer) registered; a loaded one of that name still counts as running.
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) {
    if (SameNameNoCase(slot->Name(), name) && slot->State().loaded) return ERROR_SERVICE_ALREADY_RUNNING;
  }
  return ERROR_SERVICE_DOES_NOT_EXIST;
}

DWORD CServiceHost::ActivateConfig(const ServiceConfig& config, uint32_t& id) {
  const std::string device = config.DeviceName();
  CServiceSlot* slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return ERROR_NOT_READY;
    slot = SlotFor(config.name);
    if (slot->State().loaded) return ERROR_SERVICE_ALREADY_RUNNING;
    // A load of this device is still under way, perhaps from another section; the caller is
    // refused at once and does not wait for it.
    if (pending_.count(device) != 0) {
      return ERROR_SERVICE_ALREADY_RUNNING;
    }
    for (auto& other : slots_) {
      SlotState state = other->State();
      if (state.loaded && state.device == device) return ERROR_ALREADY_EXISTS;
    }
    // Reserves the device name in the same locked stretch as the checks above. Without it, two
    // sections that both give "VQS1:" could pass the checks together and both load.
    pending_.insert(device);
  }
  DWORD result;
  {
    // Loading can take long, so only this slot's operation lock is held and other services can
    // still be looked up.
    std::lock_guard<std::mutex> op(slot->OpLock());
    id = NewId();
    result = slot->Load(config, id, nextSequence_.fetch_add(1));
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The name is released whether the load succeeded or failed; otherwise later loads of the
    // device would be refused and UnloadAll would wait forever.
    pending_.erase(device);
  }
  pendingDone_.notify_all();
  return result;
}

DWORD CServiceHost::Lookup(const std::string& device, uint32_t& id, std::string& fileName) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) {
    SlotState state = slot->State();
    if (state.loaded && state.device == device) {
      id = state.id;
      fileName = state.fileName;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_SERVICE_NOT_ACTIVE;
}

DWORD CServiceHost::Deregister(uint32_t id) {
  CServiceSlot* slot = SlotById(id);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> op(slot->OpLock());
  // The slot may have been unloaded or loaded anew while this waited for the operation lock, so
  // the id goes along to say which load is meant.
  return slot->Unload(id);
}

BOOL CServiceHost::IoControl(uint32_t id, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                             DWORD* returned, DWORD& lastError) {
  CServiceSlot* slot = SlotById(id);
  if (slot == nullptr) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // Not under the slot's operation lock: a control code never waits behind another one of the
  // same service (see ServiceSlot.h).
  return slot->IoControl(id, code, in, inSize, out, outSize, returned, lastError);
}

std::string CServiceHost::List() {
  std::vector<SlotState> loaded;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& slot : slots_) {
      SlotState state = slot->State();
      if (state.loaded) loaded.push_back(state);
    }
  }
  // Slots stand in the order their names were first used, which differs from load order once a
  // service is unloaded and loaded again.
  std::sort(loaded.begin(), loaded.end(),
            [](const SlotState& a, const SlotState& b) { return a.loadSequence < b.loadSequence; });
  std::string text;
  for (const SlotState& s : loaded) text += s.description + "\n";
  return text;
}

void CServiceHost::UnloadAll() {
  std::vector<CServiceSlot*> slots;
  {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_ = true;
    // New loads are refused from here on, but those already pending must finish first or they
    // would be missed below. The wait releases the lock so that ActivateConfig can remove its
    // entry.
    pendingDone_.wait(guard, [this] { return pending_.empty(); });
    for (auto& slot : slots_) slots.push_back(slot.get());
  }
  std::vector<std::pair<uint64_t, CServiceSlot*>> order;
  for (CServiceSlot* slot : slots) {
    SlotState state = slot->State();
    if (state.loaded) order.emplace_back(state.loadSequence, slot);
  }
  // Highest sequence first: loads numbered 1, 2 and 3 are unloaded as 3, 2, 1.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [sequence, slot] : order) {
    std::lock_guard<std::mutex> op(slot->OpLock());
    // Read again under the operation lock, since a Deregister may have unloaded the service since
    // the list was made.
    SlotState state = slot->State();
    if (state.loaded) slot->Unload(state.id);
  }
}
