// vqhost with service programs: started with device paths mapped in their arguments, loaded
// once ready, ended with SIGTERM (SIGKILL after the stop time-out) when deregistered, and
// recorded when they end by themselves; calls from inside the host's own process.
#include "HostTestSupport.h"

#include <cstring>

using hosttest::CHostTest;
using hosttest::ProcessAlive;
using hosttest::WaitFor;

namespace {

std::string Entry(const std::string& name, const std::string& prefix, const std::string& extra,
                  const std::string& more = "") {
  return "[" + name + "]\nPrefix=" + prefix + "\nProgram=" + hosttest::TestBin("vqtest_program") +
         "\nArguments=--ready \\VQBoard\\run\\" + name + ".ready " + extra + "\nReadyFile=\\VQBoard\\run\\" + name +
         ".ready\n" + more;
}

// The pid the program wrote into its ready file ("ready <pid>").
pid_t ReadyPid(const std::string& path) {
  std::string text = hosttest::ReadText(path);
  return text.rfind("ready ", 0) == 0 ? static_cast<pid_t>(atoi(text.c_str() + 6)) : -1;
}

class HostProgramTest : public CHostTest {};

TEST_F(HostProgramTest, StartedWhenActivatedAndEndedWhenDeregistered) {
  WriteRegistry(Entry("Worker", "WRK", "", "StopTimeout=3000\n") +
                Entry("Stubborn", "STB", "--ignore-term", "StopTimeout=300\n") +
                Entry("Brief", "BRF", "--exit-after 200 --exit-code 3"));
  StartHost();

  HANDLE worker = ActivateService(u"Worker", 2);
  ASSERT_NE(worker, nullptr) << GetLastError() << "\n" << HostLog();
  // Ready when the activation returns: its ready file (a device path, mapped) is there.
  pid_t pid = ReadyPid(Path("VQBoard/run/Worker.ready"));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessAlive(pid));
  WCHAR file[30];
  DWORD size = sizeof file;
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"WRK1:"), file, &size), worker);
  EXPECT_EQ(vqtest::N(file), "vqtest_program");
  EXPECT_EQ(Vqhost({"ctl", "WRK1:", "status"}).output, "1\n");
  e2e::RunResult start = Vqhost({"ctl", "WRK1:", "start"});
  EXPECT_EQ(start.exitCode, 1);
  EXPECT_NE(start.errors.find("error 50"), std::string::npos) << start.errors;
  EXPECT_NE(HostLog().find("load Worker WRK1: program=" + hosttest::TestBin("vqtest_program") + " pid=" +
                           std::to_string(pid)),
            std::string::npos)
      << HostLog();

  ASSERT_TRUE(DeregisterService(worker)) << GetLastError();
  EXPECT_FALSE(ProcessAlive(pid));  // ended and reaped before the call returned
  EXPECT_NE(HostLog().find("unload Worker WRK1: program pid=" + std::to_string(pid) + " exit 0"), std::string::npos)
      << HostLog();
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"WRK1:"), nullptr, nullptr), INVALID_HANDLE_VALUE);

  // A program that outlasts SIGTERM is killed after its stop time-out.
  HANDLE stubborn = ActivateService(u"Stubborn", 2);
  ASSERT_NE(stubborn, nullptr) << GetLastError();
  pid_t stubbornPid = ReadyPid(Path("VQBoard/run/Stubborn.ready"));
  ASSERT_TRUE(DeregisterService(stubborn));
  EXPECT_FALSE(ProcessAlive(stubbornPid));
  EXPECT_NE(HostLog().find("unload Stubborn STB1: program pid=" + std::to_string(stubbornPid) +
                           " signal 9 killed after 300 ms"),
            std::string::npos)
      << HostLog();

  // A program that ends by itself is recorded, counts as unloaded and can be started again.
  HANDLE brief = ActivateService(u"Brief", 2);
  ASSERT_NE(brief, nullptr) << GetLastError();
  ASSERT_TRUE(WaitFor([&] { return HostLog().find("ended Brief BRF1:") != std::string::npos; }));
  EXPECT_NE(HostLog().find(" exit 3"), std::string::npos);
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"BRF1:"), nullptr, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeregisterService(brief));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_NE(ActivateService(u"Brief", 2), nullptr) << GetLastError();
}

TEST_F(HostProgramTest, LoadFailuresOfPrograms) {
  // Slow waits without ever making the file the host waits for; Quitter ends at once.
  WriteRegistry("[Slow]\nPrefix=SLW\nProgram=" + hosttest::TestBin("vqtest_program") +
                "\nReadyFile=\\VQBoard\\run\\never.ready\nReadyTimeout=300\n"
                "[Gone]\nPrefix=GON\nProgram=no-such-program\n"
                "[Quitter]\nPrefix=QUI\nProgram=" + hosttest::TestBin("vqtest_program") +
                "\nArguments=--exit-after 0 --exit-code 4\nReadyFile=\\VQBoard\\run\\never.ready\n");
  StartHost();
  struct Case {
    const char16_t* name;
    DWORD error;
    const char* record;
  };
  const Case cases[] = {
      {u"Slow", ERROR_TIMEOUT, "not ready within 300 ms"},
      {u"Gone", ERROR_FILE_NOT_FOUND, "load-failed Gone GON1: error=2 program=no-such-program: not found"},
      {u"Quitter", ERROR_GEN_FAILURE, "ended at once (exit 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(ActivateService(reinterpret_cast<LPCWSTR>(c.name), 2), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_NE(HostLog().find(c.record), std::string::npos) << HostLog();
  }
  EXPECT_EQ(Vqhost({"list"}).output, "");  // nothing left loaded, nothing left running
}

TEST_F(HostProgramTest, CallsFromInsideTheHostAndUnloadAtHostEnd) {
  WriteRegistry("[Tester]\nPrefix=TST\nLibrary=" + std::string(VQ_TEST_SERVICE) + "\nLoad=1\n" +
                Entry("Worker", "WRK", "", "Load=1\n"));
  StartHost();
  pid_t pid = ReadyPid(Path("VQBoard/run/Worker.ready"));
  ASSERT_GT(pid, 0) << HostLog();
  e2e::RunResult list = Vqhost({"list"});
  EXPECT_NE(list.output.find("TST1: Tester library="), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("WRK1: Worker program="), std::string::npos) << list.output;

  HANDLE tester = GetServiceHandle(const_cast<LPWSTR>(u"TST1:"), nullptr, nullptr);
  ASSERT_NE(tester, INVALID_HANDLE_VALUE);
  // The service, in the host's process, activates and deregisters another service.
  const std::u16string name = u"Worker";
  unsigned char out[2] = {9, 9};
  ASSERT_TRUE(ServiceIoControl(tester, 0x0099000C, const_cast<char16_t*>(name.data()),
                               static_cast<DWORD>(name.size() * 2), out, 2, nullptr, nullptr));
  EXPECT_EQ(out[0], 0);  // already running
  HANDLE worker = GetServiceHandle(const_cast<LPWSTR>(u"WRK1:"), nullptr, nullptr);
  ASSERT_TRUE(DeregisterService(worker));
  ASSERT_TRUE(ServiceIoControl(tester, 0x0099000C, const_cast<char16_t*>(name.data()),
                               static_cast<DWORD>(name.size() * 2), out, 2, nullptr, nullptr));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(e2e::CountOf(HostLog(), "unload Worker WRK1:"), 2);

  // At its end the host unloads everything, the last loaded first.
  ASSERT_NE(ActivateService(u"Worker", 2), nullptr);
  pid = ReadyPid(Path("VQBoard/run/Worker.ready"));
  ASSERT_TRUE(host_.Signal(SIGTERM, 15000));
  EXPECT_TRUE(WIFEXITED(host_.Status()) && WEXITSTATUS(host_.Status()) == 0);
  EXPECT_FALSE(ProcessAlive(pid));
  std::string log = HostLog();
  size_t worker3 = log.rfind("unload Worker WRK1:");
  size_t testerUnload = log.find("unload Tester TST1:");
  ASSERT_NE(worker3, std::string::npos);
  ASSERT_NE(testerUnload, std::string::npos);
  EXPECT_LT(worker3, testerUnload);
  EXPECT_NE(log.find("host stop"), std::string::npos);
}

TEST_F(HostProgramTest, OneHostPerRoot) {
  WriteRegistry("");
  StartHost();
  e2e::RunResult second = e2e::RunProgram(hosttest::Bin("vqhost"), {"--root", root_, "--quiet"}, {}, 5000);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.errors.find("another service host runs on"), std::string::npos) << second.errors;
  EXPECT_EQ(Vqhost({"list"}).exitCode, 0);  // the first one still serves
}

}  // namespace
