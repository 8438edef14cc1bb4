/*
 * Starts a small child program through CreateProcessW and checks its whole life: lookup,
 * arguments, exit code, termination, reaping and inherited descriptors. Each test gets a device
 * root with the child installed. Start only creates the process, while RunToEnd also waits, reads
 * the code and closes both handles. The child writes its arguments and descriptors to the file
 * named by VQ_CHILD_REPORT, so Reported is meaningful only after the child has ended.
 * InheritableFds supplies the descriptor line to compare with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <vector>

#include "TestChild.h"
#include "vq/devpath.h"
#include "vq/testing.h"

using vqtest::kChild;
using vqtest::W;

namespace {

// The descriptors of this process that a child inherits, as the child reports them: whatever
// the test runner handed down. The platform's own descriptors must never be among them.
std::string InheritableFds() {
  std::string list = "fds=";
  if (DIR* dir = opendir("/proc/self/fd")) {
    // Listing the directory opens a descriptor of its own, which shows up in the list but is
    // closed again before this function returns.
    int own = dirfd(dir);
    std::vector<int> fds;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = atoi(entry->d_name);
      // Only descriptors without FD_CLOEXEC survive an exec. The standard streams 0 to 2 are left
      // out.
      if (fd > 2 && fd != own && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) fds.push_back(fd);
    }
    closedir(dir);
    // Directory order is not defined, so both sides sort by number: 3 and 10 give "fds=3,10,", and
    // no descriptor gives "fds=".
    std::sort(fds.begin(), fds.end());
    for (int fd : fds) list += std::to_string(fd) + ",";
  }
  return list;
}

// A device with the test child installed as "\Windows\VQTestChild" (no ".exe" on disk) and a
// report file the child writes its arguments into.
class ProcessTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    MakeDir("Windows");
    ASSERT_TRUE(vqtest::InstallProgramFile(kChild, Host("Windows/VQTestChild")));
    report_ = Host("report.txt");
    // Must be set before a child starts, since the child gets its environment at that moment.
    setenv("VQ_CHILD_REPORT", report_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VQ_CHILD_REPORT");
    // Only one test sets VQ_BIN, but clearing it here keeps it from leaking into later tests when
    // that one stops early.
    unsetenv("VQ_BIN");
    DeviceRootTest::TearDown();
  }

  // Starts the program; returns the process information or fails the test.
  bool Start(const char16_t* application, const std::string& commandLine, PROCESS_INFORMATION& pi) {
    std::u16string line = W(commandLine);
    STARTUPINFOW si{68};
    pi = PROCESS_INFORMATION{};
    // An empty command line is passed as null when an application is named. Without an application
    // the empty buffer itself goes in. The data comes from a local string because CreateProcessW
    // takes a writable buffer.
    return CreateProcessW(application, line.empty() && application != nullptr ? nullptr : line.data(), nullptr,
                          nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
  }

  // Returns 0xDEAD when the start fails, and 0xBAD remains if the exit code cannot be read. Both
  // lie above 255, so neither can pass for an ordinary exit code.
  DWORD RunToEnd(const char16_t* application, const std::string& commandLine) {
    PROCESS_INFORMATION pi{};
    if (!Start(application, commandLine, pi)) return 0xDEADu;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0xBADu;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // The child's report, its descriptor list sorted.
  std::vector<std::string> Reported() {
    std::vector<std::string> lines;
    std::ifstream in(report_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Rebuilds the descriptor line in the form InheritableFds uses, so whole reports can be
    // compared. The trailing comma yields no empty item, so "3,10," gives just 3 and 10 and stoi
    // gets no empty text from it.
    if (!lines.empty() && lines.back().rfind("fds=", 0) == 0) {
      std::vector<int> fds;
      std::stringstream list(lines.back().substr(4));
      for (std::string item; std::getline(list, item, ',');) fds.push_back(std::stoi(item));
      std::sort(fds.begin(), fds.end());
      lines.back() = "fds=";
      for (int fd : fds) lines.back() += std::to_string(fd) + ",";
    }
    return lines;
  }

  std::string report_;
};

}  // namespace

TEST_F(ProcessTest, ExitCodeIsStillActiveWhileRunningThenTheChildsCode) {
  PROCESS_INFORMATION pi{};
  // The first argument is the exit code, and the second keeps the child running long enough for
  // the checks below.
  ASSERT_TRUE(Start(u"VQTestChild.exe", "7 400", pi));
  EXPECT_GT(pi.dwProcessId, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  ASSERT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));

  // Poll as the service does, until the code is no longer 259.
  int polls = 0;
  // The poll limit ends the loop after about four seconds, so a child that hangs fails the test
  // instead of blocking it.
  while (GetExitCodeProcess(pi.hProcess, &code) && code == STILL_ACTIVE && polls < 200) {
    Sleep(20);
    ++polls;
  }
  EXPECT_EQ(code, 7u);
  // A zero timeout suffices: once the process has ended, its thread handle must be signalled too.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, ExitCodesOfEveryKindOfEnd) {
  // A host exit status keeps only the low eight bits, so -1 arrives as 255. Death by a signal
  // becomes 0xC0000000 plus its number, 0xC000000F for SIGTERM, which cannot collide with an
  // ordinary code.
  struct Case {
    const char* arguments;
    DWORD code;
  } cases[] = {
      {"0", 0},
      {"3", 3},
      {"255", 255},
      {"-1", 255},                     // exit(-1) as the host reports it
      {"signal", 0xC0000000u + 15},    // killed by SIGTERM
  };
  for (const Case& c : cases) EXPECT_EQ(RunToEnd(u"VQTestChild", c.arguments), c.code) << c.arguments;
}

TEST_F(ProcessTest, ArgumentsArriveLiterallyWithoutAShell) {
  // Substitutions, the wildcard, the pipe and the redirection must arrive as plain text. Only
  // quoting is interpreted: "two words" stays one argument and a backslash before a quote keeps
  // the quote.
  ASSERT_EQ(RunToEnd(u"\\Windows\\VQTestChild.exe",
                     "0 0 a;b \"$(touch pwned)\" `id` \"two words\" \"quote\\\"inside\" * > |"),
            0u);
  std::vector<std::string> expected = {"0",          "0", "a;b", "$(touch pwned)", "`id`", "two words",
                                       "quote\"inside", "*", ">",   "|",              InheritableFds()};
  EXPECT_EQ(Reported(), expected);
  // A shell could have run in the device root or in the test's own directory, so both are checked
  // for the file.
  EXPECT_FALSE(HostExists("pwned"));
  EXPECT_EQ(access("pwned", F_OK), -1);
}

TEST_F(ProcessTest, NullApplicationNameTakesTheFirstWord) {
  ASSERT_EQ(RunToEnd(nullptr, "VQTestChild.exe 4 0 x"), 4u);
  // The program's name is consumed as the first word and does not appear among the reported
  // arguments.
  EXPECT_EQ(Reported(), (std::vector<std::string>{"4", "0", "x", InheritableFds()}));
  ASSERT_EQ(RunToEnd(nullptr, "\"\\windows\\vqtestchild.exe\" 5"), 5u);  // mapped, any case
}

TEST_F(ProcessTest, LookupFallsBackToVqBinAndNativePaths) {
  // With the installed copy gone the first start must fail, which proves that the later success
  // comes from VQ_BIN. It also shows that the variable is read at each start and that the earlier
  // miss is not remembered.
  ASSERT_EQ(unlink(Host("Windows/VQTestChild").c_str()), 0);
  PROCESS_INFORMATION pi{};
  SetLastError(0);
  EXPECT_FALSE(Start(u"VQTestChild.exe", "1", pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  setenv("VQ_BIN", VQ_TEST_BIN_DIR, 1);
  EXPECT_EQ(RunToEnd(u"VQTestChild.exe", "6"), 6u);
  std::u16string native = W(kChild);
  EXPECT_EQ(RunToEnd(native.c_str(), "8"), 8u);
}

TEST_F(ProcessTest, MissingAndUnrunnableProgramsFail) {
  MakeFile("Windows/NotAProgram.exe", "text");
  // Runnable but no program: a shell would run it as a script and make the file.
  MakeFile("Windows/Script.exe", "touch \"" + Host("shellran") + "\"\n");
  // With execute permission the file gets past the access check and fails on its format instead,
  // unlike NotAProgram.exe.
  chmod(Host("Windows/Script.exe").c_str(), 0755);
  struct Case {
    const char16_t* application;
    DWORD error;
  } cases[] = {
      {u"Missing.exe", ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Missing.exe", ERROR_FILE_NOT_FOUND},
      {u"NotAProgram.exe", ERROR_ACCESS_DENIED},
      {u"\\Windows", ERROR_ACCESS_DENIED},
      {u"", ERROR_INVALID_PARAMETER},
      {u"Script.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    PROCESS_INFORMATION pi{};
    // Resets the last error so that a value left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(Start(c.application, "1", pi));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  // Gives a shell started by mistake time to create the file before its absence is checked.
  Sleep(50);
  EXPECT_FALSE(HostExists("shellran"));
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(Start(nullptr, "   ", pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::u16string line = u"1";
  // 0x141 does not fit in one byte; cut down to its low byte it would turn into 'A'.
  const char16_t wideOnly[] = {u'V', 0x141, 0};
  EXPECT_FALSE(CreateProcessW(wideOnly, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  // The program exists here, so the failure comes from the current directory argument, which is
  // not supported.
  EXPECT_FALSE(CreateProcessW(u"VQTestChild", line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"\\Windows",
                              nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(ProcessTest, TerminateSetsTheCodeAndEndsTheWait) {
  PROCESS_INFORMATION pi{};
  // Runs far longer than the wait below, so only the termination can end it in time.
  ASSERT_TRUE(Start(u"VQTestChild", "0 20000", pi));
  EXPECT_FALSE(TerminateProcess(pi.hThread, 1)) << "a thread handle is no process handle";
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 77));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // The code given to TerminateProcess is reported, not the 0xC0000000 form used for other deaths
  // by signal.
  EXPECT_EQ(code, 77u);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1)) << "already ended";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// The calls on children go through the fault seam (kind "process"): a waitpid that fails
// loses the child's status (as when someone else reaped it): the wait ends and
// GetExitCodeProcess says the status is lost. A plan on "spawn" fails the start.
TEST_F(ProcessTest, FaultsPlannedOnProcessCallsAreReported) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"VQTestChild", "5 50", pi));
  // Planned after the start, so that the fault meets the wait for the child and not its creation.
  ASSERT_TRUE(VQFailSyscall("process", 1, TRUE, ECHILD));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  VQClearSyscallFaults();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  ASSERT_TRUE(VQFailSyscall("spawn", 1, FALSE, EAGAIN));
  SetLastError(0);
  EXPECT_FALSE(Start(u"VQTestChild", "0", pi));
  // Only a nonzero error is required; which one is left open.
  EXPECT_NE(GetLastError(), 0u);
  // The fault was the one start: the next one runs, and its status is there to read.
  EXPECT_EQ(RunToEnd(u"VQTestChild", "6"), 6u);
  VQClearSyscallFaults();
}

TEST_F(ProcessTest, NoPlatformDescriptorReachesTheChild) {
  FILE* stream = VQOpenStream("\\open.txt", "w");
  ASSERT_NE(stream, nullptr);
  PROCESS_INFORMATION running{};
  setenv("VQ_CHILD_REPORT", Host("running.txt").c_str(), 1);  // its own report, no race
  ASSERT_TRUE(Start(u"VQTestChild", "0 2000", running));  // holds a pidfd in this process
  setenv("VQ_CHILD_REPORT", report_.c_str(), 1);
  ASSERT_EQ(RunToEnd(u"VQTestChild", "0"), 0u);
  std::string inherited = InheritableFds();
  // The number is searched with its delimiters, after a comma or, as the first item, after "=".
  // Otherwise descriptor 5 would be found inside 15.
  EXPECT_EQ(inherited.find("," + std::to_string(fileno(stream)) + ","), std::string::npos);
  EXPECT_EQ(inherited.find("=" + std::to_string(fileno(stream)) + ","), std::string::npos);
  // Comparing the full list also catches the descriptor held for the running child, as both are
  // still open here.
  EXPECT_EQ(Reported(), (std::vector<std::string>{"0", inherited}));
  fclose(stream);
  TerminateProcess(running.hProcess, 0);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
}

TEST_F(ProcessTest, ClosingHandlesOfARunningChildLeavesNoZombie) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"VQTestChild", "0 100", pi));
  // The id is saved before the handles close, because the process is afterwards followed only
  // through /proc.
  pid_t pid = static_cast<pid_t>(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  bool gone = false;
  // A zombie keeps its /proc entry until it is reaped, so the entry vanishing proves more than the
  // child's exit. The loop allows about four seconds for it.
  for (int i = 0; i < 200 && !gone; ++i) {
    Sleep(20);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    gone = !stat.good();
  }
  EXPECT_TRUE(gone) << "the child was not reaped";
}
