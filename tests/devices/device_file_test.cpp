// CreateFileW with names that are not device names: files by device or native path.
#include "DeviceTestSupport.h"

namespace {

class DeviceFileTest : public vqtest::DeviceRootTest {
 protected:
  HANDLE Open(const char16_t* name, DWORD access, DWORD disposition) {
    return CreateFileW(name, access, 0, nullptr, disposition, 0, nullptr);
  }
  std::string ReadAll(const char16_t* name) {
    HANDLE file = Open(name, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return "<none>";
    std::string text;
    // Deliberately tiny, so a text takes several reads: the 12 bytes of "hello, board" need four,
    // and a fifth returning 0 ends the loop.
    char buffer[3];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
  }
};

TEST_F(DeviceFileTest, CreateWriteAndReadBackByDevicePath) {
  MakeDir("NDFlash");
  // The folder is NDFlash on disk, so this spelling tests that device paths ignore letter case.
  // Reading back by native path at the end shows that the file landed in that very folder.
  HANDLE file = Open(u"\\ndflash\\notes.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  // CREATE_ALWAYS sets the last error on success too: ERROR_SUCCESS for a new file,
  // ERROR_ALREADY_EXISTS when it replaced one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(file, "hello, board", 12, &count, nullptr));
  EXPECT_EQ(count, 12u);
  char buffer[4];
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Control codes belong to devices, so a file handle counts as the wrong kind of handle here.
  EXPECT_FALSE(DeviceIoControl(file, 0x220000, nullptr, 0, nullptr, 0, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(file);
  EXPECT_EQ(ReadAll(u"\\NDFlash\\notes.txt"), "hello, board");
  EXPECT_EQ(ReadAll(vqtest::W(Host("NDFlash/notes.txt")).c_str()), "hello, board");  // native path
}

TEST_F(DeviceFileTest, DispositionsAsThePlatformHasThem) {
  MakeFile("old.txt", "old text");
  // The rows run in order on the same files, so moving one changes the results of others. old.txt
  // keeps its text until CREATE_ALWAYS empties it, which is why the last row expects "".
  struct Case {
    const char16_t* name;
    DWORD disposition;
    bool opens;
    DWORD error;  // last error after the call
    const char* afterwards;
  } cases[] = {
      {u"\\missing.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "<none>"},
      {u"\\nofolder\\x.txt", OPEN_ALWAYS, false, ERROR_PATH_NOT_FOUND, "<none>"},
      {u"\\old.txt", OPEN_EXISTING, true, ERROR_SUCCESS, "old text"},
      {u"\\old.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old text"},
      {u"\\new.txt", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {u"\\old.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "old text"},
      {u"\\old.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {u"\\", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, "<none>"},
      {u"\\old.txt", 99, false, ERROR_INVALID_PARAMETER, ""},
  };
  for (const Case& c : cases) {
    HANDLE file = Open(c.name, GENERIC_READ | GENERIC_WRITE, c.disposition);
    // Taken at once, before the checks and CloseHandle can change it.
    DWORD error = GetLastError();
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << vqtest::N(c.name) << " " << c.disposition;
    EXPECT_EQ(error, c.error) << vqtest::N(c.name) << " " << c.disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // The root folder, a lone backslash, has no text to read back.
    if (c.name[1] != 0) {
      EXPECT_EQ(ReadAll(c.name), c.afterwards) << vqtest::N(c.name) << " " << c.disposition;
    }
  }
}

TEST_F(DeviceFileTest, WriteFailureIsReported) {
  HANDLE file = Open(u"\\full.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Planned after the open, so that the first write to fail is the one WriteFile makes.
  ASSERT_TRUE(VQFailSyscall("write", 1, FALSE, 28));  // ENOSPC
  // Starts at 7 so that the 0 below shows the failed write resets the count.
  DWORD count = 7;
  EXPECT_FALSE(WriteFile(file, "abc", 3, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(count, 0u);
  VQClearSyscallFaults();
  // The same handle works again once the fault is lifted, so one failed write does not spoil it.
  EXPECT_TRUE(WriteFile(file, "abc", 3, &count, nullptr));
  CloseHandle(file);
}

}  // namespace
