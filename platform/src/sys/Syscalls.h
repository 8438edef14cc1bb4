// Internal: the system calls of the platform layer, reached through one table so that tests
// can make the n-th call of a kind fail with a chosen error, or a read or write come back
// short, for every call of the kind or only the calls on one file or folder (vq/testing.h),
// in this process and, through the environment setting VQ_FAULTS, in the processes it starts.
//
// Every wrapper behaves as the system call of the same name; when a fault is due it does not
// make the call (Close excepted, see there), sets errno to the chosen value and returns the
// call's failure result (-1, or a null pointer). Code of the platform layer calls these
// instead of the system calls: no other file of the platform imports one
// (scripts/check-syscalls.sh checks the objects). The table is the only code under src/sys/
// that makes system calls; the library that is installed is built with VQ_FAULT_SEAM=0, where
// every wrapper is the plain call and VQ_FAULTS is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

struct pollfd;
struct sockaddr;
struct msghdr;
struct statfs;
struct utsname;

namespace vq::sys {

// The kinds that a fault can name; the text form (CallName) is what VQFailSyscall and
// VQ_FAULTS take. kOpenWrite counts the opens that ask for write access (writing, creating or
// truncating), which count as kOpen as well: a plan on it stands for a read-only file system.
// kLookup counts the steps of resolving a device path beneath the device root (opening each
// folder, reading links, matching names) and the platform's own bookkeeping looks at open
// files, kept apart so that they do not shift the counts of the operation that resolves a
// path: an open of a resolved name counts as kOpen, its unlinkat as kUnlink, and so on.
// kPoll counts the waits of the event loop (channel/EventLoop.h); kSocket the socket calls of
// the local channels (socket, bind, listen, accept, connect); the loop's wake pipe counts as
// kOpen.
enum class Call {
  kOpen,
  kRead,
  kWrite,
  kRename,
  kUnlink,
  kMkdir,
  kRmdir,
  kStat,
  kSpawn,
  kClock,
  kOpenWrite,
  kSeek,
  kClose,
  kSync,
  kTruncate,
  kLookup,
  kPoll,
  kSocket,
  // Kinds of the calls that reached the table later; they count nothing the kinds above count.
  // kState: every call made on the platform's own state under the device root (the shared
  // kernel segment, the saved clock offset), whatever its own kind, inside a CountAs scope.
  kState,
  // kProcess: waiting for, signalling and watching child processes, and the plumbing of a
  // start (its report pipe), apart from the start itself (kSpawn).
  kProcess,
  kMap,      // mmap, munmap, mprotect
  kLock,     // flock
  kWait,     // poll, futex waits and wakes, nanosleep
  kReadDir,  // readdir: one entry of a folder
  kWatch,    // change watches on files: inotify_init1, inotify_add_watch, reading their events
  kCount
};

const char* CallName(Call call);
// True (with errno set) when the fault plan fails this call of the kind, a call on no file
// in particular; counts the call.
bool FaultDue(Call call);

// Inside a CountAs scope every call of this thread through the table counts as that kind
// (one call each, an open that writes included), so that bookkeeping does not shift the
// counts of the operations a plan aims at. An inner scope's kind holds until it ends.
class CountAs {
 public:
  explicit CountAs(Call kind);
  ~CountAs();
  CountAs(const CountAs&) = delete;
  CountAs& operator=(const CountAs&) = delete;

 private:
  Call previous_;
};

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
off_t Lseek(int fd, off_t offset, int whence);
// The descriptor is released even when a fault is planned, as close(2) releases it whatever
// it reports; the fault only changes the result to -1.
int Close(int fd);
int Fsync(int fd);
int Ftruncate(int fd, off_t length);
int Fstat(int fd, struct stat* st);
int Stat(const char* path, struct stat* st);
int Lstat(const char* path, struct stat* st);
int Rename(const char* from, const char* to);
// rename without replacing (renameat2 RENAME_NOREPLACE); EINVAL or ENOSYS where the file
// system cannot do it in one step. Kind "rename".
int RenameNoReplace(const char* from, const char* to);
int Unlink(const char* path);
int Mkdir(const char* path, mode_t mode);
int Rmdir(const char* path);
// A folder opened for reading its entries (kind "open"); null with errno on failure.
DIR* OpenDirectory(const char* path);
// Name lookups by path (kind "lookup"): the device-root check of a native path.
DIR* LookupDirectory(const char* path);
int LookupLstat(const char* path, struct stat* st);
int LookupStat(const char* path, struct stat* st);
// The calls on a name in a folder descriptor, counted as the calls above: OpenAt as Open
// (kOpen, kOpenWrite), FstatAt as Stat, UnlinkAt as Unlink, RmdirAt (unlinkat with
// AT_REMOVEDIR) as Rmdir, MkdirAt as Mkdir, RenameAt and RenameAtNoReplace as Rename.
int OpenAt(int dir, const char* name, int flags, mode_t mode = 0);
int FstatAt(int dir, const char* name, struct stat* st, int flags);
int UnlinkAt(int dir, const char* name);
int RmdirAt(int dir, const char* name);
int MkdirAt(int dir, const char* name, mode_t mode);
int RenameAt(int fromDir, const char* from, int toDir, const char* to);
int RenameAtNoReplace(int fromDir, const char* from, int toDir, const char* to);
// The folder name in dir opened for reading its entries (kind "open"); extraFlags is added to
// the open (O_NOFOLLOW). Null with errno on failure.
DIR* OpenDirectoryAt(int dir, const char* name, int extraFlags);
// The steps of a resolution (kind "lookup"): an open (O_PATH), a status, a link's text, a
// folder's entries.
int LookupOpenAt(int dir, const char* name, int flags);
int LookupFstat(int fd, struct stat* st);
int LookupFstatAt(int dir, const char* name, struct stat* st, int flags);
ssize_t LookupReadLinkAt(int fd, const char* name, char* buffer, size_t size);
DIR* LookupDirectoryAt(int dir);
int ClockGetTime(clockid_t clock, struct timespec* ts);
// The event loop's wait (kind "poll") and wake pipe (pipe2; kind "open").
int LoopPoll(struct pollfd* fds, unsigned long count, int timeoutMs);
int LoopPipe(int fds[2], int flags);
// The socket calls of the local channels (kind "socket").
int Socket(int domain, int type, int protocol);
int Bind(int fd, const struct sockaddr* address, unsigned addressSize);
int Listen(int fd, int backlog);
int Accept(int fd, int flags);
int Connect(int fd, const struct sockaddr* address, unsigned addressSize);
ssize_t SendMessage(int fd, const struct msghdr* message, int flags);
ssize_t Receive(int fd, void* buffer, size_t size, int flags);
int SetSocketOption(int fd, int level, int name, const void* value, unsigned size);
int GetSocketOption(int fd, int level, int name, void* value, unsigned* size);

// Memory maps (kind "map"): Map returns MAP_FAILED on failure.
void* Map(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int Unmap(void* address, size_t length);
int Protect(void* address, size_t length, int protection);
// flock (kind "lock").
int Flock(int fd, int operation);
// Blocking waits (kind "wait"): poll, nanosleep, and a futex word's wait (until *word differs
// from seen, a wake or the relative timeout; null waits without one) and
// wake (of every waiter). Futex results as the system call's: 0, or -1 with errno.
int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);
int Nanosleep(const struct timespec* wanted, struct timespec* left);
int FutexWait(uint32_t* word, uint32_t seen, const struct timespec* timeout);
int FutexWake(uint32_t* word);
// One entry of a folder (kind "readdir"); null at the end or, with errno, on failure.
struct dirent* ReadDirectory(DIR* dir);
// closedir (kind "close"): the folder is released even when a fault is planned, as with Close.
int CloseDirectory(DIR* dir);
// Status of a file system and of the system (kind "stat").
int Fstatfs(int fd, struct statfs* st);
// inotify_init1, inotify_add_watch and inotify_rm_watch, kind "watch".
int InotifyInit(int flags);
int InotifyAddWatch(int fd, const char* path, uint32_t mask);
int InotifyRmWatch(int fd, int wd);
// ioctl FIONREAD: how many bytes wait to be read on fd (kind "watch": only watches ask).
int PendingBytes(int fd, int* bytes);
int Uname(struct utsname* name);
// access(2) on a program found by name (kind "lookup").
int LookupAccess(const char* path, int mode);
// Child processes (kind "process"): waitpid, kill, tgkill, pidfd_open (a close-on-exec
// descriptor, or -1 with errno), pipe2.
pid_t WaitPid(pid_t pid, int* status, int options);
int Kill(pid_t pid, int signal);
int ThreadKill(pid_t pid, pid_t tid, int signal);
int PidfdOpen(pid_t pid);
int Pipe(int fds[2], int flags);
// Starting a program (kind "spawn", one count per start); both return 0 with pid set, or the
// errno value of the failed start. Spawn is posix_spawn on a path with this process's
// environment; SpawnAt runs the program open on fd (execveat) in a child with default signal
// handling and nothing blocked, its exec failure reported back through a close-on-exec pipe.
int Spawn(pid_t& pid, const char* path, const posix_spawnattr_t* attributes, char* const* argv);
int SpawnAt(int fd, char* const* argv, pid_t& pid);

}  // namespace vq::sys
