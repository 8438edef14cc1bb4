// The compression tool stand-in on its own: its command line, exit codes and archives.
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "LogZipSupport.h"

namespace {

class VQZipTool : public logtest::LogTest {
 protected:
  // The tool runs in real time: a wait for it on a driven tick count would pass at once.
  VQZipTool() { drive_ = false; }
  // Runs the built tool with the arguments; its exit code, or -1 when it did not start.
  int Run(const std::string& arguments) {
    std::u16string application = logtest::Wide(std::string(VQ_BIN_DIR) + "/VQZip");
    std::u16string command = logtest::Wide(arguments);
    STARTUPINFOW startup = {sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      return -1;
    }
    WaitForSingleObject(process.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    return static_cast<int>(code);
  }
  std::vector<logtest::ZipEntry> Entries(const std::string& relative) {
    bool ok = false;
    std::vector<logtest::ZipEntry> entries = logtest::ReadZip(Host(relative), &ok);
    EXPECT_TRUE(ok) << relative;
    return entries;
  }
};

TEST_F(VQZipTool, ExitCodes) {
  MakeFile("Log.L01", "line\n");
  MakeDir("Sub");
  struct Case {
    const char* arguments;
    int code;
  } cases[] = {
      {"-Q -C \"\\Sub\\A.zip\" \"\\log.l01\"", 0},  // device paths, letter case as on the board
      {"-Q -C \"\\Sub\\B.zip\" \"\\Missing.L01\"", 2},
      {"-Q -C \"\\NoFolder\\C.zip\" \"\\Log.L01\"", 3},
      {"-Q -X \"\\Sub\\D.zip\" \"\\Log.L01\"", 1},
      {"-Q -C \"\\Sub\\E.zip\"", 1},
      {"-Q -C \"\\Sub\\F.zip\" \"\\Log.L01\" extra", 1},
      {"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.code) << c.arguments;
  EXPECT_EQ(Files("Sub"), std::vector<std::string>{"A.zip"});
  std::vector<logtest::ZipEntry> entries = Entries("Sub/A.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Log.L01");  // named as the file is on disk
  EXPECT_EQ(entries[0].content, "line\n");
}

// -C makes the archive anew; without it the file is added, replacing an entry of its name.
TEST_F(VQZipTool, CreateReplacesAddKeeps) {
  MakeFile("One.L01", "first\n");
  MakeFile("Two.L01", "second\n");
  std::string native = Host("Arch.zip");
  ASSERT_EQ(Run("-Q -C \"" + native + "\" \"" + Host("One.L01") + "\""), 0);
  ASSERT_EQ(Run("-Q \"\\Arch.zip\" \"\\Two.L01\""), 0);
  MakeFile("Two.L01", "second, again\n");
  ASSERT_EQ(Run("-Q \"\\Arch.zip\" \"\\Two.L01\""), 0);
  std::vector<logtest::ZipEntry> entries = Entries("Arch.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].content, "first\n");
  EXPECT_EQ(entries[1].content, "second, again\n");
  ASSERT_EQ(Run("-Q -C \"\\Arch.zip\" \"\\Two.L01\""), 0);
  entries = Entries("Arch.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Two.L01");
}

}  // namespace
