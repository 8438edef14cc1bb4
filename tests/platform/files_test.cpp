#include <gtest/gtest.h>

#include <sys/stat.h>

#include "PlatformTestSupport.h"

using vqtest::W;

namespace {
class FilesTest : public vqtest::DeviceRootTest {};
}  // namespace

TEST_F(FilesTest, AttributesOfFilesFoldersAndMissingPaths) {
  MakeDir("NDFlash");
  MakeFile("NDFlash/VQLog.ini");
  MakeFile("ro.txt");
  chmod(Host("ro.txt").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(u"\\ndflash"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"\\NDFLASH\\vqlog.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  SetLastError(0);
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
  EXPECT_FALSE(MoveFileW(u"\\VQLog.L00", u"\\vqlog.l01"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(HostExists("VQLog.L00"));

  ASSERT_TRUE(DeleteFileW(u"\\VQLog.L01"));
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
  EXPECT_FALSE(MoveFileW(u"\\VQLog.L01", u"\\NoFolder\\x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(MoveFileW(u"\\", u"\\elsewhere"));
  // Folders move as well.
  MakeDir("Old");
  EXPECT_TRUE(MoveFileW(u"\\old", u"\\New"));
  EXPECT_TRUE(HostExists("New"));
}

TEST_F(FilesTest, FoldersAreMadeAndRemovedWithThePlatformsErrors) {
  EXPECT_TRUE(CreateDirectoryW(u"\\NDFlash", nullptr));
  EXPECT_TRUE(HostExists("NDFlash"));
  EXPECT_FALSE(CreateDirectoryW(u"\\ndflash", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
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
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(HostExists(""));
}
