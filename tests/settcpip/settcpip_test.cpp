// The network settings library as the device service uses it: defaults, set and get, the
// checks that refuse bad values without writing, the file kept whole, the caller's strings.
#include <dlfcn.h>
#include <sys/stat.h>

#include <thread>

#include "SetTcpipTestSupport.h"

namespace vqtest {
namespace {

TEST_F(NetworkTest, MissingFileGivesDefaultsInTheCallersBuffers) {
  Record r;
  // The pointer is kept from before the call, so the comparison below can tell text written in
  // place from a string that was swapped for a new one.
  BSTR ipBuffer = r.ip.value;
  ASSERT_TRUE(r.GetAll());
  EXPECT_EQ(N(r.ip.value), "192.168.0.100");
  EXPECT_EQ(N(r.mask.value), "255.255.255.0");
  EXPECT_EQ(N(r.tftp.value), "");
  EXPECT_EQ(r.dhcp, 0);
  EXPECT_EQ(N(r.dns.value), "");
  EXPECT_EQ(N(r.sixth.value), "");
  EXPECT_EQ(N(r.name.value), "VQBoard");
  // Written in place: the caller keeps its 260-character buffer.
  EXPECT_EQ(r.ip.value, ipBuffer);
  EXPECT_EQ(SysStringLen(r.ip.value), 260u);
  EXPECT_FALSE(HostExists(kFile)) << "reading must not create the file";
}

TEST_F(NetworkTest, SetValuesComeBackAndEachSetKeepsTheOtherFields) {
  // SetIPConfig has no argument for Sixth, so its value can only survive the saves below if each
  // one carries it over from the file.
  WriteNetworkIni("[Network]\nSixth=10.9.9.9\n");
  ASSERT_NE(SetIp("10.0.0.5", "255.255.0.0", "10.0.0.1", 0, "10.0.0.2"), 0);
  ASSERT_GT(SetName("Pump-Station7"), 0);
  ASSERT_NE(SetIp("10.0.0.6", "255.255.255.128", "", 0, ""), 0);
  Record r;
  ASSERT_TRUE(r.GetAll());
  EXPECT_EQ(N(r.ip.value), "10.0.0.6");
  EXPECT_EQ(N(r.mask.value), "255.255.255.128");
  EXPECT_EQ(N(r.tftp.value), "");
  EXPECT_EQ(N(r.dns.value), "");
  EXPECT_EQ(N(r.sixth.value), "10.9.9.9");
  EXPECT_EQ(N(r.name.value), "Pump-Station7");
  EXPECT_NE(ReadHost(kFile).find("IP=10.0.0.6\n"), std::string::npos) << ReadHost(kFile);
}

TEST_F(NetworkTest, DhcpFlagIsAnyNonZeroValueAndAllowsEmptyAddresses) {
  // The device service widens its 16-bit flag with its sign: -1 is "on" too.
  ASSERT_NE(SetIp("", "", "", -1, ""), 0);
  Record r;
  ASSERT_TRUE(r.GetAll());
  // The flag is reduced to 0 or 1 on its way through the file: -1 went in, 1 comes out.
  EXPECT_EQ(r.dhcp, 1);
  EXPECT_EQ(N(r.ip.value), "");
  EXPECT_EQ(N(r.mask.value), "");
  ASSERT_NE(SetIp("10.1.1.1", "255.0.0.0", "", 0, ""), 0);
  ASSERT_TRUE(r.GetAll());
  EXPECT_EQ(r.dhcp, 0);
  // Off again: an address and a mask are needed.
  EXPECT_EQ(SetIp("", "255.0.0.0", "", 0, ""), 0);
  EXPECT_EQ(SetIp("10.1.1.1", "", "", 0, ""), 0);
}

// One SetIPConfig call, with its arguments in order, and whether the library must take it.
struct IpCase {
  const char* ip;
  const char* mask;
  const char* tftp;
  int32_t dhcp;
  const char* dns;
  bool accepted;
};

TEST_F(NetworkTest, AddressChecksRefuseWithoutWriting) {
  const IpCase cases[] = {
      {"10.0.0.1", "255.255.255.0", "", 0, "", true},
      {"0.0.0.0", "255.255.255.255", "255.255.255.255", 0, "1.2.3.4", true},
      {"10.0.0.1", "128.0.0.0", "", 0, "", true},
      {"", "255.255.255.0", "", 0, "", false},
      {"10.0.0", "255.255.255.0", "", 0, "", false},
      {"10.0.0.1.2", "255.255.255.0", "", 0, "", false},
      {"256.0.0.1", "255.255.255.0", "", 0, "", false},
      {"10.0.0.01", "255.255.255.0", "", 0, "", false},
      {"1000.0.0.1", "255.255.255.0", "", 0, "", false},
      {" 10.0.0.1", "255.255.255.0", "", 0, "", false},
      {"10.0.0.1 ", "255.255.255.0", "", 0, "", false},
      {"10..0.1", "255.255.255.0", "", 0, "", false},
      {"10.0.0.", "255.255.255.0", "", 0, "", false},
      {"a.b.c.d", "255.255.255.0", "", 0, "", false},
      {"+1.0.0.1", "255.255.255.0", "", 0, "", false},
      {"10.0.0.1", "255.0.255.0", "", 0, "", false},
      {"10.0.0.1", "0.0.0.0", "", 0, "", false},
      {"10.0.0.1", "255.255.255.1", "", 0, "", false},
      {"10.0.0.1", "255.255.255.0", "tftp", 0, "", false},
      {"10.0.0.1", "255.255.255.0", "", 0, "10.0.0", false},
      {"bad", "", "", 1, "", false},
      {"", "255.0.255.0", "", 1, "", false},
  };
  // The remark line and the lone IP key make a rewrite visible, as a refused call must leave the
  // file the same byte for byte. It is written again for each row because accepted rows change it.
  const std::string before = "; hand-made\n[Network]\nIP=10.9.9.9\n";
  for (const IpCase& c : cases) {
    WriteNetworkIni(before);
    EXPECT_EQ(SetIp(c.ip, c.mask, c.tftp, c.dhcp, c.dns) != 0, c.accepted)
        << c.ip << " / " << c.mask << " / " << c.tftp << " / " << c.dns;
    if (!c.accepted) {
      EXPECT_EQ(ReadHost(kFile), before) << c.ip << " / " << c.mask;
    }
  }
  // A character beyond ASCII is no address either.
  WriteNetworkIni(before);
  // U+0661 is a digit one in Arabic script, so a check that goes by Unicode digits would let it
  // through. Only ASCII digits count.
  const char16_t wide[] = u"10.0.0.\u0661";
  Bstr ip(SysAllocString(wide)), mask("255.0.0.0"), empty("");
  EXPECT_EQ(SetIPConfig(ip.value, mask.value, empty.value, 0, empty.value), 0);
  EXPECT_EQ(ReadHost(kFile), before);
  // On a fresh device root a refused value creates nothing at all.
  nftw(Host("VQBoard").c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  EXPECT_EQ(SetIp("10.0.0", "255.0.0.0", "", 0, ""), 0);
  EXPECT_EQ(SetName("bad name"), 0);
  EXPECT_FALSE(HostExists("VQBoard"));
}

TEST_F(NetworkTest, BoardNameIsOneHostNameLabelOfUpTo15Characters) {
  // The length limit is tested from both sides: A to O is 15 characters and passes, A to P is 16
  // and fails.
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"a", true}, {"VQ-Board1", true}, {"123", true}, {"ABCDEFGHIJKLMNO", true},
      {"", false}, {"ABCDEFGHIJKLMNOP", false}, {"-board", false}, {"board-", false},
      {"vq_board", false}, {"vq.board", false}, {"vq board", false}, {"vq\tb", false},
  };
  for (const auto& c : cases) {
    // Saving a known name before each row means a refused name must read back as "Before", not as
    // whatever an earlier row left.
    ASSERT_GT(SetName("Before"), 0);
    EXPECT_EQ(SetName(c.name) > 0, c.accepted) << c.name;
    Record r;
    ASSERT_TRUE(r.GetAll());
    EXPECT_EQ(N(r.name.value), c.accepted ? c.name : "Before") << c.name;
  }
  // A null string is the empty name: refused.
  EXPECT_EQ(SetBoardName(nullptr), 0);
}

TEST_F(NetworkTest, IncomingTextEndsAtTheFirstZeroOfTheBuffer) {
  // The script interpreter writes its value into the 260-character buffer it loaded.
  Record r;
  ASSERT_TRUE(r.GetAll());
  const char* text = "172.16.5.4";
  for (size_t i = 0; i <= strlen(text); ++i) r.ip.value[i] = static_cast<WCHAR>(text[i]);
  ASSERT_NE(SetIPConfig(r.ip.value, r.mask.value, r.tftp.value, r.dhcp, r.dns.value), 0);
  // Index 5 takes the zero after "Tank9", which leaves the "d" of "VQBoard" at index 6.
  for (size_t i = 0; i <= 5; ++i) r.name.value[i] = static_cast<WCHAR>("Tank9"[i]);
  ASSERT_GT(SetBoardName(r.name.value), 0);
  Record again;
  ASSERT_TRUE(again.GetAll());
  EXPECT_EQ(N(again.ip.value), "172.16.5.4");
  EXPECT_EQ(N(again.name.value), "Tank9");
  // Filling a buffer that held a longer text leaves nothing of the old one behind it.
  for (UINT i = 0; i < SysStringLen(again.ip.value); ++i) {
    if (i >= strlen(text)) {
      ASSERT_EQ(again.ip.value[i], 0) << i;
    }
  }
}

TEST_F(NetworkTest, NullOrShortVariablesAreReplacedWithNewStrings) {
  ASSERT_GT(SetName("LongerName"), 0);
  // Three characters cannot hold the 10 of "LongerName", so the call has to replace the string,
  // and the new one is exactly as long as its text.
  Bstr name(MakeBstr("abc"));
  ASSERT_GT(GetBoardName(&name.value), 0);
  EXPECT_EQ(N(name.value), "LongerName");
  EXPECT_EQ(SysStringLen(name.value), 10u);
  BSTR ip = nullptr, mask = nullptr, tftp = nullptr, dns = nullptr, sixth = nullptr;
  // 7 is neither on nor off, so reading 0 afterwards proves the call wrote the variable.
  int16_t dhcp = 7;
  ASSERT_NE(GetIPConfig(&ip, &mask, &tftp, &dhcp, &dns, &sixth), 0);
  EXPECT_EQ(N(ip), "192.168.0.100");
  EXPECT_EQ(dhcp, 0);
  // An empty value still comes back as an allocated string, not as a null pointer.
  EXPECT_NE(tftp, nullptr);
  // The caller owns the strings the call created, and these plain pointers have no wrapper to free
  // them.
  for (BSTR s : {ip, mask, tftp, dns, sixth}) SysFreeString(s);
  // Null addresses of variables are refused, not followed.
  EXPECT_EQ(GetBoardName(nullptr), 0);
  EXPECT_EQ(GetIPConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(NetworkTest, OtherSectionsAndCommentsSurviveASave) {
  // The input has CRLF line ends while the checks below look for LF alone: a save rewrites the
  // line ends but keeps the order and text of foreign lines.
  WriteNetworkIni("; my notes\r\n[Faults]\r\nGetIPConfig=never\r\n[Network]\r\nIP=10.0.0.9\r\nExtra=kept\r\n"
                  "[Other]\r\nKey=Value\r\n");
  ASSERT_NE(SetIp("10.0.0.10", "255.255.255.0", "", 0, ""), 0);
  std::string after = ReadHost(kFile);
  EXPECT_NE(after.find("; my notes\n[Faults]\nGetIPConfig=never\n[Network]\n"), std::string::npos) << after;
  EXPECT_NE(after.find("IP=10.0.0.10\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("IP=10.0.0.9"), std::string::npos) << after;
  EXPECT_NE(after.find("Extra=kept\n"), std::string::npos) << after;
  EXPECT_NE(after.find("[Other]\nKey=Value\n"), std::string::npos) << after;
  // A file without [Network] gets it at its end, so keys above any header stay where they are.
  WriteNetworkIni("Loose=1\n[Faults]\n");
  ASSERT_GT(SetName("Board2"), 0);
  after = ReadHost(kFile);
  // rfind with position 0 can match only at the start of the text, so this is a "starts with"
  // test. It also pins the blank line put before the new section.
  EXPECT_EQ(after.rfind("Loose=1\n[Faults]\n\n[Network]\n", 0), 0u) << after;
}

TEST_F(NetworkTest, FailedWriteLeavesTheOldFileWhole) {
  WriteNetworkIni("[Network]\nIP=10.0.0.9\n");
  // A folder where the temporary file must go: the write cannot start.
  MakeDir("VQBoard/network.ini.tmp");
  EXPECT_EQ(SetIp("10.0.0.10", "255.255.255.0", "", 0, ""), 0);
  EXPECT_EQ(SetName("NewName"), 0);
  EXPECT_EQ(ReadHost(kFile), "[Network]\nIP=10.0.0.9\n");
  // With the folder gone the same call succeeds, so the earlier failure left nothing behind that
  // blocks later saves.
  rmdir(Host("VQBoard/network.ini.tmp").c_str());
  ASSERT_NE(SetIp("10.0.0.10", "255.255.255.0", "", 0, ""), 0);
  EXPECT_FALSE(HostExists("VQBoard/network.ini.tmp")) << "the temporary file is renamed into place";
}

TEST_F(NetworkTest, HandEditedValuesThatWouldBeRefusedReadAsDefaults) {
  // Each bad value falls back to its own default without spoiling its neighbours: the mask has a
  // gap, DNS is a name, DHCP is a word and the board name has an underscore, yet IP and TFTP are
  // still read.
  WriteNetworkIni("[network]\nip = 10.0.0.1\nSubnetMask=255.0.255.0\nDNS=dns.example\nDHCP=yes\n"
                  "BoardName=bad_name\nTFTP=10.0.0.2\nTFTP=10.0.0.3\n");
  Record r;
  ASSERT_TRUE(r.GetAll());
  EXPECT_EQ(N(r.ip.value), "10.0.0.1");  // section and key names in any case, blanks trimmed
  EXPECT_EQ(N(r.mask.value), "255.255.255.0");
  EXPECT_EQ(N(r.dns.value), "");
  EXPECT_EQ(r.dhcp, 0);
  EXPECT_EQ(N(r.name.value), "VQBoard");
  EXPECT_EQ(N(r.tftp.value), "10.0.0.3");  // the last of repeated keys
}

TEST_F(NetworkTest, UnreadableOrOversizedFileFailsTheCalls) {
  MakeDir("VQBoard");
  MakeDir("VQBoard/network.ini");  // exists, but is no file
  Record r;
  EXPECT_FALSE(r.GetAll());
  EXPECT_EQ(SetName("Board"), 0);
  rmdir(Host(kFile).c_str());
  // The content is one long remark, so nothing but its size can make the calls fail.
  WriteNetworkIni(std::string(1100000, ';'));
  EXPECT_EQ(GetBoardName(&r.name.value), 0);
  EXPECT_EQ(SetName("Board"), 0);
  // The unchanged size shows that the failed set neither cut the file short nor replaced it.
  EXPECT_EQ(ReadHost(kFile).size(), 1100000u);
}

TEST_F(NetworkTest, WritersInSeveralThreadsLoseNoChange) {
  // Each setter rewrites the file with the other setter's fields in it. Reading, changing and
  // writing must therefore be one step across threads, or one thread would put back an old value
  // of the other's field. The last round of each loop, 39, must be what remains.
  std::thread names([] {
    for (int i = 0; i < 40; ++i) SetName("Name" + std::to_string(i));
  });
  std::thread addresses([] {
    for (int i = 0; i < 40; ++i) SetIp("10.0.0." + std::to_string(i), "255.255.255.0", "", 0, "");
  });
  names.join();
  addresses.join();
  Record r;
  ASSERT_TRUE(r.GetAll());
  EXPECT_EQ(N(r.name.value), "Name39");
  EXPECT_EQ(N(r.ip.value), "10.0.0.39");
}

TEST(SetTcpipLinkage, FunctionsAreFoundByTheirPlainNames) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test inspects
  // the copy it is linked with and never loads another.
  void* library = dlopen("libVQSetTCPIP.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"GetIPConfig", "GetBoardName", "SetIPConfig", "SetBoardName"}) {
    // dlsym compares names literally, so these are found only when exported without C++ name
    // mangling.
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // This is the mangled form of vqsettcpip::IsDottedAddress taking a const std::string&. dlsym
  // sees exported symbols only, so null means the name is not exported.
  EXPECT_EQ(dlsym(library, "_ZN10vqsettcpip14IsDottedAddressERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr)
      << "internal names stay hidden";
  // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
  dlclose(library);
}

}  // namespace
}  // namespace vqtest
