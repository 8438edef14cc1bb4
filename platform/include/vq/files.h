// Files and folders by device path (see devpath.h).
#pragma once

#include "vq/types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Errors as the platform reports them: ERROR_FILE_NOT_FOUND (no such file), ERROR_PATH_NOT_FOUND
// (its folder is missing), ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER (null path).

// Deletes a file; a folder is refused with ERROR_ACCESS_DENIED. As on the board, a file that
// this process holds open through the platform (a CreateFileW handle, a VQOpenStream stream)
// is refused with ERROR_SHARING_VIOLATION and a read-only file (FILE_ATTRIBUTE_READONLY) with
// ERROR_ACCESS_DENIED; either is left as it was. A symbolic link is deleted itself.
VQAPI BOOL DeleteFileW(LPCWSTR path);
// Renames a file or folder. Fails with ERROR_ALREADY_EXISTS when the target exists, as on the
// platform (checked and renamed in one step). The device root itself is never moved or removed.
VQAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// MoveFileW with flags. MOVEFILE_REPLACE_EXISTING lets a file take the place of an existing
// file in one step (a reader sees the old file or the new one, never neither); a folder in
// the target's place, or a folder as the source of a replacing move onto an existing name, is
// refused with ERROR_ACCESS_DENIED. Without it, MoveFileW. Any other flag:
// ERROR_INVALID_PARAMETER.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
VQAPI BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// FILE_ATTRIBUTE_DIRECTORY and/or FILE_ATTRIBUTE_READONLY (no owner write permission), else
// FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES with the last error set.
VQAPI DWORD GetFileAttributesW(LPCWSTR path);
// ERROR_ALREADY_EXISTS when the name is taken, ERROR_PATH_NOT_FOUND when the parent is missing.
VQAPI BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);
// Removes an empty folder: ERROR_DIR_NOT_EMPTY otherwise, ERROR_DIRECTORY for a file.
VQAPI BOOL RemoveDirectoryW(LPCWSTR path);

// File search. FindFirstFileW takes a device or native path whose last component may hold the
// wild cards '*' (any run of characters) and '?' (any one character), matched without regard
// to letter case; the folder part has none. "." and ".." are never reported. The search handle
// is closed with FindClose. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing
// matches (ERROR_PATH_NOT_FOUND when the folder is missing); FindNextFileW is FALSE with
// ERROR_NO_MORE_FILES at the end.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

VQAPI HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
VQAPI BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW found);
VQAPI BOOL FindClose(HANDLE search);

// Copies a file's bytes to a new file, or over an existing one unless failIfExists
// (ERROR_FILE_EXISTS). A folder as either end is refused (ERROR_ACCESS_DENIED).
VQAPI BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
