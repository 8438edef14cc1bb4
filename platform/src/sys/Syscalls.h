// Internal: the system calls of the platform layer, reached through one table so that tests
// can make the n-th call of a kind fail with a chosen error (vq/testing.h), in this process
// and, through the environment setting VQ_FAULTS, in the processes it starts.
//
// Every wrapper behaves as the system call of the same name; when a fault is due it does not
// make the call (Close excepted, see there), sets errno to the chosen value and returns the
// call's failure result (-1, or a null pointer). Code of the platform layer calls these
// instead of the system calls.
#pragma once

#include <cstddef>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

struct pollfd;
struct sockaddr;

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
  kCount
};

const char* CallName(Call call);
// True (with errno set) when the fault plan fails this call of the kind; counts the call.
bool FaultDue(Call call);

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
int Poll(struct pollfd* fds, unsigned long count, int timeoutMs);
int Pipe(int fds[2], int flags);
// The socket calls of the local channels (kind "socket").
int Socket(int domain, int type, int protocol);
int Bind(int fd, const struct sockaddr* address, unsigned addressSize);
int Listen(int fd, int backlog);
int Accept(int fd, int flags);
int Connect(int fd, const struct sockaddr* address, unsigned addressSize);

}  // namespace vq::sys
