// What VQExtract and the export comparer tell a user about a file they could not use: the
// system's own words for an error code, and the check that a configuration file can be read
// before anything opens it (a settings file opened for writing creates a missing file).
#pragma once

#include <cstddef>

#include <windows.h>

// The system's text for a Win32 error code followed by the code, into out:
// "The system cannot find the path specified. (error 3)". Codes without a text here give
// "Error 1234.".
void DescribeError(DWORD code, char* out, size_t size);

// The text for the error of the C library's last failed stream call (its errno), into out,
// for a write that the stream buffered and the system refused later: "No space left on device."
void DescribeStreamError(char* out, size_t size);

// True when fileName (a device or native path) names a file that can be opened for reading.
// Otherwise false with the reason in out: the system's text (DescribeError), or "It is a
// folder, not a file.".
bool CheckReadableFile(const char* fileName, char* reason, size_t size);

// For a device path (a leading backslash), which lies under the device root, the sentence that
// names the root in use and how to choose another, with a leading blank, into out:
// " The device root is /root/vqroot (set VQ_ROOT to use another folder)."; "" for any other
// name. It follows the reason of a file that could not be used, so that a missing or wrong
// root shows as such.
void DescribeDeviceRoot(const char* fileName, char* out, size_t size);
