// The test kit itself: what every other test folder leans on must fail where it should.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "vqkit/Child.h"
#include "vqkit/Files.h"
#include "vqkit/Loopback.h"
#include "vqkit/Server.h"
#include "vqkit/TempDir.h"
#include "vqkit/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A listener on address:port for the object's life; Ok() false when it could not bind.
class CListener {
 public:
  CListener(const std::string& address, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    // Each step runs just when the one before it worked. The socket stays open until the
    // destructor, which keeps the port taken for the length of the test.
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 1) == 0;
  }
  ~CListener() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The second number of a dotted address ("127.130.4.5": 130), -1 when it is not 127.x.y.z.
int SecondOctet(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return -1;
  uint32_t host = ntohl(parsed.s_addr);
  return (host >> 24) == 127 ? static_cast<int>((host >> 16) & 0xff) : -1;
}

TEST(KitLoopback, AFreeAddressIsOutsideTheNamedRangesAndBindable) {
  // The addresses are random, so several draws give a value outside the range more chances to
  // show.
  for (int i = 0; i < 20; ++i) {
    const std::string address = vqkit::FreeLoopback();
    ASSERT_FALSE(address.empty());
    EXPECT_GE(SecondOctet(address), 100) << address;
    EXPECT_LE(SecondOctet(address), 254) << address;
    EXPECT_TRUE(vqkit::LoopbackFree(address, {vqkit::kCallPort, vqkit::kEventsPort})) << address;
  }
}

TEST(KitLoopback, AnAddressWithAListenerOnEitherPortIsNotFree) {
  for (uint16_t port : {vqkit::kCallPort, vqkit::kEventsPort}) {
    const std::string address = vqkit::FreeLoopback();
    ASSERT_FALSE(address.empty());
    CListener taken(address, port);
    ASSERT_TRUE(taken.Ok()) << address << ":" << port;
    // One taken port is enough to refuse the address, whichever of the two it is.
    EXPECT_FALSE(vqkit::LoopbackFree(address, {vqkit::kCallPort, vqkit::kEventsPort})) << port;
    // Asked about the other port alone, the same address is free, so the refusal above came from
    // the listener.
    EXPECT_TRUE(vqkit::LoopbackFree(address, {port == vqkit::kCallPort ? vqkit::kEventsPort : vqkit::kCallPort}));
  }
  // A text that does not parse as an address counts as not free.
  EXPECT_FALSE(vqkit::LoopbackFree("not an address", {vqkit::kCallPort}));
}

// The server stand-in moves on when its address is taken, and only then.
TEST(KitServer, MovesOnFromATakenAddressToTheNextOne) {
  const std::string taken = vqkit::FreeLoopback();
  CListener other(taken, vqkit::kCallPort);
  ASSERT_TRUE(other.Ok());
  std::vector<std::string> tried;
  vqkit::CServerStandIn server;
  // The first pick is the address the listener holds, and later picks are fresh ones. On the
  // first, the server ends with status 1 and its message about listening, which TryOn turns into a
  // 1 and Start into another try.
  ASSERT_TRUE(server.Start({"--empty"}, [&] {
    tried.push_back(tried.empty() ? taken : vqkit::FreeLoopback());
    return tried.back();
  })) << server.Problem();
  // Two picks mean one refusal and one success; a third would mean that a good address was passed
  // over.
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(server.Address(), tried[1]);
  EXPECT_FALSE(vqkit::LoopbackFree(server.Address(), {vqkit::kCallPort})) << "it listens there";
  EXPECT_TRUE(vqkit::Exists(server.Dir() + "/ready"));
  // The server is expected to handle SIGTERM and exit with 0; death by the signal would give 143
  // here.
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  EXPECT_TRUE(vqkit::LoopbackFree(tried[1], {vqkit::kCallPort, vqkit::kEventsPort}));
}

TEST(KitServer, AFailureOtherThanATakenAddressIsNotTriedAgain) {
  int picks = 0;
  vqkit::CServerStandIn server;
  // The server ends with status 2 over the unknown argument, so TryOn gives -1 and Start returns
  // without asking for a second address.
  EXPECT_FALSE(server.Start({"--bogus"}, [&] {
    ++picks;
    return vqkit::FreeLoopback();
  }));
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(server.ExitStatus(), 2);
  EXPECT_NE(server.Problem().find("vqserver"), std::string::npos) << server.Problem();
  EXPECT_FALSE(server.Running());
}

TEST(KitServer, StartOnATakenAddressFailsWithStatus1) {
  const std::string taken = vqkit::FreeLoopback();
  CListener other(taken, vqkit::kCallPort);
  ASSERT_TRUE(other.Ok());
  vqkit::CServerStandIn server;
  // StartOn makes a single try, so the caller sees the refusal itself: the status and the server's
  // own message, which stays in the stderr file after the process has gone.
  EXPECT_FALSE(server.StartOn(taken, {"--empty"}));
  EXPECT_EQ(server.ExitStatus(), 1);
  EXPECT_NE(server.Stderr().find("cannot listen on " + taken), std::string::npos) << server.Stderr();
}

TEST(KitRun, CollectsOutputErrorsAndTheExitCode) {
  // The output has no line end, so this also shows that the text comes back just as it was
  // written.
  vqkit::RunResult run = vqkit::RunProgram("printf", {"a%sb", "x"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "axb");
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(WIFEXITED(run.status));

  run = vqkit::RunProgram("false", {});
  EXPECT_EQ(run.exitCode, 1);

  run = vqkit::RunProgram("ls", {"/nonexistent-kit-path"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("nonexistent-kit-path"), std::string::npos) << run.errors;

  // With merged streams the message lands in the output and the errors stay empty, the reverse of
  // the run before.
  run = vqkit::RunProgramMerged("ls", {"/nonexistent-kit-path"});
  EXPECT_NE(run.output.find("nonexistent-kit-path"), std::string::npos) << run.output;
  EXPECT_EQ(run.errors, "");

  // No process exists here: Spawn fails, and its problem text is handed over in errors, where a
  // program's own messages would be.
  run = vqkit::RunProgram("/no/such/program", {});
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_NE(run.errors.find("cannot start /no/such/program"), std::string::npos) << run.errors;
}

TEST(KitRun, TheEnvironmentGetsEntriesAddedAndReplacedOnce) {
  // Puts the variable into the test's own environment, from which the child's is built, so there
  // is an old entry to replace.
  vqkit::CEnvSetting inherited("VQKIT_INHERITED", "old");
  vqkit::RunResult run = vqkit::RunProgram("env", {}, {"VQKIT_INHERITED=new", "VQKIT_ADDED=1"});
  ASSERT_EQ(run.exitCode, 0);
  // The leading line end holds because added entries come after the inherited ones, so this cannot
  // be the first line.
  EXPECT_NE(run.output.find("\nVQKIT_ADDED=1\n"), std::string::npos);
  EXPECT_NE(run.output.find("VQKIT_INHERITED=new\n"), std::string::npos);
  // Without this check a child that got both entries would pass, and which of the two counts would
  // be up to the program.
  EXPECT_EQ(run.output.find("VQKIT_INHERITED=old"), std::string::npos);
}

TEST(KitRun, AProgramThatOutstaysItsTimeIsKilled) {
  auto start = Clock::now();
  vqkit::RunResult run = vqkit::RunProgram("sleep", {"20"}, {}, 300);
  // Far below the 20 seconds of the sleep: the run ended by the kill and did not wait for the
  // program.
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_EQ(run.exitCode, -1);
  // The raw status still tells of the signal, while the exit code is just -1.
  EXPECT_TRUE(WIFSIGNALED(run.status));
  EXPECT_NE(run.errors.find("[killed after 300 ms]"), std::string::npos) << run.errors;
}

TEST(KitChild, StopsWhatItStartedAndTellsHowItEnded) {
  vqkit::CTempDir dir;
  {
    vqkit::CChild child;
    ASSERT_TRUE(child.Start({"sleep", "30"}));
    EXPECT_TRUE(child.Running());
    EXPECT_TRUE(vqkit::ProcessAlive(child.Pid()));
    // A wait that runs out leaves the child alone, so it is still there for Stop to end.
    EXPECT_FALSE(child.WaitEnd(50));
    // Stop sets the object's pid to -1, so the number is kept here for the check afterwards.
    const pid_t pid = child.Pid();
    child.Stop();
    EXPECT_FALSE(child.Running());
    EXPECT_TRUE(WIFSIGNALED(child.Status()));
    // SIGTERM rather than SIGKILL shows that the gentle first step of Stop was enough.
    EXPECT_EQ(WTERMSIG(child.Status()), SIGTERM);
    // This holds because Stop also reaps the child; an ended process nobody has waited for would
    // still count as alive.
    EXPECT_FALSE(vqkit::ProcessAlive(pid));
  }
  // ls of a missing path and of a folder: an error on standard error, a listing on standard
  // output, exit status 2.
  const std::string missing = dir.Path("missing");
  ASSERT_EQ(mkdir(dir.Path("listed").c_str(), 0755), 0);
  ASSERT_TRUE(vqkit::WriteFile(dir.Path("listed/entry"), ""));
  vqkit::CChild both;
  // The single path is used for both streams, so the error and the listing must both be found in
  // one file.
  ASSERT_TRUE(both.Start({"ls", missing, dir.Path("listed")}, dir.Path("both")));
  EXPECT_EQ(both.WaitExit(10000), 2);
  const std::string together = vqkit::ReadFile(dir.Path("both"));
  EXPECT_NE(together.find(missing), std::string::npos) << together;
  EXPECT_NE(together.find("entry\n"), std::string::npos) << together;

  vqkit::CChild split;
  ASSERT_TRUE(split.Start({"ls", missing, dir.Path("listed")},
                          vqkit::ChildStreams{dir.Path("out"), dir.Path("err")}));
  EXPECT_EQ(split.WaitExit(10000), 2);
  const std::string out = vqkit::ReadFile(dir.Path("out"));
  const std::string err = vqkit::ReadFile(dir.Path("err"));
  EXPECT_NE(out.find("entry\n"), std::string::npos) << out;
  // Each text is also looked for in the wrong file, since a mix-up of the streams could otherwise
  // go unseen.
  EXPECT_EQ(out.find(missing), std::string::npos) << out;
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  EXPECT_EQ(err.find("entry"), std::string::npos) << err;

  // Not ended in time: killed, and the answer says so.
  vqkit::CChild slow;
  ASSERT_TRUE(slow.Start({"sleep", "30"}));
  const pid_t pid = slow.Pid();
  EXPECT_EQ(slow.WaitExit(100), -1);
  EXPECT_FALSE(vqkit::ProcessAlive(pid));
}

TEST(KitWait, WaitsAsLongAsItSaysAndNoLonger) {
  auto start = Clock::now();
  EXPECT_FALSE(vqkit::WaitFor([] { return false; }, 200));
  long waited = MsSince(start);
  // The deadline is set after the start is taken, so a correct wait cannot measure less than 200
  // ms. The upper limit is wide to allow for a busy machine.
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 1500);

  int calls = 0;
  start = Clock::now();
  // The check succeeds on its third call, after pauses of 1 and 2 ms, and is not called again
  // after that.
  EXPECT_TRUE(vqkit::WaitFor([&] { return ++calls >= 3; }, 10000));
  EXPECT_EQ(calls, 3);
  EXPECT_LT(MsSince(start), 1000) << "the first pauses are short";

  vqkit::CTempDir dir;
  const std::string ready = dir.Path("ready");
  start = Clock::now();
  // The function says at once that the writer is gone. That ends the wait, but the answer is still
  // false because there is no file.
  EXPECT_FALSE(vqkit::WaitForFile(ready, 10000, [] { return false; }));
  EXPECT_LT(MsSince(start), 1000) << "a writer that has ended ends the wait";
  ASSERT_TRUE(vqkit::WriteFile(ready, "ready"));
  // A limit of 0 still checks once, so a file already in place is found.
  EXPECT_TRUE(vqkit::WaitForFile(ready, 0));
  EXPECT_FALSE(vqkit::WaitGone(ready, 50));
  ASSERT_EQ(unlink(ready.c_str()), 0);
  EXPECT_TRUE(vqkit::WaitGone(ready, 0));
}

TEST(KitFolders, ADeviceRootHoldsForItsScopeAndTheOldRootComesBack) {
  // Covers both ways back: a variable that was unset has to be unset again, and one with a value
  // has to get it back. The cast gives both list elements the same type, which the loop needs.
  for (const char* before : {static_cast<const char*>(nullptr), "/kit/old/root"}) {
    // Sets the state the device root will find. It ends after the inner scope, and so the settings
    // are undone in reverse order.
    vqkit::CEnvSetting outer("VQ_ROOT", before);
    std::string path;
    {
      vqkit::CDeviceRoot root;
      path = root.Path();
      ASSERT_FALSE(path.empty());
      ASSERT_NE(getenv("VQ_ROOT"), nullptr);
      EXPECT_EQ(std::string(getenv("VQ_ROOT")), path);
      // Puts a file in the folder, so its removal is tried on one that is not empty.
      ASSERT_TRUE(vqkit::WriteFile(root.Path("inside"), "x"));
      EXPECT_EQ(root.Path("inside"), path + "/inside");
    }
    // Both the folder and the variable must be put right by the end of the inner scope, with no
    // call from the test.
    EXPECT_FALSE(vqkit::Exists(path));
    if (before == nullptr) {
      // An empty value would not do: programs can tell it from a variable that is not set.
      EXPECT_EQ(getenv("VQ_ROOT"), nullptr);
    } else {
      ASSERT_NE(getenv("VQ_ROOT"), nullptr);
      EXPECT_EQ(std::string(getenv("VQ_ROOT")), before);
    }
  }
}

TEST(KitFolders, TemporaryFoldersFollowTmpdirAndAreRemovedWhole) {
  vqkit::CTempDir base;
  std::string inner;
  {
    // Declared before the folder below, so TMPDIR still points to the base while that folder is
    // made and removed.
    vqkit::CEnvSetting tmpdir("TMPDIR", base.Path().c_str());
    vqkit::CTempDir dir("kit");
    inner = dir.Path();
    // A search from the end limited to position 0 matches just at the start, so this checks the
    // prefix and leaves the random part open.
    EXPECT_EQ(inner.rfind(base.Path() + "/kit-", 0), 0u) << inner;
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    ASSERT_TRUE(vqkit::WriteFile(dir.Path("sub/file"), "x"));
  }
  // The subfolder and its file went with the folder, while the base around it stays until its own
  // object ends.
  EXPECT_FALSE(vqkit::Exists(inner));
  EXPECT_TRUE(vqkit::Exists(base.Path()));
}

TEST(KitFiles, ReadWriteAppendAndAMissingFile) {
  vqkit::CTempDir dir;
  const std::string file = dir.Path("f");
  EXPECT_EQ(vqkit::ReadFile(file), "");
  EXPECT_EQ(vqkit::ReadFile(file, "<missing>"), "<missing>");
  // The length is given because a plain literal would end at the zero byte; the text must come
  // back with all three bytes.
  ASSERT_TRUE(vqkit::WriteFile(file, std::string("a\0b", 3)));
  EXPECT_EQ(vqkit::ReadFile(file, "<missing>"), std::string("a\0b", 3));
  ASSERT_TRUE(vqkit::AppendFile(file, "c"));
  EXPECT_EQ(vqkit::ReadFile(file), std::string("a\0bc", 4));
  ASSERT_TRUE(vqkit::WriteFile(file, ""));
  // An empty file gives "", not the text for a missing one.
  EXPECT_EQ(vqkit::ReadFile(file, "<missing>"), "");
  // Folders on the way are not created, so the write fails.
  EXPECT_FALSE(vqkit::WriteFile(dir.Path("no/such/folder/f"), "x"));
  ASSERT_TRUE(vqkit::LinkOrCopy(file, dir.Path("g")));
  EXPECT_TRUE(vqkit::Exists(dir.Path("g")));
  // With no source both the link and the copy fail, and the answer is false rather than an
  // exception.
  EXPECT_FALSE(vqkit::LinkOrCopy(dir.Path("missing"), dir.Path("h")));
}

}  // namespace
