// Device paths. A path that begins with a backslash names the board's file system, which
// lives under the device root: the folder named by the environment variable VQ_ROOT.
// Backslashes and '/' separate components, and each component that does not exist with its
// exact name is matched without regard to letter case. Inside the board (VQInsideBoard) every
// path is a device path, with or without the leading backslash; outside it any other path is
// a native path, used as the host resolves it.
// A device path is resolved beneath the root, component by component: ".." goes up one folder
// but never above the root, and a symbolic link is followed as if the device root were the top
// of the file system (an absolute target starts at the root, a relative one at the link's
// folder), at any depth and as the last component; more than 40 links fail. So no device path
// reaches anything outside the root, and the file calls act on what the resolution found.
// When VQ_ROOT is unset or empty the device root is "$HOME/vqroot", or "/tmp/vqroot" when HOME
// is unset too. The root is read again on every call, so a test may point VQ_ROOT elsewhere.
// Empty components and "." are dropped.
// A device path of MAX_PATH (260) characters or more is refused, as on the board.
#pragma once

#include <cstdio>

#include "vq/types.h"

// The host text of path in out (outSize bytes): for a device path the root's text and the names
// that the resolution above went through (a link's target in place of the link; a missing
// component and everything below it as written), so the text stays beneath the root. For
// callers that need a name to show or to hand on; the platform's file calls never open by it.
// Returns the length written, or -1 when the result does not fit or the path is null (last
// error ERROR_FILENAME_EXCED_RANGE / ERROR_INVALID_PARAMETER) or names too many links
// (ERROR_INVALID_NAME).
VQAPI int VQMapPath(const char* path, char* out, size_t outSize);
// The wide form narrows each character below 0x100 to one byte, as the system narrows text, so
// both forms name the same file; a character from 0x100 up is refused (ERROR_INVALID_NAME).
VQAPI int VQMapPathW(LPCWSTR path, char* out, size_t outSize);
// The device root in use (VQ_ROOT, or the default above). The text stays valid until the
// environment changes or, for the default, the next call on the same thread.
VQAPI const char* VQDeviceRoot(void);
// TRUE in the processes the board runs: vqboard gives everything it starts VQ_BOARD=1 in its
// environment. There a path without a leading backslash names the board's file system too,
// and a program starts only from the board's program table or as a file under the device root.
VQAPI BOOL VQInsideBoard(void);

// Opens a C stream on a device or native path. Mode letters as the C library takes them,
// plus 'N': the handle is not inherited by child processes. Accepted: "r", "rb", "r+", "r+b",
// "w", "wb", "w+", "a", "a+", with an optional 'N' anywhere after the first letter: r, w or a
// followed by '+', 'b' and 'N' in any order, each at most once. Every stream is opened
// close-on-exec, with 'N' or without. A folder is refused (ERROR_ACCESS_DENIED).
// Null with last error set on failure (ERROR_INVALID_PARAMETER for a bad mode).
VQAPI FILE* VQOpenStream(const char* path, const char* mode);

// Cuts the file under an open C stream to length bytes (pending output is flushed first); the
// stream position is left where it was. FALSE with last error set when the stream is null or
// not writable, or length is negative.
VQAPI BOOL VQTruncateStream(FILE* stream, long length);

// Creates a new, empty file that only its owner may read and write. Fails (ERROR_ALREADY_EXISTS)
// when the file exists already, so an older file's looser rights are never kept.
VQAPI BOOL VQCreatePrivateFile(const char* path);
// Creates a new program file that only its owner may read, write and run, holding the size
// bytes at bytes: for running a copy of bytes that were checked in memory. Fails
// (ERROR_ALREADY_EXISTS) when the file exists; a file left half written is removed.
VQAPI BOOL VQCreatePrivateProgram(const char* path, const void* bytes, size_t size);
