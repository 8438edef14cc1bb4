// The VQ2Serial service: while it is loaded its program holds "VQF1:" open without sharing,
// so an exclusive open is refused; once it is unloaded the open is allowed.
#include "HostTestSupport.h"

using hosttest::CHostTest;

namespace {

const char kGatewayEntry[] =
    "[VQ2Serial]\nPrefix=VQ2\nInstance=1\nProgram=vq2serial\n"
    "Arguments=--device VQF1: --ready-file \\VQBoard\\run\\VQ2Serial.ready\n"
    "ReadyFile=\\VQBoard\\run\\VQ2Serial.ready\n";

HANDLE OpenExclusive() {
  return CreateFileW(u"VQF1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class HostGatewayTest : public CHostTest {};

TEST_F(HostGatewayTest, GatewayHoldsTheControllerWhileLoaded) {
  ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/usb.ini"), "[VQF1]\nPresent=1\nSerial=VQ0001234\n"));
  hosttest::CChild driver;
  ASSERT_TRUE(driver.Start({hosttest::Bin("vqusbdriver"), "--root", root_}, Path("usb.out")));
  HANDLE probe = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(hosttest::WaitFor([&] { return (probe = OpenExclusive()) != INVALID_HANDLE_VALUE; }))
      << GetLastError() << hosttest::ReadText(Path("usb.out"));
  CloseHandle(probe);

  WriteRegistry(kGatewayEntry);
  StartHost();
  HANDLE gateway = ActivateService(u"VQ2Serial", 2);
  ASSERT_NE(gateway, nullptr) << GetLastError() << "\n" << HostLog();
  WCHAR file[30];
  DWORD size = 60;
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"VQ21:"), file, &size), gateway);
  EXPECT_EQ(vqtest::N(file), "vq2serial");

  SetLastError(0);
  EXPECT_EQ(OpenExclusive(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  ASSERT_TRUE(DeregisterService(gateway)) << GetLastError();
  EXPECT_NE(HostLog().find("unload VQ2Serial VQ21: program pid="), std::string::npos) << HostLog();
  HANDLE device = OpenExclusive();
  EXPECT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  // And the gateway, loaded again meanwhile, waits for the controller and takes it when free.
  gateway = ActivateService(u"VQ2Serial", 2);
  ASSERT_NE(gateway, nullptr) << GetLastError();
  CloseHandle(device);
  EXPECT_TRUE(hosttest::WaitFor([] {
    HANDLE h = OpenExclusive();
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
  }, 5000));
  EXPECT_TRUE(DeregisterService(gateway));
}

}  // namespace
