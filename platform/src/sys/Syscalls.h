// Internal: the system calls of the platform layer, reached through one table so that tests
// can make the n-th call of a kind fail with a chosen error (vq/testing.h), in this process
// and, through the environment setting VQ_FAULTS, in the processes it starts.
//
// Every wrapper behaves as the system call of the same name; when a fault is due it does not
// make the call, sets errno to the chosen value and returns the call's failure result (-1, or
// a null pointer). Code of the platform layer calls these instead of the system calls.
#pragma once

#include <cstddef>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

namespace vq::sys {

// The kinds that a fault can name; the text form is what VQFailSyscall and VQ_FAULTS take.
enum class Call { kOpen, kRead, kWrite, kRename, kUnlink, kMkdir, kRmdir, kStat, kSpawn, kClock, kCount };

const char* CallName(Call call);
// True (with errno set) when the fault plan fails this call of the kind; counts the call.
bool FaultDue(Call call);

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int Mkdir(const char* path, mode_t mode);
int Rmdir(const char* path);
int Stat(const char* path, struct stat* st);
int Lstat(const char* path, struct stat* st);
int ClockGetTime(clockid_t clock, struct timespec* ts);

}  // namespace vq::sys
