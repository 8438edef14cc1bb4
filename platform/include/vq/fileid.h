// File identity: what a caller that keeps a copy of a file in memory compares, with one status
// call, to tell whether the file may have changed since it read it. Two identities are the
// same when they name the same file (device and file number) with the same size, change time
// and modification time; any write, truncation, rename over the name, or change of access
// rights gives another identity.
//
// A time stamp ticks in steps (a few milliseconds on a local Linux file system, whole seconds
// on some others), so a file changed twice within one step, to the same size, keeps its
// identity. A copy is therefore to be trusted only when the identity taken before reading it
// was settled at that moment: its times lay further in the past than one step can reach, or
// the file system gives every change that follows a look at the times a finer stamp of its
// own (Linux from 6.13 on ext4, XFS, Btrfs and tmpfs: "multigrain" time stamps).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vq/types.h"

struct VQFileIdentity {
  uint64_t device;
  uint64_t file;
  int64_t size;
  int64_t changeSeconds;
  int64_t changeNanoseconds;
  int64_t modifySeconds;
  int64_t modifyNanoseconds;
  // Set by VQGetStreamIdentity: a change after this look gets other times, however soon.
  BOOL distinctStamps;
};

// The identity of the file that a device or native path names now. FALSE, with the last error
// set, when there is no such file or it cannot be reached; a folder is refused
// (ERROR_ACCESS_DENIED), as VQOpenStream refuses it.
VQAPI BOOL VQGetFileIdentity(const char* path, VQFileIdentity* out);
// The identity of the file under an open C stream (what has been written through the stream
// but not yet flushed is not counted), with distinctStamps told.
VQAPI BOOL VQGetStreamIdentity(FILE* stream, VQFileIdentity* out);
// Same file, size and times (distinctStamps is not compared).
VQAPI BOOL VQSameFileIdentity(const VQFileIdentity* a, const VQFileIdentity* b);
// Whether a change made from now on must give the file another change or modification time
// than id holds: id has distinctStamps, or both times lie more than one time-stamp step in
// the past (100 ms on file systems with sub-second stamps, 3 s on those with whole or
// two-second ones), by the real clock.
VQAPI BOOL VQFileIdentitySettled(const VQFileIdentity* id);
