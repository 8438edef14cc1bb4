// Whole files and the build's folders, for tests.
#pragma once

#include <string>

namespace vqkit {

// The bytes of a file; missing when it cannot be opened (pass a marker where an empty file
// must not pass for an absent one).
std::string ReadFile(const std::string& path, const std::string& missing = "");
// Replaces the file with text; false when it could not be written whole.
bool WriteFile(const std::string& path, const std::string& text);
// Adds text at the end of the file (made when missing).
bool AppendFile(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Puts the file from at to: a hard link, or a copy with its permissions where the two are on
// different file systems. Never a symbolic link (a device path does not follow one out of the
// device root).
bool LinkOrCopy(const std::string& from, const std::string& to);

// A program of the build: the products and stand-ins (Bin), the tests' helper programs
// (TestBin); a path in the source tree (Source).
std::string Bin(const std::string& name);
std::string TestBin(const std::string& name);
std::string Source(const std::string& relative);

}  // namespace vqkit
