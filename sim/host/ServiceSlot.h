// One service of the registry as the host holds it: loaded or not, and while loaded either a
// library (its module, entry points and device context) or a program (its process and the
// thread that reaps it). Loads and unloads of one slot are serialised by its operation lock;
// what look-ups and control codes need (loaded, id, device name, the entry point and context)
// sits under a short state lock, so a look-up never waits for a slow unload. Control codes are
// not serialised: each runs on its caller's request thread at once, beside any other control
// code of the same service (a status query never waits behind a slow start or stop; the
// service serialises its own start and stop). An unload first refuses new control codes
// (ERROR_INVALID_HANDLE), then waits for those under way before it calls Deinit.
//
// Libraries are never unmapped: a thread of the service may outlive its Deinit (a stop that
// timed out), and it must still find its code. A library loaded again gets its load
// notification and Init again on the same mapping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

#include <windows.h>

#include "HostLog.h"
#include "Registry.h"

struct SlotState {
  bool loaded = false;
  uint32_t id = 0;
  uint64_t loadSequence = 0;  // order of loads, for unloading in reverse
  std::string device;         // "VQS1:"
  std::string fileName;       // library or program file name without folders
  std::string description;    // one line for "vqhost list"
};

class CServiceSlot {
 public:
  CServiceSlot(std::string name, CHostLog& log) : name_(std::move(name)), log_(log) {}
  ~CServiceSlot();
  CServiceSlot(const CServiceSlot&) = delete;
  CServiceSlot& operator=(const CServiceSlot&) = delete;

  const std::string& Name() const { return name_; }
  std::mutex& OpLock() { return opLock_; }

  // REQUIRES for the two below: OpLock() held.
  // Loads the service as config says, under id. ERROR_SUCCESS, or the error of the failure
  // (which is recorded).
  DWORD Load(const ServiceConfig& config, uint32_t id, uint64_t sequence);
  // Unloads instance id. ERROR_INVALID_HANDLE when that instance is not loaded.
  DWORD Unload(uint32_t id);
  // Runs a control code on instance id, without the operation lock. lastError carries the caller's last error in and the
  // one the service left out; out/returned may be null as the caller gave them.
  BOOL IoControl(uint32_t id, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                 DWORD* returned, DWORD& lastError);

  SlotState State();

 private:
  DWORD LoadLibrary(const ServiceConfig& config, uint32_t id, uint64_t sequence);
  DWORD LoadProgram(const ServiceConfig& config, uint32_t id, uint64_t sequence);
  void UnloadLibrary();
  void UnloadProgram();
  void Watch();

  // The end of a load's program, as a pipe that becomes readable then (shared with its reaper).
  class EndNotice {
   public:
    EndNotice();
    ~EndNotice();
    EndNotice(const EndNotice&) = delete;
    EndNotice& operator=(const EndNotice&) = delete;
    int ReadEnd() const { return fds_[0]; }  // -1 when the pipe could not be made
    void Notify();

   private:
    int fds_[2];
  };
  void MarkLoaded(uint32_t id, uint64_t sequence, const std::string& fileName, const std::string& description);
  void Fail(const ServiceConfig& config, DWORD error, const std::string& why);
  std::string Who() const;

  const std::string name_;
  CHostLog& log_;
  std::mutex opLock_;
  ServiceConfig config_;  // of the loaded instance; under opLock_

  // Library instance (under opLock_).
  void* module_ = nullptr;
  DWORD_PTR context_ = 0;
  PFN_SERVICE_DEINIT deinit_ = nullptr;
  PFN_SERVICE_IOCONTROL ioControl_ = nullptr;
  PFN_DLLMAIN dllMain_ = nullptr;
  std::string libraryPath_;

  // Program instance: pid and watcher under opLock_; the rest under stateLock_.
  pid_t pid_ = -1;
  std::thread watcher_;
  bool stopping_ = false;
  bool exited_ = false;
  int exitStatus_ = 0;

  std::mutex stateLock_;
  std::condition_variable exitedSignal_;
  SlotState state_;
  // Control codes (under stateLock_): what a call needs, the calls under way, and whether an
  // unload has begun and refuses new calls.
  PFN_SERVICE_IOCONTROL callEntry_ = nullptr;
  DWORD_PTR callContext_ = 0;
  bool callProgram_ = false;
  bool closing_ = false;
  int calls_ = 0;
  std::condition_variable callsDone_;
};
