// File watch: what a caller that keeps a copy of a file in memory asks, without a status
// call, to tell whether the file may have changed since it read it.
//
// A watch is set on the file under an open stream, through the path that led to it, before
// the caller reads the stream: afterwards anything that could change what reading the path
// from its start gives is seen. A write to the file, its truncation, a change of its times,
// access rights or links, its removal or a rename away, and any name created, removed or
// renamed in a folder on the way that could be the next name of the path (compared without
// regard to letter case: a device path matches names that way) all count, whichever process
// made them, and however soon after the watch. A caller's own writes count too.
//
// A watch is set only where it can see all of that: on Linux (inotify), on a local file
// system, for a path without symbolic links, "." or ".." on the way, and while the path leads
// to the stream's file once every part of the watch is in place. Elsewhere VQWatchStreamFile
// returns null and the caller looks at the file's identity (vq/fileid.h) as before.
// Not seen: changes made through a memory map, and a file system mounted over a folder on the
// way.
#pragma once

#include <cstdio>

#include "vq/types.h"

struct VQFileWatch;

// A watch on the file that path (a device or native path) names, when that is the file open
// under stream; null when no watch can be set (see above), with nothing to release.
VQAPI VQFileWatch* VQWatchStreamFile(const char* path, FILE* stream);
// TRUE while nothing that counts has happened since the watch was set. Once it says FALSE it
// says so for good: the caller reads the file again under a new watch.
VQAPI BOOL VQFileWatchQuiet(VQFileWatch* watch);
VQAPI void VQCloseFileWatch(VQFileWatch* watch);
