/*
 * Starts and stops one service, which runs either inside the host through entry points found in a
 * shared library or as a separate process. Load picks the branch by whether a library is
 * configured, and success in both goes through MarkLoaded, which publishes what State and
 * IoControl read under stateLock_. For a process, a watcher thread waits for its end and reports
 * it through exited_, a condition variable and a pipe. Unload closes the slot to new calls, waits
 * for running ones, then tears the instance down.
 */
#include "ServiceSlot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HostPaths.h"
#include "SimProcess.h"
#include "channel/ReadyWatch.h"

namespace {

constexpr uint32_t kKillWaitMs = 5000;  // after SIGKILL; only a process stuck in the kernel takes longer

std::string Hex(uintptr_t v) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

// Non-blocking, so Notify cannot hang; close-on-exec, so a spawned program does not hold the pipe
// open. On failure both ends are -1: Notify then does nothing and LoadProgram falls back to
// polling.
CServiceSlot::EndNotice::EndNotice() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}
CServiceSlot::EndNotice::~EndNotice() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}
void CServiceSlot::EndNotice::Notify() {
  char byte = 1;
  if (fds_[1] >= 0 && write(fds_[1], &byte, 1) < 0) {
    // a full pipe already wakes the wait
  }
}

CServiceSlot::~CServiceSlot() {
  if (watcher_.joinable()) watcher_.detach();
}

std::string CServiceSlot::Who() const { return name_ + " " + config_.DeviceName(); }

SlotState CServiceSlot::State() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return state_;
}

// Needs the instance's fields set first: ioControl_, context_ and pid_ belong to the operation
// lock, which IoControl does not take, so they are copied here for it under the state lock.
// Clearing closing_ undoes what the previous Unload left set.
void CServiceSlot::MarkLoaded(uint32_t id, uint64_t sequence, const std::string& fileName,
                              const std::string& description) {
  std::lock_guard<std::mutex> guard(stateLock_);
  state_.loaded = true;
  state_.id = id;
  state_.loadSequence = sequence;
  state_.device = config_.DeviceName();
  state_.fileName = fileName;
  state_.description = description;
  callEntry_ = ioControl_;
  callContext_ = context_;
  callProgram_ = pid_ > 0;
  closing_ = false;
}

void CServiceSlot::Fail(const ServiceConfig& config, DWORD error, const std::string& why) {
  log_.Record("load-failed", name_ + " " + config.DeviceName() + " error=" + std::to_string(error) + " " + why);
}

DWORD CServiceSlot::Load(const ServiceConfig& config, uint32_t id, uint64_t sequence) {
  if (State().loaded) return ERROR_SERVICE_ALREADY_RUNNING;
  // Its watcher stays joinable after Watch returns, and assigning a new thread over a joinable one
  // would terminate the host. The old pid goes too, because MarkLoaded and Unload tell a program
  // from a library by pid_ > 0.
  if (watcher_.joinable()) watcher_.join();  // a program that ended by itself earlier
  pid_ = -1;
  config_ = config;
  return config.library.empty() ? LoadProgram(config, id, sequence) : LoadLibrary(config, id, sequence);
}

DWORD CServiceSlot::Unload(uint32_t id) {
  {
    std::unique_lock<std::mutex> guard(stateLock_);
    if (!state_.loaded || state_.id != id || closing_) return ERROR_INVALID_HANDLE;
    // Set in the same locked section as the loaded check, so Watch takes the coming end as
    // requested and does not record it as the program's own.
    if (pid_ > 0) stopping_ = true;
    // No control code reaches the service from now on; those under way end first.
    closing_ = true;
    // The wait releases stateLock_, which finishing calls need to lower calls_. It has no time
    // limit: with two calls under way, Unload goes on when the second one returns.
    callsDone_.wait(guard, [this] { return calls_ == 0; });
  }
  if (pid_ > 0) {
    UnloadProgram();
  } else {
    UnloadLibrary();
  }
  return ERROR_SUCCESS;
}

// ---- libraries

DWORD CServiceSlot::LoadLibrary(const ServiceConfig& config, uint32_t id, uint64_t sequence) {
  std::string path = ResolveLibrary(config.library);
  if (path.empty()) {
    Fail(config, ERROR_MOD_NOT_FOUND, "cannot map " + config.library);
    return ERROR_MOD_NOT_FOUND;
  }
  // RTLD_NOW makes an unresolved function fail the load instead of a later call; RTLD_LOCAL keeps
  // this library's exports from resolving symbols in libraries loaded afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    Fail(config, ERROR_MOD_NOT_FOUND, std::string("library=") + path + ": " + (why != nullptr ? why : "cannot load"));
    return ERROR_MOD_NOT_FOUND;
  }
  auto entry = [&](const char* suffix) { return dlsym(module, (config.prefix + suffix).c_str()); };
  void* init = entry("_Init");
  void* deinit = entry("_Deinit");
  void* ioControl = entry("_IOControl");
  if (init == nullptr || deinit == nullptr || ioControl == nullptr) {
    Fail(config, ERROR_PROC_NOT_FOUND,
         "library=" + path + ": missing " + config.prefix + (init == nullptr ? "_Init" : deinit == nullptr ? "_Deinit" : "_IOControl"));
    return ERROR_PROC_NOT_FOUND;
  }
  PFN_DLLMAIN dllMain = reinterpret_cast<PFN_DLLMAIN>(dlsym(module, "DllMain"));
  if (dllMain != nullptr && !dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
    Fail(config, ERROR_GEN_FAILURE, "library=" + path + ": load notification refused");
    return ERROR_GEN_FAILURE;
  }
  DWORD_PTR context = reinterpret_cast<PFN_SERVICE_INIT>(init)(config.context);
  if (context == 0) {
    // Init gave no context, so there is nothing to pass to Deinit; only the attach that succeeded
    // above is paired with a detach.
    if (dllMain != nullptr) dllMain(module, DLL_PROCESS_DETACH, nullptr);
    Fail(config, ERROR_GEN_FAILURE, "library=" + path + ": " + config.prefix + "_Init returned 0");
    return ERROR_GEN_FAILURE;
  }
  module_ = module;
  context_ = context;
  deinit_ = reinterpret_cast<PFN_SERVICE_DEINIT>(deinit);
  ioControl_ = reinterpret_cast<PFN_SERVICE_IOCONTROL>(ioControl);
  dllMain_ = dllMain;
  libraryPath_ = path;
  std::string details = "library=" + path + " context=" + Hex(context);
  MarkLoaded(id, sequence, FileNameOf(path), config.DeviceName() + " " + name_ + " " + details);
  log_.Record("load", Who() + " " + details);
  return ERROR_SUCCESS;
}

void CServiceSlot::UnloadLibrary() {
  // Undoes the load in reverse, Deinit before the detach notification. State still shows the
  // instance as loaded until both return, while closing_ already turns control codes away.
  // Deinit's result is only logged.
  BOOL result = deinit_(context_);
  if (dllMain_ != nullptr) dllMain_(module_, DLL_PROCESS_DETACH, nullptr);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    state_ = SlotState();
  }
  log_.Record("unload", Who() + " library=" + libraryPath_ + " deinit=" + std::to_string(result));
  // The module stays mapped (see the header); the pointers are dropped.
  module_ = nullptr;
  context_ = 0;
  deinit_ = nullptr;
  ioControl_ = nullptr;
  dllMain_ = nullptr;
}

// ---- programs

DWORD CServiceSlot::LoadProgram(const ServiceConfig& config, uint32_t id, uint64_t sequence) {
  std::string path = ResolveProgram(config.program);
  if (path.empty()) {
    Fail(config, ERROR_FILE_NOT_FOUND, "program=" + config.program + ": not found");
    return ERROR_FILE_NOT_FOUND;
  }
  std::vector<std::string> args;
  std::string why;
  if (!ProgramArguments(config.arguments, args, why)) {
    Fail(config, ERROR_INVALID_PARAMETER, why);
    return ERROR_INVALID_PARAMETER;
  }
  std::string ready = config.readyFile.empty() ? "" : HostPath(config.readyFile);
  if (!config.readyFile.empty()) {
    if (ready.empty()) {
      Fail(config, ERROR_INVALID_PARAMETER, "cannot map ReadyFile " + config.readyFile);
      return ERROR_INVALID_PARAMETER;
    }
    // A file left by an earlier run would pass for readiness at once, so it goes before the
    // program starts.
    unlink(ready.c_str());
    size_t slash = ready.rfind('/');
    if (slash != std::string::npos && slash != 0) mkdir(ready.substr(0, slash).c_str(), 0755);
  }
  args.insert(args.begin(), path);
  // Default signal handling and nothing blocked in the program, whatever the host set up.
  pid_t pid = -1;
  int err = SpawnProgram(args, false, pid);
  if (err != 0) {
    Fail(config, ERROR_FILE_NOT_FOUND, "program=" + path + ": " + strerror(err));
    return ERROR_FILE_NOT_FOUND;
  }
  {
    // Reset before the watcher starts; done later, it could wipe out the exited_ of a program that
    // ended at once.
    std::lock_guard<std::mutex> guard(stateLock_);
    stopping_ = false;
    exited_ = false;
  }
  pid_ = pid;
  // The reaper tells the ready wait of the program's end through a pipe of this load (kept by
  // the reaper as long as it runs).
  auto endNotice = std::make_shared<EndNotice>();
  watcher_ = std::thread([this, endNotice] {
    Watch();
    endNotice->Notify();
  });

  // Wait until the program says it is ready (a watch on its file's folder), ends, or the time
  // is up. Without the end's pipe the wait looks again every 20 ms.
  if (!ready.empty()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.readyTimeoutMs);
    for (;;) {
      int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left < 0) left = 0;
      int wake = endNotice->ReadEnd();
      bool isReady = vq::channel::WaitForReadyFile(ready, wake, wake >= 0 ? left : std::min<int64_t>(left, 20)) ==
                     vq::channel::ReadyResult::kReady;
      // Readiness is tested before the end, so a program that made its file and then ended leaves
      // the loop here and is dealt with after MarkLoaded.
      if (isReady) break;
      bool ended;
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        ended = exited_;
      }
      if (ended) {
        watcher_.join();
        pid_ = -1;
        Fail(config, ERROR_GEN_FAILURE, "program=" + path + " pid=" + std::to_string(pid) + " ended at once (" +
                                            DescribeWaitStatus(exitStatus_) + ")");
        return ERROR_GEN_FAILURE;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        {
          std::lock_guard<std::mutex> guard(stateLock_);
          stopping_ = true;
        }
        UnloadProgram();
        Fail(config, ERROR_TIMEOUT, "program=" + path + " pid=" + std::to_string(pid) + " not ready within " +
                                        std::to_string(config.readyTimeoutMs) + " ms");
        return ERROR_TIMEOUT;
      }
    }
  }
  std::string details = "program=" + path + " pid=" + std::to_string(pid);
  MarkLoaded(id, sequence, FileNameOf(path), config.DeviceName() + " " + name_ + " " + details);
  // A program that ended during the ready wait, just after making its file, is caught here.
  {
    // This check and Watch cover both orders. If the end was noted before MarkLoaded, Watch saw
    // loaded false and left state_ alone, so it is reset here; if after, Watch has reset it
    // itself.
    std::lock_guard<std::mutex> guard(stateLock_);
    if (exited_) state_ = SlotState();
  }
  log_.Record("load", Who() + " " + details);
  return ERROR_SUCCESS;
}

// The reaper of the slot's program. A program that ends while nobody unloads it leaves the
// slot unloaded, so that ActivateService can start it again.
void CServiceSlot::Watch() {
  pid_t pid = pid_;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  bool byItself = false;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    exited_ = true;
    exitStatus_ = got == pid ? status : 0;
    // An end before MarkLoaded finds loaded false and is left to LoadProgram; one during an unload
    // finds stopping_ set and is logged by UnloadProgram. The remaining case is recorded as
    // "ended" below.
    if (!stopping_ && state_.loaded) {
      byItself = true;
      id = state_.id;
      state_ = SlotState();
    }
  }
  exitedSignal_.notify_all();
  if (byItself) {
    log_.Record("ended", name_ + " " + config_.DeviceName() + " pid=" + std::to_string(pid) + " " +
                             DescribeWaitStatus(status) + " id=" + std::to_string(id));
  }
}

// Ends the program: SIGTERM, then SIGKILL after the stop time-out. REQUIRES: stopping_ set.
void CServiceSlot::UnloadProgram() {
  pid_t pid = pid_;
  std::string how;
  bool ended = false;
  {
    std::unique_lock<std::mutex> guard(stateLock_);
    // Once the program is reaped its pid may be given to another process, so no signal is sent
    // when exited_ is set.
    if (!exited_) kill(pid, SIGTERM);
    // The wait gives up stateLock_ so that Watch can set exited_. With a stopTimeoutMs of 3000,
    // SIGKILL follows after three seconds, and the program then gets up to kKillWaitMs more to be
    // reaped.
    ended = exitedSignal_.wait_for(guard, std::chrono::milliseconds(config_.stopTimeoutMs), [this] { return exited_; });
    if (!ended) {
      kill(pid, SIGKILL);
      ended = exitedSignal_.wait_for(guard, std::chrono::milliseconds(kKillWaitMs), [this] { return exited_; });
      how = " killed after " + std::to_string(config_.stopTimeoutMs) + " ms";
    }
    state_ = SlotState();
  }
  if (ended) {
    watcher_.join();
    how = DescribeWaitStatus(exitStatus_) + how;
  } else {
    watcher_.detach();  // cannot happen short of a process stuck in the kernel
    how = "did not end after SIGKILL";
  }
  pid_ = -1;
  log_.Record("unload", Who() + " program pid=" + std::to_string(pid) + " " + how);
}

// ---- control codes

BOOL CServiceSlot::IoControl(uint32_t id, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                             DWORD* returned, DWORD& lastError) {
  // The entry point and context are copied under the lock and called without it, so calls can
  // overlap. Testing closing_ and raising calls_ in one locked section means Unload either waits
  // for this call or has already made it fail.
  PFN_SERVICE_IOCONTROL entry = nullptr;
  DWORD_PTR context = 0;
  bool program = false;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!state_.loaded || state_.id != id || closing_) {
      lastError = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    entry = callEntry_;
    context = callContext_;
    program = callProgram_;
    ++calls_;
  }
  BOOL result = FALSE;
  if (program) {
    // A program has no entry points; it answers what the host knows: it runs.
    if (code != IOCTL_SERVICE_STATUS) {
      lastError = ERROR_NOT_SUPPORTED;
    } else if (out == nullptr || outSize < 4) {
      lastError = ERROR_INVALID_USER_BUFFER;
    } else {
      DWORD one = 1;
      memcpy(out, &one, 4);
      if (returned != nullptr) *returned = 4;
      result = TRUE;
    }
  } else {
    // The last error is per thread, so the caller's value is put on this thread before the call,
    // and what the service leaves is read straight after it.
    SetLastError(lastError);
    result = entry(context, code, in, inSize, out, outSize, returned);
    lastError = GetLastError();
  }
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (--calls_ == 0) callsDone_.notify_all();
  }
  return result;
}
