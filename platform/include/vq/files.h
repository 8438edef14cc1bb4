// Files and folders by device path (see devpath.h).
#pragma once

#include "vq/types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

VQAPI BOOL DeleteFileW(LPCWSTR path);
// Fails with ERROR_ALREADY_EXISTS when the target exists, as on the platform.
VQAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
VQAPI DWORD GetFileAttributesW(LPCWSTR path);
VQAPI BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);
VQAPI BOOL RemoveDirectoryW(LPCWSTR path);
