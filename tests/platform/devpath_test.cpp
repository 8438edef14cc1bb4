/*
 * Checks how device paths are mapped to host paths below a device root. A path with a leading
 * backslash is resolved component by component against the folders that exist, so tests create
 * those first; other paths pass through unchanged. Map returns the host path or a "<fail N>"
 * string with the last error, and expected values are built on the fixture's root_.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlatformTestSupport.h"
#include "vq/devpath.h"

namespace {

class DevicePathTest : public vqtest::DeviceRootTest {
 protected:
  std::string Map(const char* path) {
    char out[4096];
    int n = VQMapPath(path, out, sizeof out);
    // Failure is negative because 0 is a valid length: an empty path maps to an empty path. The
    // count leaves out the terminator.
    if (n < 0) return "<fail " + std::to_string(GetLastError()) + ">";
    EXPECT_EQ(static_cast<size_t>(n), strlen(out));
    return out;
  }
};

}  // namespace

TEST_F(DevicePathTest, DeviceRootComesFromTheEnvironment) {
  EXPECT_EQ(std::string(VQDeviceRoot()), root_);
  // The root is looked up again on each call: VQ_ROOT first, then vqroot under HOME, then
  // /tmp/vqroot.
  unsetenv("VQ_ROOT");
  const char* home = getenv("HOME");
  EXPECT_EQ(std::string(VQDeviceRoot()), home != nullptr ? std::string(home) + "/vqroot" : "/tmp/vqroot");
  // Copied before unsetenv, since the pointer from getenv may not stay valid after it.
  std::string oldHome = home != nullptr ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(std::string(VQDeviceRoot()), "/tmp/vqroot");
  if (home != nullptr) setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(DevicePathTest, MapsComponentsMatchingCaseOnlyWhereTheExactNameIsMissing) {
  MakeDir("NDFlash");
  MakeDir("NDFlash/VQForecourt");
  MakeFile("NDFlash/VQForecourt/VQLog.ini");
  MakeDir("Hard Disk");
  MakeDir("windows");
  MakeDir("Windows");  // both spellings exist: the exact one wins
  // WINDOWS matches neither spelling exactly, so "Windows" is taken, as 'W' (0x57) sorts before
  // 'w' (0x77). Doubled separators, "." and a trailing separator vanish.
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"\\NDFlash\\VQForecourt\\VQLog.ini", "/NDFlash/VQForecourt/VQLog.ini"},
      {"\\ndflash\\vqforecourt\\vqlog.INI", "/NDFlash/VQForecourt/VQLog.ini"},
      {"\\HARD DISK\\VQSetup.scp", "/Hard Disk/VQSetup.scp"},           // new file keeps its case
      {"\\hard disk\\New\\Sub\\x.txt", "/Hard Disk/New/Sub/x.txt"},      // below a missing folder
      {"\\Windows\\a", "/Windows/a"},
      {"\\windows\\a", "/windows/a"},
      {"\\WINDOWS\\a", "/Windows/a"},                                   // first in byte order
      {"\\config.ini", "/config.ini"},
      {"\\", ""},
      {"\\\\NDFlash\\\\.\\VQForecourt\\", "/NDFlash/VQForecourt"},
      {"\\NDFlash/VQForecourt", "/NDFlash/VQForecourt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Map(c.path), root_ + c.expected) << c.path;
}

TEST_F(DevicePathTest, DotDotNeverLeavesTheDeviceRoot) {
  MakeDir("NDFlash");
  // A ".." at the root is dropped, so both climbs here have no effect.
  EXPECT_EQ(Map("\\..\\..\\etc\\passwd"), root_ + "/etc/passwd");
  EXPECT_EQ(Map("\\NDFlash\\..\\config.ini"), root_ + "/config.ini");
  // ".." cancels a folder that does not exist, and case matching then resumes from the root.
  EXPECT_EQ(Map("\\Missing\\..\\ndflash\\x"), root_ + "/NDFlash/x");
}

TEST_F(DevicePathTest, NativePathsAreUsedAsTheyStand) {
  const char* cases[] = {"/tmp/Some\\Name", "relative\\file.txt", "config.ini", "", "LED1:"};
  for (const char* path : cases) EXPECT_EQ(Map(path), path);
}

TEST_F(DevicePathTest, OverlongAndNullPathsAreRefused) {
  // The backslash makes this 261 characters, one more than MAX_PATH, so the path itself is refused
  // although Map's buffer has room.
  std::string longDevice = "\\" + std::string(MAX_PATH, 'a');
  EXPECT_EQ(Map(longDevice.c_str()), "<fail 206>");
  char small[8];
  EXPECT_EQ(VQMapPath("\\x", small, sizeof small), -1);  // the root alone does not fit
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(VQMapPath("native-too-long", small, sizeof small), -1);
  EXPECT_EQ(VQMapPath("1234567", small, sizeof small), 7);  // exactly fits with the terminator
  EXPECT_EQ(VQMapPath(nullptr, small, sizeof small), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DevicePathTest, WidePathsNarrowLikeTheSystemAndRefuseWideOnlyCharacters) {
  MakeDir("Hard Disk");
  char out[4096];
  ASSERT_GT(VQMapPathW(u"\\hard disk\\VQSetup.scp", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/Hard Disk/VQSetup.scp");
  // 0xE9 must become that single byte, not its two-byte UTF-8 form.
  const WCHAR latin1[] = {u'\\', 0xE9, u'.', u't', 0};
  ASSERT_GT(VQMapPathW(latin1, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/\xE9.t");
  // Latin-1 letters match without regard to case as well.
  MakeFile("\xC9TAT");
  const WCHAR lower[] = {u'\\', 0xE9, u't', u'a', u't', 0};
  ASSERT_GT(VQMapPathW(lower, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/\xC9TAT");
  // 0x141 has no Latin-1 byte, and a substitute character could name a different file.
  const WCHAR wide[] = {u'\\', 0x141, 0};
  EXPECT_EQ(VQMapPathW(wide, out, sizeof out), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(VQMapPathW(nullptr, out, sizeof out), -1);
}
