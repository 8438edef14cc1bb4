/*
 * Checks VQOpenStream, which turns a device path or a native path and a C-style mode into a FILE*.
 * One table of modes drives open, write, read back and close, then compares the file on the host.
 * The other tests cover refused modes, the last error for paths that can't be opened, and native
 * paths.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

#include "PlatformTestSupport.h"
#include "vq/devpath.h"

namespace {

class StreamTest : public vqtest::DeviceRootTest {};

}  // namespace

TEST_F(StreamTest, ModesReadWriteAppendAndCreateAsTheCLibraryDoes) {
  struct Case {
    const char* mode;
    bool existedBefore;
    const char* write;      // written after opening, null for none
    const char* readBack;   // read from the start after writing, null when not readable
    const char* fileAfter;
  } cases[] = {
      {"r", true, nullptr, "old", "old"},
      {"rb", true, nullptr, "old", "old"},
      {"rbN", true, nullptr, "old", "old"},
      {"r+", true, "N", "Nld", "Nld"},
      {"r+b", true, "N", "Nld", "Nld"},
      {"r+bN", true, "N", "Nld", "Nld"},
      {"rb+", true, "N", "Nld", "Nld"},
      {"w", true, "new", nullptr, "new"},
      {"wb", false, "new", nullptr, "new"},
      {"w+", true, "new", "new", "new"},
      {"wN", false, "x", nullptr, "x"},
      {"a", true, "+1", nullptr, "old+1"},
      {"a", false, "+1", nullptr, "+1"},
      {"a+", true, "+1", "old+1", "old+1"},
      {"aN+", true, "+1", "old+1", "old+1"},
  };
  for (const Case& c : cases) {
    // Rows share one file name in two spellings; clearing both keeps a row from finding the last
    // one's file.
    unlink(Host("f.txt").c_str());
    if (c.existedBefore) {
      MakeFile("f.txt", "old");
    }
    FILE* f = VQOpenStream("\\F.TXT", c.mode);  // found again whatever the case
    ASSERT_NE(f, nullptr) << c.mode;
    if (c.write != nullptr) {
      ASSERT_GE(fputs(c.write, f), 0) << c.mode;
    }
    if (c.readBack != nullptr) {
      // C requires a flush or a reposition between writing and reading on an update stream. The
      // rewind also makes "a+" read "old+1" from the start, not from its end.
      fflush(f);
      rewind(f);
      char buf[16] = {};
      size_t n = fread(buf, 1, sizeof buf - 1, f);
      EXPECT_EQ(std::string(buf, n), c.readBack) << c.mode;
    }
    EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) << c.mode << ": inheritable descriptor";
    fclose(f);
    // An existing file keeps its name f.txt, while a created one takes the spelling passed to the
    // open, F.TXT.
    EXPECT_EQ(ReadHost(c.existedBefore ? "f.txt" : "F.TXT", kMissing), c.fileAfter) << c.mode;
    unlink(Host("F.TXT").c_str());
  }
}

TEST_F(StreamTest, BadModesMissingFilesAndFoldersFail) {
  // Repeated flags, unknown letters and a leading '+' are refused although the file exists, so the
  // error comes from the mode alone.
  const char* badModes[] = {"", "x", "rr", "r++", "rbb", "rNN", "rt", "+r", "wx"};
  MakeFile("f.txt");
  for (const char* mode : badModes) {
    SetLastError(0);
    EXPECT_EQ(VQOpenStream("\\f.txt", mode), nullptr) << mode;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << mode;
  }
  EXPECT_EQ(VQOpenStream("\\f.txt", nullptr), nullptr);
  EXPECT_EQ(VQOpenStream(nullptr, "r"), nullptr);

  EXPECT_EQ(VQOpenStream("\\missing.txt", "r"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing parent folder gives a different error from a missing file, even when the mode could
  // create the file.
  EXPECT_EQ(VQOpenStream("\\NoFolder\\new.txt", "w"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  MakeDir("Folder");
  EXPECT_EQ(VQOpenStream("\\Folder", "r"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(StreamTest, NativePathsOpenOutsideTheRoot) {
  std::string native = Host("native.txt");
  FILE* f = VQOpenStream(native.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("n", f);
  fclose(f);
  EXPECT_EQ(ReadHost("native.txt", kMissing), "n");
}
