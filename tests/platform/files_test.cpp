/*
 * Checks the Win32 calls that read attributes, delete, move and replace files, and make and remove
 * folders, against a device root kept in a host folder. Each test sets up files by host path,
 * makes the call with a backslash device path, often in another letter case, and then looks at the
 * host to see what really changed. A refused call is judged by its last error, read straight after
 * the call because a later one may overwrite it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "PlatformTestSupport.h"

using vqtest::W;

namespace {
// Adds nothing to the base fixture; the name of its own gives these tests their own suite name in
// GoogleTest.
class FilesTest : public vqtest::DeviceRootTest {};
}  // namespace

TEST_F(FilesTest, AttributesOfFilesFoldersAndMissingPaths) {
  MakeDir("NDFlash");
  MakeFile("NDFlash/VQLog.ini");
  MakeFile("ro.txt");
  // Mode 0444 takes away every write permission, which is what has to show up as the read-only
  // attribute below.
  chmod(Host("ro.txt").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(u"\\ndflash"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"\\NDFLASH\\vqlog.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  SetLastError(0);
  // Here the last part of the path is missing, which gives "file not found"; two lines down the
  // folder on the way is missing, which gives "path not found".
  EXPECT_EQ(GetFileAttributesW(u"\\Hard Disk"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\Hard Disk\\VQSetup.scp"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, DeleteRemovesFilesOnly) {
  MakeFile("config.ini");
  MakeDir("Folder");
  EXPECT_TRUE(DeleteFileW(u"\\CONFIG.INI"));
  EXPECT_FALSE(HostExists("config.ini"));
  EXPECT_FALSE(DeleteFileW(u"\\config.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"\\Folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(HostExists("Folder"));
}

TEST_F(FilesTest, MoveRenamesButNeverReplaces) {
  MakeFile("VQLog.L00", "current");
  MakeFile("VQLog.L01", "older");
  SetLastError(0);
  // The target differs from the existing VQLog.L01 only in letter case, so it must count as taken.
  EXPECT_FALSE(MoveFileW(u"\\VQLog.L00", u"\\vqlog.l01"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(HostExists("VQLog.L00"));

  ASSERT_TRUE(DeleteFileW(u"\\VQLog.L01"));
  // The source is found whatever its case, while the new name is spelled as the call gives it: the
  // file is opened below as VQLog.L01.
  ASSERT_TRUE(MoveFileW(u"\\vqlog.l00", u"\\VQLog.L01"));
  EXPECT_FALSE(HostExists("VQLog.L00"));
  FILE* f = fopen(Host("VQLog.L01").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  fclose(f);
  EXPECT_STREQ(buf, "current");

  EXPECT_FALSE(MoveFileW(u"\\missing", u"\\x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The source exists this time, so the error can only be about the target's folder.
  EXPECT_FALSE(MoveFileW(u"\\VQLog.L01", u"\\NoFolder\\x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(MoveFileW(u"\\", u"\\elsewhere"));
  // Folders move as well.
  MakeDir("Old");
  EXPECT_TRUE(MoveFileW(u"\\old", u"\\New"));
  EXPECT_TRUE(HostExists("New"));
}

// The replacing move: one step from old file to new, never through "neither"; folders are
// never replaced nor replace.
TEST_F(FilesTest, ReplacingMoveTakesAFilesPlaceAndRefusesFolders) {
  // One call and the state expected after it; error is compared only when moved is false, so the
  // rows that succeed carry 0 there.
  struct Case {
    const char* what;
    const WCHAR* from;
    const WCHAR* to;
    DWORD flags;
    bool moved;
    DWORD error;
    const char* target;  // the bytes at "config.ini" afterwards (kMissing: none)
  };
  const Case cases[] = {
      {"replaces a file", u"\\config.ini.new", u"\\config.ini", MOVEFILE_REPLACE_EXISTING, true, 0, "new"},
      {"matches the target's case", u"\\CONFIG.INI.NEW", u"\\Config.Ini", MOVEFILE_REPLACE_EXISTING, true, 0, "new"},
      {"without the flag never replaces", u"\\config.ini.new", u"\\config.ini", 0, false, ERROR_ALREADY_EXISTS, "old"},
      {"an unknown flag", u"\\config.ini.new", u"\\config.ini", MOVEFILE_REPLACE_EXISTING | 0x2, false,
       ERROR_INVALID_PARAMETER, "old"},
      {"a missing source", u"\\nothing", u"\\config.ini", MOVEFILE_REPLACE_EXISTING, false, ERROR_FILE_NOT_FOUND,
       "old"},
      {"a missing target folder", u"\\config.ini.new", u"\\NoFolder\\config.ini", MOVEFILE_REPLACE_EXISTING, false,
       ERROR_PATH_NOT_FOUND, "old"},
      {"a folder in the target's place", u"\\config.ini.new", u"\\Folder", MOVEFILE_REPLACE_EXISTING, false,
       ERROR_ACCESS_DENIED, "old"},
      {"a folder onto a file", u"\\Folder", u"\\config.ini", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED,
       "old"},
      {"the device root", u"\\", u"\\config.ini", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from the same three entries. The results are ignored because an entry may
    // be absent, as config.ini.new is after a row that moved it.
    std::remove(Host("config.ini").c_str());
    std::remove(Host("config.ini.new").c_str());
    rmdir(Host("Folder").c_str());
    MakeFile("config.ini", "old");
    MakeFile("config.ini.new", "new");
    MakeDir("Folder");
    SetLastError(0);
    EXPECT_EQ(MoveFileExW(c.from, c.to, c.flags) != 0, c.moved);
    if (!c.moved) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Read under its old spelling even after the move to "Config.Ini", so a replaced file has to
    // keep the name it had.
    EXPECT_EQ(ReadHost("config.ini", kMissing), c.target);
    EXPECT_EQ(HostExists("config.ini.new"), !c.moved);
    EXPECT_TRUE(HostExists("Folder"));
  }

  // Without a file in its place the replacing move is a plain one.
  std::remove(Host("config.ini").c_str());
  // Relies on the last row of the table being refused: config.ini.new is still there with "new" in
  // it.
  EXPECT_TRUE(MoveFileExW(u"\\config.ini.new", u"\\config.ini", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHost("config.ini", kMissing), "new");

  // A rename the file system refuses leaves both files as they were.
  MakeFile("config.ini.new", "newer");
  // Makes the first rename from here on fail with ENOSPC, which must reach the caller as "disk
  // full".
  ASSERT_TRUE(VQFailSyscall("rename", 1, FALSE, ENOSPC));
  EXPECT_FALSE(MoveFileExW(u"\\config.ini.new", u"\\config.ini", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  VQClearSyscallFaults();
  EXPECT_EQ(ReadHost("config.ini", kMissing), "new");
  EXPECT_EQ(ReadHost("config.ini.new", kMissing), "newer");
}

TEST_F(FilesTest, FoldersAreMadeAndRemovedWithThePlatformsErrors) {
  EXPECT_TRUE(CreateDirectoryW(u"\\NDFlash", nullptr));
  EXPECT_TRUE(HostExists("NDFlash"));
  EXPECT_FALSE(CreateDirectoryW(u"\\ndflash", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Folder A does not exist, and a missing parent is not made along the way.
  EXPECT_FALSE(CreateDirectoryW(u"\\A\\B", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  MakeFile("NDFlash/file");
  EXPECT_FALSE(RemoveDirectoryW(u"\\NDFlash"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\NDFlash\\file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(DeleteFileW(u"\\NDFlash\\file"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\ndflash"));
  EXPECT_FALSE(HostExists("NDFlash"));
  EXPECT_FALSE(RemoveDirectoryW(u"\\ndflash"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // NDFlash is already removed here, so the refusal is about the root itself and not about that
  // folder being left in it.
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(HostExists(""));
}
