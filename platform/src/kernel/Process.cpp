// Processes: started directly, never through a shell, and watched through a pidfd where the
// kernel has one (polling otherwise).
//
// Outside the board a program is found by name and started with posix_spawn. Inside the board
// (VQInsideBoard) the device root is the whole file system: a program is a regular file under
// the root, opened confined to it, or a program of the board's table (BoardPrograms.h); either
// way it is opened first and the child runs exactly that file by its descriptor (execveat),
// so no second lookup by name can find another.
//
// Exit codes: a child that exits reports its exit status (0..255; exit(-1) reads 255). A
// child ended by TerminateProcess reports the code given there. A child killed by any other
// signal reports 0xC0000000 + the signal number (kExitCodeSignalBase), which no exit status
// can produce and which is never STILL_ACTIVE.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "files/PathText.h"
#include "files/RootPath.h"
#include "kernel/BoardPrograms.h"
#include "kernel/ProcessObject.h"
#include "sys/Syscalls.h"
#include "sys/Win32Error.h"
#include "vq/devpath.h"
#include "vq/process.h"
#include "vq/threads.h"
#include "vq/cmdline.h"

namespace vq {

namespace {

constexpr size_t kMaxNativePath = 4096;
constexpr DWORD kExitCodeSignalBase = 0xC0000000u;

void* ReapInBackground(void* argument) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
  int status = 0;
  while (sys::WaitPid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

}  // namespace

CProcessObject::CProcessObject(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

CProcessObject::~CProcessObject() {
  {
    MutexLock guard(lock_);
    ReapLocked();
  }
  if (pidfd_ >= 0) {
    sys::CountAs bookkeeping(sys::Call::kProcess);
    sys::Close(pidfd_);
  }
  if (ended_) return;
  pthread_t thread;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_create(&thread, &attributes, ReapInBackground, reinterpret_cast<void*>(static_cast<intptr_t>(pid_)));
  pthread_attr_destroy(&attributes);
}

void CProcessObject::ReapLocked() {
  if (ended_) return;
  int status = 0;
  pid_t result;
  do {
    result = sys::WaitPid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return;
  ended_ = true;
  if (result < 0) {
    lost_ = true;  // reaped elsewhere (or SIGCHLD ignored): the status is gone
    return;
  }
  if (WIFEXITED(status)) {
    exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status) && terminated_ && WTERMSIG(status) == SIGKILL) {
    exitCode_ = terminateCode_;
  } else if (WIFSIGNALED(status)) {
    exitCode_ = kExitCodeSignalBase + static_cast<DWORD>(WTERMSIG(status));
  } else {
    exitCode_ = kExitCodeSignalBase;
  }
}

bool CProcessObject::ExitCode(DWORD& code) {
  MutexLock guard(lock_);
  ReapLocked();
  if (lost_) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  code = ended_ ? exitCode_ : STILL_ACTIVE;
  return true;
}

bool CProcessObject::Terminate(UINT code) {
  MutexLock guard(lock_);
  ReapLocked();
  if (ended_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  terminated_ = true;
  terminateCode_ = code;
  if (sys::Kill(pid_, SIGKILL) != 0) {
    SetErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool CProcessObject::Signalled() {
  MutexLock guard(lock_);
  ReapLocked();
  return ended_;
}

namespace {


bool IsExecutableFile(const std::string& path, bool& existsButNotRunnable) {
  struct stat st;
  if (sys::LookupStat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && sys::LookupAccess(path.c_str(), X_OK) == 0) return true;
  existsButNotRunnable = true;
  return false;
}

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

// One place a program may be: the file as named, then without ".exe". A device path is
// mapped for each form, so that the letter case of the name on disk does not matter.
bool TryCandidate(const std::string& path, bool device, std::string& found, bool& notRunnable) {
  std::string forms[2] = {path, EndsWithExe(path) ? path.substr(0, path.size() - 4) : std::string()};
  for (const std::string& form : forms) {
    if (form.empty()) continue;
    char host[kMaxNativePath];
    if (device && VQMapPath(form.c_str(), host, sizeof host) < 0) continue;
    std::string candidate = device ? std::string(host) : form;
    if (IsExecutableFile(candidate, notRunnable)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

bool CheckName(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (strlen(name) >= kMaxNativePath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

bool IsBare(const char* name) { return strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr; }

// Finds the program file: a device path is mapped; a bare name is looked for in "\Windows"
// under the device root, then in the folder named by VQ_BIN; any other path is native.
bool ResolveProgram(const char* name, std::string& found) {
  if (!CheckName(name)) return false;
  bool notRunnable = false;
  if (!IsBare(name)) {
    if (TryCandidate(name, name[0] == '\\', found, notRunnable)) return true;
  } else {
    if (TryCandidate(std::string("\\Windows\\") + name, true, found, notRunnable)) return true;
    const char* bin = getenv("VQ_BIN");
    if (bin != nullptr && bin[0] != '\0' && TryCandidate(std::string(bin) + "/" + name, false, found, notRunnable)) {
      return true;
    }
  }
  SetLastError(notRunnable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return false;
}

// An opened program file that may be run: a regular file with an execute bit. Closes fd when
// it is not one (notRunnable then tells that something was there).
bool KeepIfRunnable(int fd, bool& notRunnable) {
  struct stat st;
  if (sys::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return true;
  notRunnable = true;
  sys::Close(fd);
  return false;
}

// Inside the board: opens the program file. A bare name stands for "\Windows\<name>"; any
// other path is a board path. Each form (as named, then without ".exe") is looked for as a
// file under the root, then in the board's table. Returns the descriptor, or -1 with the last
// error set; a file found only on the host (PATH, VQ_BIN) or only through a link that leaves
// the root is not found.
int OpenBoardProgram(const char* name) {
  if (!CheckName(name)) return -1;
  std::string path = IsBare(name) ? std::string("\\Windows\\") + name : BoardPathForm(name);
  std::string forms[2] = {path, EndsWithExe(path) ? path.substr(0, path.size() - 4) : std::string()};
  bool notRunnable = false;
  for (const std::string& form : forms) {
    if (form.empty()) continue;
    int fd = OpenInRoot(form.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0 && KeepIfRunnable(fd, notRunnable)) return fd;
  }
  for (const std::string& form : forms) {
    std::string host;
    if (form.empty() || !FindBoardProgram(form, host)) continue;
    int fd = sys::Open(host.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0 && KeepIfRunnable(fd, notRunnable)) return fd;
  }
  SetLastError(notRunnable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return -1;
}

// Splits a narrow command line into owned arguments.
bool SplitArguments(const char* line, std::vector<char>& storage, std::vector<char*>& argv) {
  size_t length = strlen(line);
  storage.resize(length + 1);  // the split never grows the text: terminators replace separators
  argv.resize(length / 2 + 2);
  int count = VQSplitCommandLine(line, storage.data(), storage.size(), argv.data(), static_cast<int>(argv.size()));
  if (count < 0) return false;
  argv.resize(static_cast<size_t>(count));
  return true;
}

bool Narrow(LPCWSTR text, std::vector<char>& out) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  out.resize(n + 1);
  if (NarrowPlatformText(text, out.data(), out.size()) < 0) {
    if (GetLastError() == ERROR_INVALID_NAME) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace vq

using vq::CProcessObject;
using vq::HandleType;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, void* /*processAttributes*/,
                    void* /*threadAttributes*/, BOOL /*inheritHandles*/, DWORD /*creationFlags*/,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* /*startupInfo*/,
                    PROCESS_INFORMATION* processInformation) {
  // As on the board, a new process gets neither another environment nor another folder.
  if (environment != nullptr || currentDirectory != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (applicationName == nullptr && commandLine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<char> name, line, storage;
  std::vector<char*> words;
  if (applicationName != nullptr && !vq::Narrow(applicationName, name)) return FALSE;
  if (commandLine != nullptr) {
    if (!vq::Narrow(commandLine, line) || !vq::SplitArguments(line.data(), storage, words)) return FALSE;
  }
  const char* program = applicationName != nullptr ? name.data() : nullptr;
  size_t firstArgument = 0;
  if (program == nullptr) {
    // No application name: the first word of the command line names the program.
    if (words.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    program = words[0];
    firstArgument = 1;
  }
  bool board = VQInsideBoard() != FALSE;
  std::string path;
  int programFd = -1;
  if (board) {
    programFd = vq::OpenBoardProgram(program);
    if (programFd < 0) return FALSE;
    path = program;  // the child's own name: the program as the caller named it
  } else if (!vq::ResolveProgram(program, path)) {
    return FALSE;
  }

  std::vector<char*> argv;
  argv.push_back(path.data());
  for (size_t i = firstArgument; i < words.size(); ++i) argv.push_back(words[i]);
  argv.push_back(nullptr);

  pid_t pid = 0;
  int err = 0;
  if (board) {
    err = vq::sys::SpawnAt(programFd, argv.data(), pid);
  } else {
    // The child starts with default signal handling and nothing blocked, whatever this
    // process set up for itself (an ignored SIGPIPE, say). Descriptors are all close-on-exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    err = vq::sys::Spawn(pid, path.c_str(), &attributes, argv.data());
    posix_spawnattr_destroy(&attributes);
  }
  if (programFd >= 0) vq::sys::Close(programFd);
  if (err != 0) {
    if (board) {
      vq::SetErrorFromErrno(err);
    } else {
      vq::SetErrorFromErrnoForPath(err, path.c_str());
    }
    return FALSE;
  }
  int pidfd = vq::sys::PidfdOpen(pid);  // close-on-exec by nature
  auto object = std::make_shared<CProcessObject>(pid, pidfd < 0 ? -1 : pidfd);
  HANDLE process = vq::AddHandle(HandleType::kProcess, object);
  HANDLE thread = process != nullptr ? vq::AddHandle(HandleType::kPrimaryThread, object) : nullptr;
  if (thread == nullptr) {
    DWORD error = GetLastError();
    if (process != nullptr) vq::RemoveHandle(process);
    object->Terminate(1);
    SetLastError(error);
    return FALSE;
  }
  if (processInformation != nullptr) {
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
  } else {
    vq::RemoveHandle(process);
    vq::RemoveHandle(thread);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto object = vq::Lookup<CProcessObject>(process, HandleType::kProcess);
  if (object == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD code = 0;
  if (!object->ExitCode(code)) return FALSE;
  *exitCode = code;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto object = vq::Lookup<CProcessObject>(process, HandleType::kProcess);
  if (object == nullptr) return FALSE;
  return object->Terminate(exitCode) ? TRUE : FALSE;
}
