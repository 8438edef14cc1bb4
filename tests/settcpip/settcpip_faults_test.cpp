// Test faults: the n-th call of a function in a process fails, as the [Faults] section of
// network.ini or VQ_SETTCPIP_FAULTS says. Calls are counted per process, so each case runs
// its calls in a child process of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "SetTcpipTestSupport.h"

namespace vqtest {
namespace {

// Runs calls in a fresh child process and returns the text it produced ("" when it died).
std::string InChild(const std::function<std::string()>& calls) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = calls();
    ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// One character per call of SetBoardName: '+' succeeded, '-' failed.
std::string SetNameCalls(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += SetName("Board" + std::to_string(i)) > 0 ? '+' : '-';
  return out;
}

class FaultTest : public NetworkTest {
 protected:
  void TearDown() override {
    unsetenv("VQ_SETTCPIP_FAULTS");
    NetworkTest::TearDown();
  }
};

TEST_F(FaultTest, FaultsSectionPicksTheFailingCalls) {
  const struct {
    const char* setting;
    const char* calls;
  } cases[] = {
      {"1", "-+++"}, {"3", "++-+"}, {"2+", "+---"}, {"1,3", "-+-+"}, {"1, 3+", "-+--"},
      {"always", "----"}, {"ALWAYS", "----"}, {"never", "++++"}, {"0", "++++"}, {"", "++++"},
      {"bogus", "++++"}, {"0+", "++++"}, {"-1", "++++"},
  };
  for (const auto& c : cases) {
    WriteNetworkIni(std::string("[Faults]\nSetBoardName=") + c.setting + "\n");
    EXPECT_EQ(InChild([] { return SetNameCalls(4); }), c.calls) << c.setting;
  }
}

TEST_F(FaultTest, EachFunctionCountsItsOwnCallsAndAFailedCallChangesNothing) {
  WriteNetworkIni("[Faults]\nSetIPConfig=2\nGetIPConfig=1\n[Network]\nIP=10.0.0.1\n");
  std::string out = InChild([] {
    std::string r;
    r += SetName("Other") > 0 ? '+' : '-';                                          // not counted for SetIPConfig
    r += SetIp("10.0.0.2", "255.255.255.0", "", 0, "") != 0 ? '+' : '-';           // SetIPConfig call 1
    r += SetIp("10.0.0.3", "255.255.255.0", "", 0, "") != 0 ? '+' : '-';           // call 2 fails
    Record rec;
    r += GetIPConfig(&rec.ip.value, &rec.mask.value, &rec.tftp.value, &rec.dhcp, &rec.dns.value,
                     &rec.sixth.value) != 0 ? '+' : '-';                          // GetIPConfig call 1 fails
    r += N(rec.ip.value).empty() ? 'e' : 'x';                                     // buffers untouched
    r += rec.GetAll() ? '+' : '-';
    r += " " + N(rec.ip.value);
    return r;
  });
  EXPECT_EQ(out, "++--e+ 10.0.0.2");
  // The faults outlive the saves: the section is still in the file.
  EXPECT_NE(ReadHost(kFile).find("[Faults]\nSetIPConfig=2\nGetIPConfig=1\n"), std::string::npos);
}

TEST_F(FaultTest, EnvironmentSettingAddsToTheFile) {
  WriteNetworkIni("[Faults]\nSetBoardName=4\n");
  setenv("VQ_SETTCPIP_FAULTS", "GetIPConfig=always; setboardname=1,2", 1);
  EXPECT_EQ(InChild([] { return SetNameCalls(5); }), "--+-+");  // 1, 2 from the environment, 4 from the file
  std::string gets = InChild([] {
    Record r;
    std::string out;
    out += GetIPConfig(&r.ip.value, &r.mask.value, &r.tftp.value, &r.dhcp, &r.dns.value, &r.sixth.value) != 0 ? '+'
                                                                                                             : '-';
    out += GetBoardName(&r.name.value) > 0 ? '+' : '-';
    return out;
  });
  EXPECT_EQ(gets, "-+");
}

TEST_F(FaultTest, EveryCallFromTheFirstFailsAndWritesNothing) {
  // The device service tries a save up to five times: "1+" fails every one of them.
  WriteNetworkIni("[Faults]\nSetIPConfig=1+\n");
  std::string out = InChild([] {
    std::string r;
    for (int i = 0; i < 5; ++i) r += SetIp("10.0.0.2", "255.255.255.0", "", 0, "") != 0 ? '+' : '-';
    return r;
  });
  EXPECT_EQ(out, "-----");
  EXPECT_EQ(ReadHost(kFile), "[Faults]\nSetIPConfig=1+\n");
}

}  // namespace
}  // namespace vqtest
