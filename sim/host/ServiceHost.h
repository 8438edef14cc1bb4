// The service host: the services of the registry, loaded at start as the registry says and
// on request, unloaded on request and at the end in the reverse order of their loads. Every
// operation is safe to call from several threads at once; look-ups never wait for a load or
// unload of another service, so a service's own thread may call the services interface while
// the host is stopping that service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "HostLog.h"
#include "ServiceSlot.h"

class CServiceHost {
 public:
  CServiceHost(std::string registryPath, CHostLog& log);

  // Loads the services marked Load=1, in registry order; failures are recorded and skipped.
  void LoadAtStart();
  // Refuses further loads and unloads everything, last loaded first.
  void UnloadAll();

  // The operations of the services interface. Each returns ERROR_SUCCESS or an error.
  DWORD Activate(const std::string& name, uint32_t& id);
  DWORD Lookup(const std::string& device, uint32_t& id, std::string& fileName);
  DWORD Deregister(uint32_t id);
  BOOL IoControl(uint32_t id, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* returned,
                 DWORD& lastError);
  // One line per loaded service, in load order.
  std::string List();

 private:
  CServiceSlot* SlotFor(const std::string& name);  // REQUIRES: lock_ held
  CServiceSlot* SlotById(uint32_t id);
  DWORD ActivateConfig(const ServiceConfig& config, uint32_t& id);
  uint32_t NewId();

  const std::string registryPath_;
  CHostLog& log_;
  std::mutex lock_;  // slots_, pending_, stopping_
  std::condition_variable pendingDone_;
  std::vector<std::unique_ptr<CServiceSlot>> slots_;
  std::set<std::string> pending_;  // device names of loads under way
  bool stopping_ = false;
  std::atomic<uint32_t> nextId_;
  std::atomic<uint64_t> nextSequence_{1};
};
