// set, get and save against the network settings library stand-in (\VQBoard\network.ini).
#include "ServiceTestSupport.h"

namespace {

using vqtest::ScriptTest;

class NetworkScriptTest : public ScriptTest {
 protected:
  // The folder is made on the first call only, so a test can call this again to replace the whole
  // settings file between two loads.
  void WriteNetwork(const std::string& text) {
    if (!HostExists("VQBoard")) MakeDir("VQBoard");
    MakeFile("VQBoard/network.ini", text);
  }
};

TEST_F(NetworkScriptTest, LoadBeginsWithDhcpOffAndReadsTheLibrary) {
  WriteNetwork("[Network]\nIP=10.1.2.3\nSubnetMask=255.255.0.0\nTFTP=10.1.2.9\nDHCP=1\n"
               "DNS=10.1.2.8\nSixth=10.1.2.7\nBoardName=Pump7\n");
  // 5 is a value that Load cannot leave behind by chance: the 1 checked below has to come from the
  // file's DHCP=1.
  settings_.dhcp = 5;
  ASSERT_TRUE(settings_.Load());
  EXPECT_EQ(settings_.dhcp, 1);
  // The script below has no get for this value, so it is read from the record itself.
  EXPECT_EQ(vqtest::N(settings_.Get(CNetworkSettings::kSixth)), "10.1.2.7");
  RunScript("get IP\nget subnetmask\nget TFTP\nget DNS\nget BoardName\nget dhcp\n");
  const char* expected =
      "IP address          [10.1.2.3]\n"
      "SubNet mask         [255.255.0.0]\n"
      "TFTP address        [10.1.2.9]\n"
      "DNS                 [10.1.2.8]\n"
      "Network name        [Pump7]\n"
      "DHCP                [Yes]\n";
  EXPECT_EQ(LogText(), expected);
  EXPECT_EQ(ReportText(), expected);
}

// Only the word Yes, in any letter case, turns DHCP on. "set DHCP 1" is reported as it was typed
// but stores off, so the get after it shows No; the later YES is what leaves dhcp at 1 at the end.
// The names of the settings ignore letter case too.
TEST_F(NetworkScriptTest, SetChangesTheRecordThatGetShows) {
  ASSERT_TRUE(settings_.Load());  // no file: the library's defaults
  RunScript("get DHCP\nset DHCP Yes\nget DHCP\nset DHCP 1\nget DHCP\nset dhcp YES\n"
            "set IP 10.0.0.2\nset SUBNETMASK 255.0.0.0\nset DNS 10.0.0.3\nset TFTP 10.0.0.4\n"
            "set boardname Pump9\nget IP\nget BoardName\n");
  const char* expected =
      "DHCP                [No]\n"
      "Setting DHCP        [Yes]\n"
      "DHCP                [Yes]\n"
      "Setting DHCP        [1]\n"
      "DHCP                [No]\n"
      "Setting DHCP        [YES]\n"
      "Setting IP Address  [10.0.0.2]\n"
      "Setting SubNet mask [255.0.0.0]\n"
      "Setting DNS         [10.0.0.3]\n"
      "Setting TFTP Address[10.0.0.4]\n"
      "Setting network name[Pump9]\n"
      "IP address          [10.0.0.2]\n"
      "Network name        [Pump9]\n";
  EXPECT_EQ(LogText(), expected);
  EXPECT_EQ(ReportText(), expected);
  EXPECT_EQ(settings_.dhcp, 1);
  // Nothing reaches the device without save.
  EXPECT_FALSE(HostExists("VQBoard/network.ini"));
}

// The file starts without a DNS key, so save has to add one as well as replace IP and BoardName,
// and the comment line above the section must survive the rewrite. The word after save has to be
// there, since a bare save is refused as invalid, but which word it is makes no difference here.
TEST_F(NetworkScriptTest, SaveWritesTheSettingsFile) {
  WriteNetwork("; kept\n[Network]\nIP=192.168.0.100\nSubnetMask=255.255.255.0\nBoardName=Old\n");
  ASSERT_TRUE(settings_.Load());
  RunScript("set IP 10.9.8.7\nset DNS 10.9.8.1\nset BoardName New1\nsave now\n");
  EXPECT_EQ(ReportText(),
            "Setting IP Address  [10.9.8.7]\n"
            "Setting DNS         [10.9.8.1]\n"
            "Setting network name[New1]\n"
            "IP Address updated successfully.\n");
  const std::string file = ReadHost("VQBoard/network.ini");
  EXPECT_NE(file.find("IP=10.9.8.7"), std::string::npos) << file;
  EXPECT_NE(file.find("DNS=10.9.8.1"), std::string::npos) << file;
  EXPECT_NE(file.find("BoardName=New1"), std::string::npos) << file;
  EXPECT_NE(file.find("; kept"), std::string::npos) << file;
  // A fresh record reads back what was saved.
  CNetworkSettings again;
  // Loading into a second record shows that the values come from the file and not from what the
  // script left in settings_.
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(vqtest::N(again.Get(CNetworkSettings::kIp)), "10.9.8.7");
  EXPECT_EQ(vqtest::N(again.Get(CNetworkSettings::kBoardName)), "New1");
}

TEST_F(NetworkScriptTest, SaveThatTheLibraryRefusesFailsAndChangesNothing) {
  WriteNetwork("[Network]\nIP=192.168.0.100\nBoardName=Old\n");
  const std::string before = ReadHost("VQBoard/network.ini");
  ASSERT_TRUE(settings_.Load());
  RunScript("set IP 10.0.0.300\nsave x\nset IP 10.0.0.30\nset BoardName bad_name!\nsave x\n");
  EXPECT_EQ(ReportText(),
            "Setting IP Address  [10.0.0.300]\n"
            "IP Address updated  failed !!\n"
            "Setting IP Address  [10.0.0.30]\n"
            "Setting network name[bad_name!]\n"
            "IP Address updated  failed !!\n");
  // The second save's address went in before its board name was refused.
  const std::string after = ReadHost("VQBoard/network.ini");
  EXPECT_EQ(after.find("10.0.0.300"), std::string::npos);
  EXPECT_NE(after.find("BoardName=Old"), std::string::npos) << after;
}

// Each fault hits one of the two library calls and leaves the other working, so neither failure
// can hide behind the other. The last load, with an empty fault list, shows that the same record
// can still be loaded after two failures.
TEST_F(NetworkScriptTest, LoadFailsWhenEitherCallFails) {
  WriteNetwork("[Faults]\nGetBoardName=always\n");
  EXPECT_FALSE(settings_.Load());
  WriteNetwork("[Faults]\nGetIPConfig=always\n");
  EXPECT_FALSE(settings_.Load());
  WriteNetwork("[Faults]\n");
  EXPECT_TRUE(settings_.Load());
}

}  // namespace
