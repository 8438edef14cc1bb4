// The fault seam: the n-th call of a kind fails with the planned error, at the platform calls,
// through C streams, and in child processes through VQ_FAULTS.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>

#include "ChildRun.h"
#include "PlatformTestSupport.h"
#include "vq/devpath.h"

using vqtest::W;

namespace {

class SyscallFaultTest : public vqtest::DeviceRootTest {
 protected:
  void TearDown() override {
    VQClearSyscallFaults();
    DeviceRootTest::TearDown();
  }
  // The names in the device root's top folder, sorted, comma-separated.
  std::string Listing() {
    std::string out;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"\\*", &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      out += (out.empty() ? "" : ",") + vqtest::N(data.cFileName);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return out;
  }
};

}  // namespace

TEST_F(SyscallFaultTest, PlansAreCheckedAndCleared) {
  EXPECT_FALSE(VQFailSyscall("opem", 1, FALSE, EIO));
  EXPECT_FALSE(VQFailSyscall(nullptr, 1, FALSE, EIO));
  EXPECT_FALSE(VQFailSyscall("open", -1, FALSE, EIO));
  EXPECT_FALSE(VQFailSyscall("open", 1, FALSE, 0));
  ASSERT_TRUE(VQFailSyscall("open", 1, TRUE, EIO));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "open@1+=5");
  ASSERT_TRUE(VQFailSyscall("write", 2, FALSE, ENOSPC));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "open@1+=5,write@2=28");
  // A count of 0 clears one kind.
  ASSERT_TRUE(VQFailSyscall("open", 0, FALSE, 0));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "write@2=28");
  FILE* f = VQOpenStream("\\a.txt", "w");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) fclose(f);
  VQClearSyscallFaults();
  EXPECT_EQ(getenv("VQ_FAULTS"), nullptr);
}

TEST_F(SyscallFaultTest, TheNthOpenFailsOnceOrFromThenOn) {
  MakeFile("a.txt", "a");
  struct Case {
    long nth;
    bool everyLater;
    const char* results;  // of four opens
  } cases[] = {
      {1, false, "-ooo"},
      {3, false, "oo-o"},
      {2, true, "o---"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(VQFailSyscall("open", c.nth, c.everyLater, EACCES));
    std::string results;
    for (int i = 0; i < 4; ++i) {
      SetLastError(0);
      // Reading, writing, and a device path that needs the case-blind lookup: each is one open.
      FILE* f = VQOpenStream(i % 2 == 0 ? "\\A.TXT" : "\\new.txt", i % 2 == 0 ? "r" : "w");
      results += f != nullptr ? 'o' : '-';
      if (f != nullptr) fclose(f);
      else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(results, c.results) << c.nth;
    VQClearSyscallFaults();
  }
}

TEST_F(SyscallFaultTest, OpensForWritingFailApartWhenTheFileSystemIsReadOnly) {
  MakeFile("a.txt", "a");
  ASSERT_TRUE(VQFailSyscall("openwrite", 1, TRUE, EROFS));
  FILE* r = VQOpenStream("\\a.txt", "rb");
  ASSERT_NE(r, nullptr);
  fclose(r);
  for (const char* mode : {"r+", "w", "a", "a+"}) {
    EXPECT_EQ(VQOpenStream("\\a.txt", mode), nullptr) << mode;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT)) << mode;
  }
  EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\b.txt", FALSE));
  EXPECT_EQ(ReadHost("a.txt", kMissing), "a");
}

TEST_F(SyscallFaultTest, WritesThroughAStreamFailAtTheFlushThatMakesThem) {
  ASSERT_TRUE(VQFailSyscall("write", 2, FALSE, ENOSPC));
  FILE* f = VQOpenStream("\\log.txt", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fputs("one\n", f), 1);
  EXPECT_EQ(fflush(f), 0);  // write 1
  fputs("two\n", f);
  EXPECT_EQ(fflush(f), EOF);  // write 2: the disk is full
  EXPECT_NE(ferror(f), 0);
  clearerr(f);
  fputs("three\n", f);
  EXPECT_EQ(fflush(f), 0);  // write 3
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(ReadHost("log.txt", kMissing), "one\nthree\n");

  // The last flush is fclose's own; with every write failing nothing reaches the file.
  ASSERT_TRUE(VQFailSyscall("write", 1, TRUE, EIO));
  f = VQOpenStream("\\log.txt", "a");
  ASSERT_NE(f, nullptr);
  fprintf(f, "%s", "lost");
  EXPECT_EQ(fclose(f), EOF);
  EXPECT_EQ(ReadHost("log.txt", kMissing), "one\nthree\n");
}

TEST_F(SyscallFaultTest, ReadsSeeksAndClosesOfAStreamFailAsPlanned) {
  MakeFile("in.txt", "first\nsecond\n");
  FILE* f = VQOpenStream("\\in.txt", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(VQFailSyscall("read", 1, FALSE, EIO));
  char line[32];
  EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
  EXPECT_NE(ferror(f), 0);
  clearerr(f);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "first\n");

  ASSERT_TRUE(VQFailSyscall("seek", 1, FALSE, EIO));
  EXPECT_NE(fseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);

  // A failing close still releases the descriptor.
  int fd = fileno(f);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(VQFailSyscall("close", 1, FALSE, EIO));
  EXPECT_EQ(fclose(f), EOF);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  f = VQOpenStream("\\in.txt", "r+");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(VQFailSyscall("truncate", 1, FALSE, EIO));
  EXPECT_FALSE(VQTruncateStream(f, 3));
  EXPECT_TRUE(VQTruncateStream(f, 3));
  fclose(f);
  EXPECT_EQ(ReadHost("in.txt", kMissing), "fir");
}

// A search of the root's top folder: true when it finds anything.
static BOOL FindsAny() {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\*", &data);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  return static_cast<BOOL>(h != INVALID_HANDLE_VALUE);
}

TEST_F(SyscallFaultTest, FileAndFolderCallsReportThePlannedError) {
  struct Case {
    const char* kind;
    int error;
    DWORD expected;
    BOOL (*call)();
  } cases[] = {
      {"mkdir", EACCES, ERROR_ACCESS_DENIED, [] { return CreateDirectoryW(u"\\New", nullptr); }},
      {"rmdir", EBUSY, ERROR_SHARING_VIOLATION, [] { return RemoveDirectoryW(u"\\Empty"); }},
      {"unlink", EROFS, ERROR_WRITE_PROTECT, [] { return DeleteFileW(u"\\a.txt"); }},
      {"rename", EXDEV, ERROR_NOT_SAME_DEVICE, [] { return MoveFileW(u"\\a.txt", u"\\b.txt"); }},
      {"stat", EACCES, ERROR_ACCESS_DENIED,
       [] { return static_cast<BOOL>(GetFileAttributesW(u"\\a.txt") != INVALID_FILE_ATTRIBUTES); }},
      {"open", EMFILE, ERROR_TOO_MANY_OPEN_FILES, FindsAny},
      // A folder read that fails fails the search, rather than passing for a shorter listing.
      {"readdir", EIO, ERROR_GEN_FAILURE, FindsAny},
  };
  for (const Case& c : cases) {
    MakeFile("a.txt", "a");
    mkdir(Host("Empty").c_str(), 0777);
    ASSERT_TRUE(VQFailSyscall(c.kind, 1, FALSE, c.error));
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.kind;
    EXPECT_EQ(GetLastError(), c.expected) << c.kind;
    // The fault was the one call: the next one succeeds.
    EXPECT_TRUE(c.call()) << c.kind;
    VQClearSyscallFaults();
  }
}

TEST_F(SyscallFaultTest, AFailedCopyLeavesTheTargetAsItWasAndNothingBeside) {
  const std::string content(100000, 'n');
  MakeFile("new.bin", content);
  struct Case {
    const char* kind;
    long nth;
    int error;
    DWORD expected;
  } cases[] = {
      {"open", 1, ENOENT, ERROR_FILE_NOT_FOUND},  // the source
      {"open", 2, ENOSPC, ERROR_DISK_FULL},       // the new file beside the target
      {"read", 2, EIO, ERROR_GEN_FAILURE},
      {"write", 3, ENOSPC, ERROR_DISK_FULL},  // part way through
      {"sync", 1, EIO, ERROR_GEN_FAILURE},
      {"close", 1, EIO, ERROR_GEN_FAILURE},  // the new file's close, before the rename
      {"rename", 1, EACCES, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    MakeFile("old.bin", "old");
    ASSERT_TRUE(VQFailSyscall(c.kind, c.nth, FALSE, c.error));
    SetLastError(0);
    EXPECT_FALSE(CopyFileW(u"\\new.bin", u"\\old.bin", FALSE)) << c.kind << c.nth;
    EXPECT_EQ(GetLastError(), c.expected) << c.kind << c.nth;
    VQClearSyscallFaults();
    EXPECT_EQ(ReadHost("old.bin", kMissing), "old") << c.kind << c.nth;
    EXPECT_EQ(Listing(), "new.bin,old.bin") << c.kind << c.nth;
  }
  EXPECT_TRUE(CopyFileW(u"\\new.bin", u"\\old.bin", FALSE));
  EXPECT_EQ(ReadHost("old.bin", kMissing), content);
}

TEST_F(SyscallFaultTest, ChildProcessesTakeThePlanFromTheParentOrFromVQFaults) {
  for (const char* run : {"1", "2", "3"}) MakeDir(run);
  // Planned here: the child counts from its own first call.
  ASSERT_TRUE(VQFailSyscall("open", 2, FALSE, EACCES));
  ASSERT_TRUE(VQFailSyscall("write", 2, TRUE, ENOSPC));
  vqtest::ChildResult r = vqtest::RunFaultChild({"seam", Host("1")});
  VQClearSyscallFaults();
  EXPECT_EQ(r.output, "open=ok,5,ok write=ok,failed rename=ok,ok\n");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;

  // Written by hand: errno by number or by name.
  r = vqtest::RunFaultChild({"seam", Host("2")}, {"VQ_FAULTS=write@1=28,rename@2=EXDEV"});
  EXPECT_EQ(r.output, "open=ok,ok,ok write=failed,ok,ok rename=ok,17,ok\n");

  // A plan that does not parse is named, not silently dropped.
  r = vqtest::RunFaultChild({"seam", Host("3")}, {"VQ_FAULTS=wrote@1=EIO,open@x=5,open@1=EWHAT"});
  EXPECT_EQ(r.output,
            "VQ_FAULTS: ignored \"wrote@1=EIO\"\nVQ_FAULTS: ignored \"open@x=5\"\n"
            "VQ_FAULTS: ignored \"open@1=EWHAT\"\nopen=ok,ok,ok write=ok,ok,ok rename=ok,ok,ok\n");
}

// The steps of resolving a device path (each folder, each link, each case-blind match) count as
// lookups, so a plan on the call's own kind fails that call and nothing before it; a plan on
// lookups fails the resolution with its error.
TEST_F(SyscallFaultTest, ResolvingADevicePathCountsAsLookupsNotAsTheCallsKind) {
  MakeDir("a");
  MakeDir("a/b");
  MakeDir("a/b/c");
  MakeFile("a/b/c/f.txt", "f");
  ASSERT_EQ(symlink("a/b", Host("l").c_str()), 0);
  struct Case {
    const char* kind;
    long nth;
    bool everyLater;
    int error;
    DWORD expected;
    bool attributesFail;  // the stream fails in every case
  } cases[] = {
      {"open", 1, false, EACCES, ERROR_ACCESS_DENIED, false},  // the attributes open nothing
      {"stat", 1, false, EIO, ERROR_GEN_FAILURE, true},        // the stream's own look at its file
      {"lookup", 1, false, EIO, ERROR_GEN_FAILURE, true},      // the root itself
      {"lookup", 4, false, EACCES, ERROR_ACCESS_DENIED, true},  // "l", found by the case-blind match
      {"lookup", 2, true, EMFILE, ERROR_TOO_MANY_OPEN_FILES, true},
  };
  for (const Case& c : cases) {
    for (bool stream : {true, false}) {
      ASSERT_TRUE(VQFailSyscall(c.kind, c.nth, c.everyLater, c.error));
      SetLastError(0);
      bool ok;
      if (stream) {
        FILE* f = VQOpenStream("\\L\\C\\F.TXT", "r");
        ok = f != nullptr;
        if (f != nullptr) fclose(f);
      } else {
        ok = GetFileAttributesW(u"\\l\\C\\f.txt") != INVALID_FILE_ATTRIBUTES;
      }
      bool aimed = stream || c.attributesFail;
      EXPECT_EQ(ok, !aimed) << c.kind << c.nth << " stream " << stream;
      if (aimed) {
        EXPECT_EQ(GetLastError(), c.expected) << c.kind << c.nth << " stream " << stream;
      }
      VQClearSyscallFaults();
    }
  }
}
