// The fault seam's plans aimed at one file or a path prefix, and short reads and writes: the
// plan's text, faults that hit one file while the others work, and callers that carry on
// after a short transfer until everything is written or read.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "vq/devpath.h"

#include "ChildRun.h"
#include "PlatformTestSupport.h"

namespace {

class SyscallPlanTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    char real[PATH_MAX];
    ASSERT_NE(realpath(root_.c_str(), real), nullptr);
    real_ = real;
  }
  void TearDown() override {
    VQClearSyscallFaults();
    DeviceRootTest::TearDown();
  }
  // A plan item with the root's real path put in for "@ROOT".
  std::string Plan(const std::string& text) const {
    std::string out = text;
    for (size_t at = out.find("@ROOT"); at != std::string::npos; at = out.find("@ROOT", at)) {
      out.replace(at, 5, real_);
    }
    return out;
  }
  // Writes text to a device path through a C stream: "ok", "open N" when the open fails with
  // last error N, "write E" when fputs or fclose fails with errno E.
  static std::string Write(const char* path, const std::string& text) {
    SetLastError(0);
    FILE* f = VQOpenStream(path, "w");
    if (f == nullptr) return "open " + std::to_string(GetLastError());
    errno = 0;
    bool ok = fputs(text.c_str(), f) >= 0;
    int err = errno;
    if (fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    return ok ? "ok" : "write " + std::to_string(err);
  }
  static bool WriteStream(const char* path, const std::string& text) { return Write(path, text) == "ok"; }

  std::string real_;
};

TEST_F(SyscallPlanTest, PlanTextIsCheckedAndGoesToTheChildren) {
  MakeDir("Log");
  struct Case {
    const char* plan;
    bool accepted;
    const char* exported;  // VQ_FAULTS afterwards (with the root's real path for @ROOT)
  } cases[] = {
      {"write:@ROOT/Log/a.txt@1+=EIO", true, "write:@ROOT/Log/a.txt@1+=5"},
      {"openwrite:@ROOT/Ro/*@2=EROFS", true, "openwrite:@ROOT/Ro/*@2=30"},
      // A folder part that is not the real one (here "."), resolved as the calls' paths are.
      {"unlink:@ROOT/./Log/../b.txt@1=EACCES", true, "unlink:@ROOT/b.txt@1=13"},
      // The path runs to the last '@' before the last '='.
      {"rename:@ROOT/a@b=c@3=EXDEV", true, "rename:@ROOT/a@b=c@3=18"},
      {"write@1+=short:3", true, "write@1+=short:3"},
      {"read:@ROOT/in.txt@2=short:0", true, "read:@ROOT/in.txt@2=short:0"},
      {"state@1=short:2", true, "state@1=short:2"},
      {"write@1=short:0", false, nullptr},  // a write that moves nothing
      {"open@1=short:3", false, nullptr},   // opens move no bytes
      {"write:@1=EIO", false, nullptr},     // an empty path
      {"write:*@1=EIO", false, nullptr},
      {"write@1=short:", false, nullptr},
      {"write@1=short:x", false, nullptr},
      {"wrote:/a@1=EIO", false, nullptr},
      {"write:/a@0=EIO", false, nullptr},
      {"write:/a@1=", false, nullptr},
  };
  for (const Case& c : cases) {
    VQClearSyscallFaults();
    EXPECT_EQ(VQPlanSyscalls(Plan(c.plan).c_str()) != FALSE, c.accepted) << c.plan;
    const char* now = getenv("VQ_FAULTS");
    if (c.accepted) {
      ASSERT_NE(now, nullptr) << c.plan;
      EXPECT_EQ(now, Plan(c.exported)) << c.plan;
    } else {
      EXPECT_EQ(now, nullptr) << c.plan;
    }
  }

  // All or nothing: a plan with one bad item changes nothing; items add to what is planned,
  // and one of the same kind, path and effect replaces the earlier one.
  VQClearSyscallFaults();
  ASSERT_TRUE(VQFailSyscall("open", 2, FALSE, EACCES));
  EXPECT_FALSE(VQPlanSyscalls("write@1=EIO,wrote@1=EIO"));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "open@2=13");
  ASSERT_TRUE(VQPlanSyscalls("write@1=EIO,write@1+=short:4,write@3=ENOSPC"));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "open@2=13,write@3=28,write@1+=short:4");
  // nth 0 clears the kind, its aimed and short items too.
  ASSERT_TRUE(VQPlanSyscalls(Plan("write:@ROOT/x@1=EIO").c_str()));
  ASSERT_TRUE(VQFailSyscall("write", 0, FALSE, 0));
  EXPECT_STREQ(getenv("VQ_FAULTS"), "open@2=13");

  // The plan holds 16 items; the 17th is refused and the plan stays as it was.
  VQClearSyscallFaults();
  std::string full;
  for (int i = 0; i < 16; ++i) full += (i > 0 ? "," : "") + Plan("write:@ROOT/f" + std::to_string(i) + "@1=EIO");
  ASSERT_TRUE(VQPlanSyscalls(full.c_str()));
  EXPECT_FALSE(VQPlanSyscalls(Plan("write:@ROOT/f16@1=EIO").c_str()));
  EXPECT_EQ(std::string(getenv("VQ_FAULTS")).find("f16"), std::string::npos);
}

// A fault aimed at one file fails the calls on that file only: by its device path (resolved
// through folder descriptors), by its host path, or by a descriptor open on it.
TEST_F(SyscallPlanTest, AFaultAimedAtOneFileLeavesTheOthersWorking) {
  MakeDir("Log");
  MakeDir("Ro");
  MakeDir("Rw");
  MakeFile("Ro/old.txt", "old");
  const std::string eio = "write " + std::to_string(EIO);
  const std::string readOnly = "open " + std::to_string(ERROR_WRITE_PROTECT);
  struct Case {
    const char* plan;
    const char* path;  // a device path written through a stream
    std::string result;
  } cases[] = {
      {"write:@ROOT/Log/a.txt@1+=EIO", "\\Log\\a.txt", eio},
      {"write:@ROOT/Log/a.txt@1+=EIO", "\\Log\\b.txt", "ok"},
      {"write:@ROOT/Log/a.txt@1+=EIO", "\\Log\\a.txt.bak", "ok"},  // exact: no prefix
      {"write:@ROOT/Log/a.txt*@1+=EIO", "\\Log\\a.txt.bak", eio},
      {"openwrite:@ROOT/Ro/*@1+=EROFS", "\\Ro\\new.txt", readOnly},
      {"openwrite:@ROOT/Ro/*@1+=EROFS", "\\RO\\old.txt", readOnly},  // found case-blind
      {"openwrite:@ROOT/Ro/*@1+=EROFS", "\\Rw\\new.txt", "ok"},
      {"openwrite:@ROOT/Ro/@1+=EROFS", "\\Ro\\new.txt", "ok"},  // the folder itself, exactly
      {"openwrite:@ROOT/R*@1+=EROFS", "\\Rw\\new.txt", readOnly},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(VQPlanSyscalls(Plan(c.plan).c_str())) << c.plan;
    EXPECT_EQ(Write(c.path, "new"), c.result) << c.plan << " " << c.path;
    VQClearSyscallFaults();
  }
  EXPECT_EQ(ReadHost("Ro/old.txt", kMissing), "old");
  EXPECT_EQ(ReadHost("Rw/new.txt", kMissing), "new");

  // Every other call keeps working while one file takes no writes; the aimed count counts
  // that file's calls only, so the second write to it is the one that fails.
  ASSERT_TRUE(VQPlanSyscalls(Plan("write:@ROOT/Log/a.txt@2=ENOSPC").c_str()));
  std::string results;
  for (const char* path : {"\\Log\\a.txt", "\\Log\\b.txt", "\\Log\\b.txt", "\\Log\\a.txt", "\\Log\\a.txt"}) {
    results += WriteStream(path, path) ? 'o' : '-';
  }
  EXPECT_EQ(results, "ooo-o");

  // A rename counts for both its names.
  MakeFile("Log/c.txt", "c");
  ASSERT_TRUE(VQPlanSyscalls(Plan("rename:@ROOT/Ro/*@1+=EACCES").c_str()));
  EXPECT_FALSE(MoveFileW(u"\\Log\\c.txt", u"\\Ro\\c.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileW(u"\\Ro\\old.txt", u"\\Log\\old.txt"));
  EXPECT_TRUE(MoveFileW(u"\\Log\\c.txt", u"\\Rw\\c.txt"));
}

// A child started with an aimed plan in VQ_FAULTS fails that file's calls only.
TEST_F(SyscallPlanTest, AChildTakesAnAimedPlanFromVQFaults) {
  for (const char* run : {"1", "2"}) MakeDir(run);
  // The child writes its three files file0, file1, file2 (see VQFaultChild's "seam" run).
  vqtest::ChildResult r =
      vqtest::RunFaultChild({"seam", Host("1")}, {Plan("VQ_FAULTS=write:@ROOT/1/file1@1+=ENOSPC")});
  EXPECT_EQ(r.output, "open=ok,ok,ok write=ok,failed,ok rename=ok,ok,ok\n");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  r = vqtest::RunFaultChild({"seam", Host("2")}, {Plan("VQ_FAULTS=write:@ROOT/1/*@1+=ENOSPC")});
  EXPECT_EQ(r.output, "open=ok,ok,ok write=ok,ok,ok rename=ok,ok,ok\n");
}

// Writes and reads that come back short, as a full disk, a signal or a pipe make them: every
// caller carries on until the whole is moved, or reports; nothing is lost without a word.
TEST_F(SyscallPlanTest, ShortWritesAndReadsLoseNothing) {
  const std::string big(70000, 'b');
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
  MakeFile("big.bin", big);
  MakeFile("text.txt", text);
  struct Case {
    const char* plan;
  } plans[] = {
      {"write@1+=short:1"},
      {"write@1+=short:7"},
      {"write@2=short:3"},  // one short write among whole ones
      {"read@1+=short:1"},
      {"read@1+=short:5,write@1+=short:3"},
  };
  for (const Case& p : plans) {
    ASSERT_TRUE(VQPlanSyscalls(p.plan)) << p.plan;

    // A C stream: its buffer goes out whole through as many writes as it takes.
    EXPECT_TRUE(WriteStream("\\out.txt", text)) << p.plan;
    // Read back through a stream, a line at a time.
    FILE* in = VQOpenStream("\\text.txt", "r");
    ASSERT_NE(in, nullptr) << p.plan;
    std::string lines;
    char line[64];
    while (fgets(line, sizeof line, in) != nullptr) lines += line;
    fclose(in);
    EXPECT_EQ(lines, text) << p.plan;

    // CopyFileW: the copy is whole.
    EXPECT_TRUE(CopyFileW(u"\\big.bin", u"\\copy.bin", FALSE)) << p.plan;

    // WriteFile and ReadFile: the whole count, or a failure.
    HANDLE h = CreateFileW(u"\\handle.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p.plan;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, big.data(), 20000, &written, nullptr)) << p.plan;
    EXPECT_EQ(written, 20000u) << p.plan;
    CloseHandle(h);
    h = CreateFileW(u"\\big.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p.plan;
    std::string got(30000, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, got.data(), 30000, &read, nullptr)) << p.plan;
    EXPECT_EQ(read, 30000u) << p.plan;
    CloseHandle(h);

    // A program made private: its bytes all reach the file.
    DeleteFileW(u"\\prog.bin");
    EXPECT_TRUE(VQCreatePrivateProgram("\\prog.bin", big.data(), 5000)) << p.plan;

    VQClearSyscallFaults();
    EXPECT_EQ(ReadHost("out.txt", kMissing), text) << p.plan;
    EXPECT_EQ(ReadHost("copy.bin", kMissing), big) << p.plan;
    EXPECT_EQ(ReadHost("handle.bin", kMissing), big.substr(0, 20000)) << p.plan;
    EXPECT_EQ(got, big.substr(0, 30000)) << p.plan;
    EXPECT_EQ(ReadHost("prog.bin", kMissing), big.substr(0, 5000)) << p.plan;
  }
}

// A write cut short is carried on by a write of the rest: with every write moving one byte,
// the third write of a stream's five bytes is the one a second item fails, and the stream
// reports it with two bytes in the file, not five and not silently.
TEST_F(SyscallPlanTest, AShortWriteIsFollowedByTheRest) {
  ASSERT_TRUE(VQPlanSyscalls("write@3=EIO,write@1+=short:1"));
  EXPECT_EQ(Write("\\five.txt", "abcde"), "write " + std::to_string(EIO));
  VQClearSyscallFaults();
  EXPECT_EQ(ReadHost("five.txt", kMissing), "ab");
  // A read cut short likewise: one byte a call, the fourth call fails.
  MakeFile("in.txt", "0123456789");
  ASSERT_TRUE(VQPlanSyscalls("read@4=EIO,read@1+=short:1"));
  HANDLE h = CreateFileW(u"\\in.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char got[10] = {};
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(h, got, sizeof got, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  CloseHandle(h);
  VQClearSyscallFaults();
  EXPECT_EQ(std::string(got, 3), "012");
}

// The device clock's saved offset, the platform's own state, counts as "state": a short write
// there is carried on, a failed one reported with nothing left beside the file.
TEST_F(SyscallPlanTest, TheSavedClockOffsetIsWrittenWholeOrNotAtAll) {
  SYSTEMTIME set{};
  set.wYear = 2031;
  set.wMonth = 5;
  set.wDay = 17;
  set.wHour = 10;
  ASSERT_TRUE(SetLocalTime(&set));
  const std::string saved = ReadHost(".vqplatform/clock-offset", kMissing);
  ASSERT_NE(saved, kMissing);
  ASSERT_EQ(saved.back(), '\n');

  // Every write of the state moves two bytes at most: the file is whole all the same.
  ASSERT_TRUE(VQPlanSyscalls("state@1+=short:2"));
  set.wYear = 2032;
  EXPECT_TRUE(SetLocalTime(&set));
  VQClearSyscallFaults();
  const std::string shortly = ReadHost(".vqplatform/clock-offset", kMissing);
  ASSERT_NE(shortly, kMissing);
  EXPECT_EQ(shortly.back(), '\n');
  // A year later by the device clock: about 366 days more offset than the first.
  long long first = std::strtoll(saved.c_str(), nullptr, 10);
  long long second = std::strtoll(shortly.c_str(), nullptr, 10);
  EXPECT_NEAR(static_cast<double>(second - first), 366.0 * 86400000.0, 2.0 * 86400000.0) << saved << shortly;

  // Aimed at the new file beside it: SetLocalTime fails and says why; the saved offset stays,
  // nothing is left beside it, and calls of the same kinds elsewhere are not counted.
  ASSERT_TRUE(VQPlanSyscalls(Plan("state:@ROOT/.vqplatform/clock-offset.new@1+=ENOSPC").c_str()));
  EXPECT_TRUE(WriteStream("\\other.txt", "other"));
  set.wYear = 2040;
  SetLastError(0);
  EXPECT_FALSE(SetLocalTime(&set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  VQClearSyscallFaults();
  EXPECT_EQ(ReadHost(".vqplatform/clock-offset", kMissing), shortly);
  EXPECT_FALSE(HostExists(".vqplatform/clock-offset.new"));
  EXPECT_EQ(ReadHost("other.txt", kMissing), "other");

  // The bookkeeping leaves the device's own kinds alone: a plan on "open" is not spent on it.
  ASSERT_TRUE(VQFailSyscall("open", 1, FALSE, EACCES));
  set.wYear = 2033;
  EXPECT_TRUE(SetLocalTime(&set));
  EXPECT_FALSE(WriteStream("\\other.txt", "again"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
