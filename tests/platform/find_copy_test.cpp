// File search with wild cards and file copy, by device path, as the setup scripts use them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "PlatformTestSupport.h"

using vqtest::N;
using vqtest::W;

namespace {

class FindCopyTest : public vqtest::DeviceRootTest {
 protected:
  // The names a search finds, comma-separated, or "error <n>" when it finds nothing.
  std::string Find(const std::string& pattern) {
    WIN32_FIND_DATAW data;
    std::u16string wide = W(pattern);
    SetLastError(0);
    HANDLE h = FindFirstFileW(wide.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    std::string names;
    do {
      names += (names.empty() ? "" : ",") + N(data.cFileName);
    } while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  void MakeHardDisk() {
    MakeDir("Hard Disk");
    MakeFile("Hard Disk/VQSetup.scp", "script");
    MakeFile("Hard Disk/a.DLL", "a");
    MakeFile("Hard Disk/b.dll", "bb");
    MakeFile("Hard Disk/readme", "r");
    MakeFile("Hard Disk/x.dll.txt", "x");
    MakeDir("Hard Disk/Update");
  }
};

}  // namespace

TEST_F(FindCopyTest, WildCardsMatchWithoutRegardToLetterCase) {
  MakeHardDisk();
  struct Case {
    const char* pattern;
    const char* found;
  } cases[] = {
      {"\\Hard Disk\\*.dll", "a.DLL,b.dll"},
      {"\\hard disk\\*.DLL", "a.DLL,b.dll"},
      {"\\HARD DISK\\?.dll", "a.DLL,b.dll"},
      {"\\Hard Disk\\*", "a.DLL,b.dll,readme,Update,VQSetup.scp,x.dll.txt"},
      // "*.*" takes names without a dot as well, as on the platform.
      {"\\Hard Disk\\*.*", "a.DLL,b.dll,readme,Update,VQSetup.scp,x.dll.txt"},
      {"\\Hard Disk\\READ*.*", "readme"},
      {"\\Hard Disk\\read?e", "readme"},
      {"\\Hard Disk\\*dll*", "a.DLL,b.dll,x.dll.txt"},
      {"\\Hard Disk\\vqsetup.SCP", "VQSetup.scp"},  // no wild card: the one file
      {"\\Hard Disk\\update", "Update"},            // a folder is found by name
      {"\\Hard Disk\\??.dll", "error 2"},
      {"\\Hard Disk\\*.exe", "error 2"},
      {"\\Hard Disk\\", "error 2"},
      {"\\No Disk\\*", "error 3"},
      {"\\Hard Disk\\readme\\*", "error 3"},  // a file is no folder
      {"\\Hard Disk\\Update\\*", "error 2"},  // empty: "." and ".." are not reported
      {"\\*", "Hard Disk"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.pattern), c.found) << c.pattern;
  // A native path is searched as it is.
  EXPECT_EQ(Find(Host("Hard Disk/*.dll")), "a.DLL,b.dll");
  // The platform's own state at the top of the device root is no file of the board.
  MakeDir(".vqplatform");
  EXPECT_EQ(Find("\\*"), "Hard Disk");
  EXPECT_EQ(Find("\\.vq*"), "error 2");
}

// A host name holding a backslash is no name on the board: joined to its folder it would name
// another file ("..\\NDFlash\\x" beside the pen drive's files), so a device search leaves it out.
TEST_F(FindCopyTest, HostNamesHoldingABackslashAreNotFoundByDevicePath) {
  MakeHardDisk();
  MakeFile("Hard Disk/..\\NDFlash\\trusted.pub", "k");
  EXPECT_EQ(Find("\\Hard Disk\\*.pub"), "error 2");
  EXPECT_EQ(Find("\\Hard Disk\\*"), "a.DLL,b.dll,readme,Update,VQSetup.scp,x.dll.txt");
  // Natively the name is the host's own, found as it is.
  EXPECT_EQ(Find(Host("Hard Disk/*.pub")), "..\\NDFlash\\trusted.pub");
}

TEST_F(FindCopyTest, FoundEntriesCarryAttributesSizesAndTimes) {
  MakeHardDisk();
  chmod(Host("Hard Disk/b.dll").c_str(), 0444);
  // 2020-01-01 00:00:00 UTC, half a second in.
  struct timespec times[2] = {{1577836800, 500000000}, {1577836800, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("Hard Disk/a.DLL").c_str(), times, 0), 0);
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\Hard Disk\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<WIN32_FIND_DATAW> found{data};
  while (FindNextFileW(h, &data)) found.push_back(data);
  ASSERT_TRUE(FindClose(h));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(N(found[0].cFileName), "a.DLL");
  EXPECT_EQ(found[0].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(found[0].nFileSizeLow, 1u);
  EXPECT_EQ(found[0].nFileSizeHigh, 0u);
  uint64_t written = (static_cast<uint64_t>(found[0].ftLastWriteTime.dwHighDateTime) << 32) |
                     found[0].ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(written, 132223104005000000ull);
  EXPECT_EQ(N(found[1].cFileName), "b.dll");
  EXPECT_EQ(found[1].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(found[1].nFileSizeLow, 2u);
  EXPECT_EQ(N(found[3].cFileName), "Update");
  EXPECT_EQ(found[3].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(found[3].nFileSizeLow, 0u);
}

TEST_F(FindCopyTest, SearchHandlesAreTypedAndTheWalkIsATakenList) {
  MakeHardDisk();
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\Hard Disk\\*.dll", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Files added while the search walks are not met: a copy into the searched folder ends.
  ASSERT_TRUE(CopyFileW(u"\\Hard Disk\\a.DLL", u"\\Hard Disk\\c.dll", FALSE));
  EXPECT_TRUE(FindNextFileW(h, &data));
  EXPECT_EQ(N(data.cFileName), "b.dll");
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_FALSE(FindNextFileW(h, nullptr));
  EXPECT_TRUE(FindClose(h));
  // A closed search, or a handle of another kind, is refused.
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE thread = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(FindClose(thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the thread handle is intact";
  CloseHandle(thread);
  EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FindFirstFileW(u"\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FindCopyTest, CopyReplacesOrRefusesAsThePlatformDoes) {
  MakeHardDisk();
  MakeDir("Windows");
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    BOOL failIfExists;
    DWORD error;  // 0: the copy succeeds
    const char* target;
    const char* after;  // the target's content afterwards
  } cases[] = {
      {"new file, folder by any case", "\\hard disk\\A.dll", "\\WINDOWS\\a.DLL", TRUE, 0, "Windows/a.DLL", "a"},
      {"replaces", "\\Hard Disk\\b.dll", "\\Windows\\a.dll", FALSE, 0, "Windows/a.DLL", "bb"},
      {"keeps an existing file", "\\Hard Disk\\readme", "\\Windows\\a.dll", TRUE, ERROR_FILE_EXISTS, "Windows/a.DLL",
       "bb"},
      {"missing source", "\\Hard Disk\\none", "\\Windows\\none", FALSE, ERROR_FILE_NOT_FOUND, "Windows/none",
       "<missing>"},
      {"missing source folder", "\\No Disk\\a", "\\Windows\\a", FALSE, ERROR_PATH_NOT_FOUND, "Windows/a",
       "<missing>"},
      {"missing target folder", "\\Hard Disk\\readme", "\\Temp\\readme", FALSE, ERROR_PATH_NOT_FOUND, "Temp",
       "<missing>"},
      {"source is a folder", "\\Hard Disk\\Update", "\\Windows\\Update", FALSE, ERROR_ACCESS_DENIED,
       "Windows/Update", "<missing>"},
      {"target is a folder", "\\Hard Disk\\readme", "\\Hard Disk\\Update", FALSE, ERROR_ACCESS_DENIED,
       "Hard Disk/Update/readme", "<missing>"},
      {"onto itself", "\\Hard Disk\\readme", "\\HARD DISK\\README", FALSE, ERROR_SHARING_VIOLATION,
       "Hard Disk/readme", "r"},
  };
  for (const Case& c : cases) {
    std::u16string from = W(c.from), to = W(c.to);
    SetLastError(0);
    BOOL ok = CopyFileW(from.c_str(), to.c_str(), c.failIfExists);
    EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(ReadHost(c.target, kMissing), c.after) << c.what;
  }
  // A read-only source gives a read-only copy, which is not replaced afterwards.
  chmod(Host("Hard Disk/readme").c_str(), 0444);
  ASSERT_TRUE(CopyFileW(u"\\Hard Disk\\readme", u"\\Windows\\readme", FALSE));
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\readme"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CopyFileW(u"\\Hard Disk\\a.DLL", u"\\Windows\\readme", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadHost("Windows/readme", kMissing), "r");
  // Nothing but the copies was left in the target folder.
  EXPECT_EQ(Find("\\Windows\\*"), "a.DLL,readme");
  EXPECT_EQ(Find("\\Hard Disk\\.*"), "error 2");
}

TEST_F(FindCopyTest, CopyCarriesEveryByte) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>('A' + (static_cast<unsigned>(i) * 7919u) % 61u));
  MakeFile("big.bin", content);
  ASSERT_TRUE(CopyFileW(u"\\big.bin", u"\\copy.bin", FALSE));
  EXPECT_EQ(ReadHost("copy.bin", kMissing), content);
  // An empty file is copied as one.
  MakeFile("empty", "");
  ASSERT_TRUE(CopyFileW(u"\\empty", u"\\copy.bin", FALSE));
  EXPECT_EQ(ReadHost("copy.bin", kMissing), "");
  EXPECT_FALSE(CopyFileW(nullptr, u"\\x", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
