// The texts of the system's error codes that file operations report, worded as the platform's
// own message table words them, so that a user can look them up.
#include "FileText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CStr.h"
#include "vq/devpath.h"

namespace {

// Pairs a Win32 code with its sentence; the number is not part of the text, because DescribeError
// appends it.
struct ErrorText {
  DWORD code;
  const char* text;
};

// Searched from the top, so if a code stood here twice the first row would win. A code without a
// row is still reported, by its number alone.
const ErrorText kTexts[] = {
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
};

}  // namespace

// Returns at the first matching row: ERROR_ACCESS_DENIED, which is 5, gives "Access is denied.
// (error 5)". A text longer than size is cut, and the number at its end is lost first.
void DescribeError(DWORD code, char* out, size_t size) {
  for (const ErrorText& entry : kTexts) {
    if (entry.code == code) {
      snprintf(out, size, "%s (error %u)", entry.text, static_cast<unsigned>(code));
      return;
    }
  }
  snprintf(out, size, "Error %u.", static_cast<unsigned>(code));
}

void DescribeStreamError(char* out, size_t size) {
  // Copied before anything else runs, since later library calls may change errno.
  const int error = errno;
  // ExportConfiguration sets errno to 0 before it closes the file, so 0 here means that the close
  // failed without leaving a reason.
  if (error == 0) {
    snprintf(out, size, "The system did not take all of the file's data.");
    return;
  }
  snprintf(out, size, "%s.", std::strerror(error));
}

bool CheckReadableFile(const char* fileName, char* reason, size_t size) {
  CStr name(fileName);
  DWORD attributes = GetFileAttributesW(name.Wide());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The error code is taken before any other system call can replace it.
    DescribeError(GetLastError(), reason, size);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    snprintf(reason, size, "It is a folder, not a file.");
    return false;
  }
  // The attributes do not show whether reading is permitted, so the file is opened once as a test
  // and closed again with nothing read.
  FILE* stream = VQOpenStream(fileName, "rbN");
  if (stream == nullptr) {
    DescribeError(GetLastError(), reason, size);
    return false;
  }
  std::fclose(stream);
  if (size > 0) reason[0] = '\0';
  return true;
}

// The text is emptied first, so callers can print it after their reason whatever the name was.
// Just the first character decides: "\data\a.ini" gets the sentence, "data.ini" and a null name do
// not.
void DescribeDeviceRoot(const char* fileName, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (fileName == nullptr || fileName[0] != '\\') return;
  const char* root = VQDeviceRoot();
  snprintf(out, size, " The device root is %s (set VQ_ROOT to use another folder).",
           root != nullptr ? root : "not set");
}
