// vqhost with a service library: load notification, Init with the registry's context, every
// control code routed with its result, output and last error, Deinit, unload notification,
// and the failures of a load.
#include "HostTestSupport.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using hosttest::CHostTest;
using hosttest::WaitFor;

namespace {

const std::string kLibrary = VQ_TEST_SERVICE;

std::string TesterEntry(const std::string& context = "0x1234", const std::string& load = "1") {
  return "[Tester]\nPrefix=TST\nInstance=1\nLibrary=" + kLibrary + "\nContext=" + context + "\nLoad=" + load + "\n";
}

// The value behind "key=" in the first trace line that starts with head.
std::string TraceValue(const std::string& trace, const std::string& head, const std::string& key) {
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(head, 0) != 0) continue;
    size_t at = line.find(key + "=");
    if (at == std::string::npos) return "";
    size_t end = line.find(' ', at);
    return line.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
  }
  return "";
}

class HostLibraryTest : public CHostTest {
 protected:
  std::string Trace() const { return hosttest::ReadText(Path("TstService.trace")); }
};

TEST_F(HostLibraryTest, LoadRouteAndUnload) {
  WriteRegistry("; the test service\n" + TesterEntry());
  StartHost();

  // Load: notification with the module handle, then Init with the registry's context.
  std::string trace = Trace();
  std::string module = TraceValue(trace, "attach", "module");
  std::string context = TraceValue(trace, "init", "context");
  ASSERT_FALSE(module.empty()) << trace;
  EXPECT_EQ(TraceValue(trace, "init", "host"), "0x1234");
  // The context is a pointer of the library: beyond 32 bits on this platform, and it must
  // come back whole.
  ASSERT_GT(std::stoull(context, nullptr, 16), 0xFFFFFFFFull) << trace;
  EXPECT_NE(HostLog().find("load Tester TST1: library=" + kLibrary + " context=" + context), std::string::npos)
      << HostLog();

  WCHAR name[30] = {};
  DWORD size = sizeof name;
  HANDLE service = GetServiceHandle(const_cast<LPWSTR>(u"tst1:"), name, &size);
  ASSERT_NE(service, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(vqtest::N(name), "libvqtest_service.so");
  // One handle per loaded service in a process.
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"TST1"), nullptr, nullptr), service);

  struct Case {
    DWORD code;
    bool giveOut;
    DWORD outSize;
    BOOL result;
    DWORD lastError;  // 777 = untouched (the test sets 777 before each call)
    DWORD returned;   // 555 = untouched
    DWORD value;      // first 4 bytes of out (0xAAAAAAAA = untouched)
  };
  const Case cases[] = {
      {IOCTL_SERVICE_STATUS, true, 4, TRUE, 777, 4, 1},
      {IOCTL_SERVICE_STOP, true, 4, TRUE, 777, 555, 0xAAAAAAAA},
      {IOCTL_SERVICE_STATUS, true, 4, TRUE, 777, 4, 0},
      {IOCTL_SERVICE_START, false, 0, TRUE, 777, 555, 0xAAAAAAAA},
      {IOCTL_SERVICE_STATUS, true, 8, TRUE, 777, 4, 1},
      {IOCTL_SERVICE_STATUS, true, 3, FALSE, ERROR_INVALID_USER_BUFFER, 555, 0xAAAAAAAA},
      {IOCTL_SERVICE_STATUS, false, 4, FALSE, ERROR_INVALID_USER_BUFFER, 555, 0xAAAAAAAA},
      {0x0104002C, true, 4, FALSE, 777, 555, 0xAAAAAAAA},
      {0x00990004, true, 4, FALSE, 1234, 555, 0xAAAAAAAA},
      {0x01040028, true, 4, FALSE, ERROR_INVALID_PARAMETER, 555, 0xAAAAAAAA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << " outSize " << std::dec << c.outSize);
    DWORD out[2] = {0xAAAAAAAA, 0xAAAAAAAA};
    DWORD returned = 555;
    SetLastError(777);
    BOOL result = ServiceIoControl(service, c.code, nullptr, 0, c.giveOut ? out : nullptr, c.outSize, &returned, nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(out[0], c.value);
    EXPECT_EQ(out[1], 0xAAAAAAAAu);
  }

  // Input reaches the service and output comes back; bytes it does not write stay.
  const char in[] = {'a', 'b', 'c'};
  char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  DWORD returned = 0;
  ASSERT_TRUE(ServiceIoControl(service, 0x00990000, const_cast<char*>(in), 3, out, 6, &returned, nullptr));
  EXPECT_EQ(std::string(out, 6), "cbaxxx");
  EXPECT_EQ(returned, 3u);
  // No returned pointer given: the service sees none and nothing is written.
  ASSERT_TRUE(ServiceIoControl(service, 0x00990000, const_cast<char*>(in), 2, out, 6, nullptr, nullptr));
  EXPECT_EQ(std::string(out, 6), "baaxxx");

  // Buffers up to 64 KiB each way travel whole; larger ones are refused before they leave.
  std::vector<unsigned char> big(65536), back(65536, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(ServiceIoControl(service, 0x00990000, big.data(), 65536, back.data(), 65536, &returned, nullptr))
      << GetLastError();
  EXPECT_EQ(returned, 65536u);
  EXPECT_EQ(back.front(), big.back());
  EXPECT_EQ(back.back(), big.front());
  big.push_back(0);
  EXPECT_FALSE(ServiceIoControl(service, 0x00990000, big.data(), 65537, back.data(), 16, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // IOControl receives the context that Init returned, all 64 bits of it.
  uint64_t seen = 0;
  ASSERT_TRUE(ServiceIoControl(service, 0x00990008, nullptr, 0, &seen, 8, nullptr, nullptr));
  EXPECT_EQ(seen, std::stoull(context, nullptr, 16));

  // The control command drives the same host from another process.
  EXPECT_EQ(Vqhost({"ctl", "TST1:", "stop"}).output, "1\n");
  e2e::RunResult status = Vqhost({"ctl", "TST1:", "status"});
  EXPECT_EQ(status.output, "0\n");
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(Vqhost({"ctl", "TST1:", "start"}).output, "1\n");
  EXPECT_EQ(Vqhost({"ctl", "TST1:", "status"}).output, "1\n");
  e2e::RunResult unknown = Vqhost({"ctl", "TST1:", "0x01040028"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.errors.find("error 87"), std::string::npos) << unknown.errors;
  e2e::RunResult list = Vqhost({"list"});
  EXPECT_EQ(list.output, "TST1: Tester library=" + kLibrary + " context=" + context + "\n");

  // Unload: Deinit with the same context, then the unload notification.
  ASSERT_TRUE(DeregisterService(service)) << GetLastError();
  trace = Trace();
  EXPECT_EQ(TraceValue(trace, "deinit", "context"), context);
  EXPECT_EQ(TraceValue(trace, "detach", "module"), module);
  EXPECT_LT(trace.find("deinit"), trace.find("detach"));
  EXPECT_NE(HostLog().find("unload Tester TST1: library=" + kLibrary + " deinit=1"), std::string::npos);
  // The old handle names nothing now; the service is not found any more.
  SetLastError(0);
  DWORD value = 0;
  EXPECT_FALSE(ServiceIoControl(service, IOCTL_SERVICE_STATUS, nullptr, 0, &value, 4, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), nullptr, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_EQ(Vqhost({"list"}).output, "");

  // The thread that outlived Deinit still runs in the mapped library, and the host with it.
  EXPECT_TRUE(WaitFor([&] { return Trace().find("late thread") != std::string::npos; }, 3000));
  EXPECT_TRUE(hosttest::ProcessAlive(host_.Pid()));

  // Loaded again by name: notification and Init again, a new handle.
  HANDLE again = ActivateService(u"tester", 2);
  ASSERT_NE(again, nullptr) << GetLastError();
  EXPECT_NE(again, service);
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), nullptr, nullptr), again);
  EXPECT_EQ(e2e::CountOf(Trace(), "attach module="), 2);
  EXPECT_EQ(ActivateService(u"Tester", 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  // The host unloads it when it stops.
  host_.Stop();
  EXPECT_EQ(e2e::CountOf(Trace(), "detach module="), 2);
  std::string log = HostLog();
  EXPECT_NE(log.find("host stop"), std::string::npos) << log;
  EXPECT_EQ(e2e::CountOf(log, "unload Tester TST1:"), 2) << log;
}

// Control codes of one service are not queued behind each other: a status query is answered
// while a slow call of the same service runs. An unload refuses new calls at once and waits
// for the one under way before Deinit.
TEST_F(HostLibraryTest, ControlCodesRunBesideEachOtherAndAnUnloadWaitsForThoseUnderWay) {
  WriteRegistry(TesterEntry());
  StartHost();
  HANDLE service = GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), nullptr, nullptr);
  ASSERT_NE(service, INVALID_HANDLE_VALUE) << GetLastError();
  auto slow = [&](DWORD ms) {
    return std::thread([service, ms] {
      DWORD in = ms;
      EXPECT_TRUE(ServiceIoControl(service, 0x00990010, &in, 4, nullptr, 0, nullptr, nullptr)) << GetLastError();
    });
  };
  auto status = [&](DWORD& value) {
    auto before = std::chrono::steady_clock::now();
    BOOL ok = ServiceIoControl(service, IOCTL_SERVICE_STATUS, nullptr, 0, &value, 4, nullptr, nullptr);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    return std::make_pair(ok, ms);
  };

  std::thread first = slow(3000);
  ASSERT_TRUE(WaitFor([&] { return Trace().find("slow begin") != std::string::npos; }, 5000)) << Trace();
  DWORD value = 0;
  auto [ok, ms] = status(value);
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, 1u);
  EXPECT_LT(ms, 1000.0);
  EXPECT_EQ(Trace().find("slow end"), std::string::npos) << "the status call waited for the slow one";
  first.join();

  std::thread second = slow(1500);
  ASSERT_TRUE(WaitFor([&] { return e2e::CountOf(Trace(), "slow begin") == 2; }, 5000)) << Trace();
  std::thread unload([service] { EXPECT_TRUE(DeregisterService(service)) << GetLastError(); });
  // Once the unload has begun, a new call is refused at once.
  bool refused = WaitFor([&] {
    DWORD v = 0;
    auto [accepted, took] = status(v);
    EXPECT_LT(took, 1000.0);
    return !accepted && GetLastError() == static_cast<DWORD>(ERROR_INVALID_HANDLE);
  }, 5000);
  EXPECT_TRUE(refused);
  second.join();
  unload.join();
  std::string trace = Trace();
  size_t lastEnd = trace.rfind("slow end");
  ASSERT_NE(lastEnd, std::string::npos) << trace;
  EXPECT_LT(lastEnd, trace.find("deinit")) << trace;
}

TEST_F(HostLibraryTest, FailedLoadsAreRecordedAndTheHostGoesOn) {
  WriteRegistry("[VQLog]\nPrefix=VQL\nLibrary=libVQLog-missing.so\nLoad=1\n"
                "[Refused]\nPrefix=TST\nInstance=2\nLibrary=" + kLibrary + "\nContext=0xDEAD\n"
                "[NoEntries]\nPrefix=XYZ\nLibrary=" + kLibrary + "\n"
                "[Broken]\nPrefix=TOOLONG\nLibrary=x.so\n"
                "[Twice]\nPrefix=TST\nInstance=3\nProgram=x\nLibrary=y\n" +
                TesterEntry("0", "0") + "[Shadow]\nPrefix=tst\nInstance=1\nLibrary=" + kLibrary + "\n");
  StartHost();
  std::string log = HostLog();
  EXPECT_NE(log.find("load-failed VQLog VQL1: error=126 library=libVQLog-missing.so"), std::string::npos) << log;
  EXPECT_NE(log.find("registry [Broken] skipped: Prefix must be three letters or digits"), std::string::npos) << log;
  EXPECT_NE(log.find("registry [Twice] skipped: give either Library or Program"), std::string::npos) << log;
  EXPECT_NE(log.find("host ready"), std::string::npos);

  struct Case {
    const char16_t* name;
    DWORD error;
  };
  const Case cases[] = {
      {u"VQLog", ERROR_MOD_NOT_FOUND},
      {u"Refused", ERROR_GEN_FAILURE},  // Init returned 0
      {u"NoEntries", ERROR_PROC_NOT_FOUND},
      {u"Broken", ERROR_SERVICE_DOES_NOT_EXIST},
      {u"Nobody", ERROR_SERVICE_DOES_NOT_EXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vqtest::N(reinterpret_cast<const WCHAR*>(c.name)));
    SetLastError(0);
    EXPECT_EQ(ActivateService(reinterpret_cast<LPCWSTR>(c.name), 2), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A refused Init is followed by the unload notification.
  std::string trace = Trace();
  EXPECT_NE(trace.find("init host=0xdead"), std::string::npos) << trace;
  EXPECT_NE(trace.find("detach"), std::string::npos) << trace;

  // A refused load notification refuses the load, without Init.
  ASSERT_TRUE(e2e::WriteFile(Path("TstService.refuse"), "x"));
  EXPECT_EQ(ActivateService(u"Tester", 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  unlink(Path("TstService.refuse").c_str());

  // Two services cannot have the same device name at once.
  HANDLE tester = ActivateService(u"Tester", 2);
  ASSERT_NE(tester, nullptr) << GetLastError();
  EXPECT_EQ(ActivateService(u"Shadow", 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // Malformed device names and buffers too small for the file name.
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"TST:"), nullptr, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WCHAR small[4];
  DWORD size = sizeof small;
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), small, &size), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, sizeof(WCHAR) * (strlen("libvqtest_service.so") + 1));
  EXPECT_FALSE(DeregisterService(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A registry entry added while the host runs is found at the next activation.
  WriteRegistry(TesterEntry("0", "0") + "[Late]\nPrefix=LAT\nLibrary=libVQLog-missing.so\n");
  EXPECT_EQ(ActivateService(u"Late", 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_NE(HostLog().find("load-failed Late LAT1:"), std::string::npos);
}

TEST_F(HostLibraryTest, ARootBeyondTheSocketPathLimitIsServedAllTheSame) {
  root_ = Path(std::string(120, 'r'));  // <root>/.vqplatform/services is then over 108 bytes
  ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Path("VQBoard").c_str(), 0700), 0);
  setenv("VQ_ROOT", root_.c_str(), 1);
  WriteRegistry(TesterEntry());
  StartHost();
  HANDLE service = GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), nullptr, nullptr);
  ASSERT_NE(service, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(Vqhost({"ctl", "TST1:", "status"}).output, "1\n");
  EXPECT_TRUE(DeregisterService(service));
}

TEST(HostWithoutHost, CallsFailWithNotReady) {
  e2e::CTempDir dir;
  setenv("VQ_ROOT", dir.Path().c_str(), 1);
  EXPECT_EQ(ActivateService(u"VQServer", 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"VQS1:"), nullptr, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  e2e::RunResult list = e2e::RunProgram(hosttest::Bin("vqhost"), {"--root", dir.Path(), "list"});
  EXPECT_EQ(list.exitCode, 1);
  unsetenv("VQ_ROOT");
}

// Without a host, every command of vqhost that needs one says so in the same words, naming the
// device root it looked at, and ends with 1.
TEST(HostWithoutHost, EveryCommandSaysThatNoHostRuns) {
  e2e::CTempDir dir;
  const std::string noHost = "vqhost: no service host runs on " + dir.Path();
  struct Case {
    std::vector<std::string> command;
    std::string errors;
  };
  const Case cases[] = {
      {{"list"}, noHost + "\n"},
      {{"ctl", "VQL1:", "status"}, noHost + ", so no service VQL1: is loaded\n"},
      {{"ctl", "VQS1:", "stop"}, noHost + ", so no service VQS1: is loaded\n"},
      {{"unload", "VQL1:"}, noHost + ", so no service VQL1: is loaded\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    std::vector<std::string> args = {"--root", dir.Path()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    e2e::RunResult run = e2e::RunProgram(hosttest::Bin("vqhost"), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
  }
}

}  // namespace
