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

namespace vq::sys {

// The kinds that a fault can name; the text form (CallName) is what VQFailSyscall and
// VQ_FAULTS take. kOpenWrite counts the opens that ask for write access (writing, creating or
// truncating), which count as kOpen as well: a plan on it stands for a read-only file system.
// kLookup counts the name lookups of the device-path mapping (kept apart so that they do not
// shift the counts of the operation that maps a path).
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
// The name lookups of the device-path mapping and of the device-root check (kind "lookup").
DIR* LookupDirectory(const char* path);
int LookupLstat(const char* path, struct stat* st);
int LookupStat(const char* path, struct stat* st);
int ClockGetTime(clockid_t clock, struct timespec* ts);

}  // namespace vq::sys
