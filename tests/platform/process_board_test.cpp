// Starting programs inside the board (VQ_BOARD=1): only a program of the board's table
// (VQ_PROGRAMS) or a regular file under the device root starts; a host path, a name found
// only on the host (PATH, VQ_BIN) and a link that leads out of the root are not found.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "TestChild.h"
#include "vq/devpath.h"

using vqtest::kChild;
using vqtest::W;

namespace {

// The descriptors of this process that a child inherits: whatever the test runner handed down.
std::string InheritableFds() {
  std::string list = "fds=";
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) list += std::to_string(fd) + ",";
  }
  return list;
}

class BoardProcessTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    outsideDir_ = std::make_unique<vqkit::CTempDir>("vqplatform-outside");
    outside_ = outsideDir_->Path();
    ASSERT_FALSE(outside_.empty());
    ASSERT_NO_FATAL_FAILURE(CopyChild(outside_ + "/child"));
    MakeDir("Windows");
    MakeDir("NDFlash");
    ASSERT_NO_FATAL_FAILURE(CopyChild(Host("NDFlash/Copied.exe")));
    ASSERT_NO_FATAL_FAILURE(CopyChild(Host("Windows/Shadow.exe")));
    MakeFile("NDFlash/Text.exe", "text");
    // Runnable files that are no programs: a script for an interpreter of the host, and one
    // that a shell would run.
    MakeFile("NDFlash/Script.exe", "#!/bin/sh\ntouch \"" + outside_ + "/shellran\"\n");
    MakeFile("NDFlash/Plain.exe", "touch \"" + outside_ + "/shellran\"\n");
    chmod(Host("NDFlash/Script.exe").c_str(), 0755);
    chmod(Host("NDFlash/Plain.exe").c_str(), 0755);
    chmod(Host("NDFlash/Text.exe").c_str(), 0644);
    // Links that lead out of the root: to a host program by its host path, and up past the
    // root to a program beside it.
    ASSERT_EQ(symlink(kChild.c_str(), Host("Windows/Linked").c_str()), 0);
    std::string up = "../../" + std::filesystem::path(outside_).filename().string() + "/child";
    ASSERT_EQ(symlink(up.c_str(), Host("Windows/Up").c_str()), 0);
    ASSERT_EQ(access((Host("Windows") + "/" + up).c_str(), X_OK), 0) << "the link must reach the program";
    ASSERT_EQ(symlink(VQ_TEST_BIN_DIR, Host("bin").c_str()), 0);  // a folder of the host

    setenv("VQ_PROGRAMS",
           ("\\Windows\\Carried.exe=" + kChild + "\n\\Tools\\child=" + kChild +
            "\n\\Windows\\Relative=tests/VQTestChild\n\\Windows\\Shadow.exe=/nonexistent/program\n")
               .c_str(),
           1);
    setenv("VQ_BIN", VQ_TEST_BIN_DIR, 1);  // holds VQTestChild: must not count inside the board
    setenv("VQ_BOARD", "1", 1);
    report_ = Host("report.txt");
    setenv("VQ_CHILD_REPORT", report_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_BOARD");
    unsetenv("VQ_PROGRAMS");
    unsetenv("VQ_BIN");
    unsetenv("VQ_CHILD_REPORT");
    outsideDir_.reset();
    DeviceRootTest::TearDown();
  }

  static void CopyChild(const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(kChild, to, error);
    ASSERT_FALSE(error) << to << ": " << error.message();
    ASSERT_EQ(chmod(to.c_str(), 0755), 0);
  }

  // Runs the program to its end: its exit code, or 0xDEAD with error set when it did not start.
  DWORD Run(const char16_t* application, const std::string& commandLine, DWORD& error) {
    std::u16string line = W(commandLine);
    STARTUPINFOW si{68};
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      error = GetLastError();
      EXPECT_EQ(pi.hProcess, nullptr);
      return 0xDEADu;
    }
    error = 0;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0xBADu;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  std::unique_ptr<vqkit::CTempDir> outsideDir_;
  std::string outside_;
  std::string report_;
};

TEST_F(BoardProcessTest, StartsOnlyProgramsOfTheTableAndFilesUnderTheRoot) {
  const std::string hostChild = kChild;
  const std::u16string hostChildWide = W(hostChild);
  const std::u16string outsideWide = W(outside_ + "/child");
  const std::string touched = outside_ + "/touched";
  struct Case {
    std::u16string application;  // empty: none, the command line names the program
    std::string commandLine;
    DWORD code;   // exit code when it starts
    DWORD error;  // last error when it must not
  } cases[] = {
      // The board's table, by device path (any letter case, with or without ".exe" on the
      // host), by bare name in \Windows, and by a path in either separator.
      {u"\\Windows\\Carried.exe", "3", 3, 0},
      {u"\\WINDOWS\\carried.EXE", "3", 3, 0},
      {u"Carried.exe", "3", 3, 0},
      {u"/Tools//child", "5", 5, 0},
      {u"\\Tools\\child.exe", "5", 5, 0},
      {u"", "Carried.exe 6", 6, 0},
      // A regular file under the root; it comes before the table's entry of the same name.
      {u"\\NDFlash\\Copied.exe", "4", 4, 0},
      {u"NDFlash/Copied.exe", "4", 4, 0},
      {u"", "\"\\ndflash\\copied.exe\" 7", 7, 0},
      {u"Shadow.exe", "8", 8, 0},
      // Nothing of the host.
      {hostChildWide, "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {outsideWide, "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"VQTestChild", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},  // only in VQ_BIN
      {u"touch", touched, 0xDEADu, ERROR_FILE_NOT_FOUND},     // only on PATH
      {u"/usr/bin/touch", touched, 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"", "/usr/bin/touch " + touched, 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Linked", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Up", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"\\bin\\VQTestChild", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"/bin/VQTestChild", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Relative", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},  // a table entry must be absolute
      {u"\\Windows\\Carried", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},   // ".exe" is dropped, never added
      // There, but no program the host's kernel runs by itself; never through a shell.
      {u"\\NDFlash\\Script.exe", "1", 0xDEADu, ERROR_FILE_NOT_FOUND},
      {u"\\NDFlash\\Plain.exe", "1", 0xDEADu, ERROR_BAD_EXE_FORMAT},
      // There, but no program.
      {u"\\NDFlash\\Text.exe", "1", 0xDEADu, ERROR_ACCESS_DENIED},
      {u"\\NDFlash", "1", 0xDEADu, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    std::string shown(c.application.begin(), c.application.end());
    DWORD error = 0;
    EXPECT_EQ(Run(c.application.empty() ? nullptr : c.application.c_str(), c.commandLine, error), c.code)
        << shown << " | " << c.commandLine;
    EXPECT_EQ(error, c.error) << shown << " | " << c.commandLine;
  }
  EXPECT_EQ(access(touched.c_str(), F_OK), -1) << "a host program ran";
  EXPECT_EQ(access((outside_ + "/shellran").c_str(), F_OK), -1) << "a script ran";
}

TEST_F(BoardProcessTest, TheTableCountsOnlyInsideTheBoard) {
  unsetenv("VQ_BOARD");
  DWORD error = 0;
  EXPECT_EQ(Run(u"\\Windows\\Carried.exe", "3", error), 0xDEADu);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Run(u"VQTestChild", "2", error), 2u) << "outside the board VQ_BIN counts";
}

// The child runs with default signal handling, nothing blocked, and no descriptor of this
// process (the program's own descriptor included), whatever the caller set up.
TEST_F(BoardProcessTest, TheChildStartsCleanWhateverTheCallerSetUp) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  DWORD error = 0;
  DWORD code = Run(u"\\NDFlash\\Copied.exe", "signal", error);
  sigaction(SIGTERM, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(code, 0xC0000000u + SIGTERM) << "error " << error;

  FILE* stream = VQOpenStream("\\open.txt", "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(Run(u"Carried.exe", "0 0 two", error), 0u);
  const std::string inherited = InheritableFds();
  fclose(stream);
  std::ifstream in(report_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "two");
  EXPECT_EQ(lines[3], inherited) << "inherited descriptors";
}

}  // namespace
