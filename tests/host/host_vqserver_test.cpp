// The VQServer service: activating it starts the server stand-in on the board's station file,
// an export against it works, an import changes the station, and the change survives the
// unload and the next load because the server saves the station file on every change.
#include "HostServerSupport.h"
#include "HostTestSupport.h"

using hosttest::CHostTest;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class HostServerTest : public CHostTest {
 protected:
  // Activates VQServer on a free test address; null when no attempt worked.
  HANDLE ActivateServer() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      address_ = hosttest::TestAddress();
      WriteRegistry(hosttest::ServerEntry(address_));
      HANDLE h = ActivateService(u"VQServer", 2);
      if (h != nullptr) return h;
    }
    return nullptr;
  }
  std::string address_;
};

TEST_F(HostServerTest, ServerStartsStopsAndKeepsItsStation) {
  ASSERT_TRUE(e2e::WriteFile(Path("VQBoard/station.station"),
                             hosttest::ReadText(std::string(VQ_SOURCE_DIR) + "/sim/server/stations/sample.station")));
  WriteRegistry("");
  StartHost();
  HANDLE server = ActivateServer();
  ASSERT_NE(server, nullptr) << GetLastError() << "\n" << HostLog();
  WCHAR file[30];
  DWORD size = 60;  // the service's buffer for the file name
  EXPECT_EQ(GetServiceHandle(const_cast<LPWSTR>(u"VQS1:"), file, &size), server);
  EXPECT_EQ(vqtest::N(file), "vqserver");

  e2e::RunResult exported = e2e::RunExtract(dir_, {"export", Path("out.ini"), address_});
  ASSERT_EQ(exported.exitCode, 0) << exported.output << exported.errors;
  std::string config = hosttest::ReadText(Path("out.ini"));
  ASSERT_NE(config.find("Name=Diesel\r\n"), std::string::npos) << config;

  ASSERT_TRUE(e2e::WriteFile(Path("in.ini"), Replace(config, "Name=Diesel\r\n", "Name=Diesel Plus\r\n")));
  e2e::RunResult imported = e2e::RunExtract(dir_, {"import", Path("in.ini"), address_});
  ASSERT_EQ(imported.exitCode, 0) << imported.output << imported.errors;

  ASSERT_TRUE(DeregisterService(server)) << GetLastError();
  EXPECT_NE(HostLog().find("unload VQServer VQS1: program pid="), std::string::npos) << HostLog();
  EXPECT_NE(HostLog().find(" exit 0"), std::string::npos) << HostLog();
  EXPECT_NE(hosttest::ReadText(Path("VQBoard/station.station")).find("\"Diesel Plus\""), std::string::npos);
  // Down: nothing listens on the address any more.
  e2e::RunResult refused = e2e::RunExtract(dir_, {"export", Path("down.ini"), address_});
  EXPECT_NE(refused.exitCode, 0);

  server = ActivateService(u"VQServer", 2);
  ASSERT_NE(server, nullptr) << GetLastError() << "\n" << HostLog();
  exported = e2e::RunExtract(dir_, {"export", Path("again.ini"), address_});
  ASSERT_EQ(exported.exitCode, 0) << exported.output << exported.errors;
  EXPECT_NE(hosttest::ReadText(Path("again.ini")).find("Name=Diesel Plus\r\n"), std::string::npos);
  EXPECT_EQ(e2e::CountOf(HostLog(), " load VQServer VQS1:"), 2);
}

}  // namespace
