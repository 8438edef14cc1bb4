// Device paths on Windows: a path that begins with one backslash names the board's file
// system, kept under the device root (VQ_ROOT, else %USERPROFILE%\vqroot, else C:\vqroot);
// ".." never climbs above the root and empty and "." components are dropped. Any other path is
// a native path. Narrow text is taken a byte a character, as the board narrows and widens it.
#pragma once

#include <string>

#include "vq/types.h"

namespace vqwin {

// The host path (wide) of a device or native path; false with the last error set when the
// device path is too long (ERROR_FILENAME_EXCED_RANGE) or null (ERROR_INVALID_PARAMETER).
bool MapPath(const char* path, std::wstring& out);
// Bytes to WCHARs one for one, and back (characters from 0x100 up give false).
std::wstring Widen(const char* text);
bool Narrow(const std::wstring& text, std::string& out);
// After a failed open of path: ERROR_FILE_NOT_FOUND becomes ERROR_PATH_NOT_FOUND when the
// file's folder is missing, as the board tells the two apart.
void TellMissingFolder(const std::wstring& path);
// The device root in use, narrow.
const char* DeviceRoot();

}  // namespace vqwin
