// vqserver as a program: its command line, its state file written after every write and at
// SIGTERM, a failed save reported to the caller while the server serves on from memory, two
// clients at once, and each record's
// fields reaching the library in the positions the interface gives them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "ClientTestSupport.h"
#include "CStation.h"
#include "StationFile.h"
#include "WireCalls.h"
#include "WireFormat.h"

using test::CBstr;

namespace {

// Each case must make Start return false with exit status 2, which sets a bad command line apart
// from the status 1 of an address in use. Ports 0 and 70000 lie just outside and well outside the
// usable range 1 to 65535, and 5123 as the events port is the port these tests find the server
// listening on.
TEST(ServerProcess, CommandLineErrorsExitWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--empty", "--state", test::SampleStation()},
      {"--empty", "--bogus"},
      {"--empty", "--port", "0"},
      {"--empty", "--port", "70000"},
      {"--empty", "--listen", "localhost"},
      {"--empty", "--fail", "GetPortsCount"},
      {"--empty", "--drop", "NoSuchCall"},
      {"--empty", "--port"},
      {"--empty", "--events-port", "5123"},
      {"--state", "/nonexistent/file.station"},
  };
  for (const auto& args : cases) {
    // A new process for each case, so the status and the error text read below belong to that
    // command line alone.
    test::CServerProcess server;
    EXPECT_FALSE(server.Start(args));
    EXPECT_EQ(2, server.ExitStatus()) << server.Stderr();
    EXPECT_NE(std::string::npos, server.Stderr().find("vqserver: ")) << server.Stderr();
  }
}

TEST(ServerProcess, BadStateFileNamesItsLine) {
  test::CServerProcess server;
  std::string path = server.Dir() + "/bad.station";
  test::WriteFile(path, "[grade 1]\nNumber = 1\n\nPrice9 = 2\n");
  EXPECT_FALSE(server.Start({"--state", path}));
  EXPECT_EQ(2, server.ExitStatus());
  EXPECT_NE(std::string::npos, server.Stderr().find("bad.station: line 4: unknown key \"Price9\""))
      << server.Stderr();
}

TEST(ServerProcess, AddressInUseExitsWithStatus1) {
  test::CServerProcess first, second;
  // The first server must be up and listening before the second starts, or the second could take
  // the address and port itself.
  ASSERT_TRUE(first.Start({"--empty"})) << first.Stderr();
  EXPECT_FALSE(second.StartOn(first.Address(), {"--empty"}));
  EXPECT_EQ(1, second.ExitStatus());
  EXPECT_NE(std::string::npos, second.Stderr().find("cannot listen on " + first.Address() + ":5123"));
}

TEST(ServerProcess, StateIsSavedAfterEveryWriteAndAtExit) {
  test::CServerProcess server;
  std::string save = server.Dir() + "/saved.station";
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(), "--save", save}))
      << server.Stderr();
  // Loaded before any client logs on, so the file can only come from a save the server finished
  // before Start returned true.
  CStation atStart;
  std::string error;
  ASSERT_TRUE(LoadStation(save.c_str(), atStart, error)) << "saved at start: " << error;
  EXPECT_EQ(4u, atStart.records[kPort].size());

  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  // The quotation marks in the name have to survive being written to the file and read back, since
  // the file itself puts texts in quotes.
  CBstr name(u"Grade \"9\"");
  // Record id 9 and Number 90 differ, so a mix-up of the two would show. The null second text must
  // come back as null, which the isNull check below tells apart from an empty text.
  ASSERT_EQ(VQ_OK, SetGradePropertiesEx(9, 90, name.get(), nullptr, name.get(), 3));
  // The price is compared for exact equality after the reload, so the file must hold enough digits
  // to give back the same double.
  ASSERT_EQ(VQ_OK, SetGradePrice(9, 2, 1.23456));
  // Read while the server still runs: the file already holds both writes.
  CStation running;
  ASSERT_TRUE(LoadStation(save.c_str(), running, error)) << error;
  const Record* g = running.Find(kGrade, 9);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(90, FieldInt(kGrade, *g, "Number"));
  EXPECT_EQ(u"Grade \"9\"", (*g)[1].text);
  EXPECT_TRUE((*g)[2].isNull);
  EXPECT_EQ(1.23456, (*g)[static_cast<size_t>(FindField(kGrade, "Price2"))].real);

  // A read leaves the file alone.
  struct stat before{}, after{};
  // A save writes a new file beside the old one and puts it in its place, so a save would change
  // the inode number. Unlike the modification time, this does not depend on how fine the clock is.
  ASSERT_EQ(0, stat(save.c_str(), &before));
  int32_t count = 0;
  ASSERT_EQ(VQ_OK, GetGradesCount(&count));
  ASSERT_EQ(0, stat(save.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  ClientLogoff();

  EXPECT_EQ(0, server.Stop());
  CStation atExit;
  // The file is loaded again after the process has ended, to show that the save at exit left a
  // complete file with grade 9 among its four grades.
  ASSERT_TRUE(LoadStation(save.c_str(), atExit, error)) << error;
  EXPECT_EQ(4u, atExit.records[kGrade].size());
  EXPECT_NE(0, access((save + ".tmp").c_str(), F_OK)) << "no temporary file left";
}

TEST(ServerProcess, FailedSaveIsReportedToTheWriter) {
  test::CServerProcess server;
  std::string save = server.Dir() + "/state";
  // The server already saves once while starting, so the folder that blocks the temporary name can
  // be made only after Start has succeeded. The mkdir below would itself fail if that first save
  // had left its temporary file behind.
  ASSERT_TRUE(server.Start({"--empty", "--save", save})) << server.Stderr();
  // A folder in the temporary file's place makes the next save fail.
  ASSERT_EQ(0, mkdir((save + ".tmp").c_str(), 0755));
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  EXPECT_EQ(VQ_E_SAVE_FAILED, SetGradePropertiesEx(1, 1, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ("Server could not save its state", test::ResultText(VQ_E_SAVE_FAILED));
  int32_t count = 0;
  EXPECT_EQ(VQ_OK, GetGradesCount(&count)) << "the session goes on";
  ClientLogoff();
  // Removed before Stop, so that the save at exit finds the temporary name free again.
  rmdir((save + ".tmp").c_str());
  server.Stop();
  EXPECT_NE(std::string::npos, server.Stderr().find("cannot create")) << server.Stderr();

  // A save path that cannot be written does not keep the server from serving.
  test::CServerProcess nowhere;
  // Start must succeed here even though the save at start fails; only the message on the error
  // stream tells of it at this point.
  ASSERT_TRUE(nowhere.Start({"--empty", "--save", "/nonexistent/dir/state"})) << nowhere.Stderr();
  EXPECT_NE(std::string::npos, nowhere.Stderr().find("cannot create /nonexistent/dir/state.tmp")) << nowhere.Stderr();
  // Its save at exit fails too, and with it what the station held: that is a failure.
  EXPECT_EQ(1, nowhere.Stop());
  EXPECT_NE(std::string::npos, nowhere.Stderr().find("; the changes since the last good save are lost\n"))
      << nowhere.Stderr();
}

// A flash that takes nothing (here a file where the station's folder should be): the server
// starts and serves all the same, says each failed save, keeps every change in memory, and
// the first change after the flash takes writes again saves them all.
TEST(ServerProcess, ServesWhereItCannotSaveAndSavesOnceItCan) {
  test::CServerProcess server;
  std::string folder = server.Dir() + "/flash";
  // A plain file used as a folder makes the system refuse the path with "Not a directory", the
  // text expected below. Unlike a folder without write permission, this also holds when the tests
  // run as root.
  test::WriteFile(folder, "a file in the folder's place");
  std::string save = folder + "/station";
  // Nor can the ready file take its few bytes: an empty one says the same.
  bool fullReady = access("/dev/full", W_OK) == 0;
  if (fullReady) {
    // The link has to exist before Start, because the ready file is written during start. The
    // device can be opened, but each write to it fails for lack of space.
    ASSERT_EQ(0, symlink("/dev/full", (server.Dir() + "/ready.tmp").c_str()));
  }
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(), "--save", save})) << server.Stderr();
  if (fullReady) {
    // An empty result also shows that ready is not the link itself, since reading /dev/full gives
    // zero bytes without end.
    EXPECT_EQ("", test::ReadFile(server.Dir() + "/ready"));
  }
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  int32_t before = 0;
  ASSERT_EQ(VQ_OK, GetGradesCount(&before));
  // Two writes in a row, to show that the server tries the save again at each change and does not
  // give up after the first failure.
  EXPECT_EQ(VQ_E_SAVE_FAILED, SetGradePropertiesEx(21, 21, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(VQ_E_SAVE_FAILED, SetGradePropertiesEx(22, 22, nullptr, nullptr, nullptr, 0));
  int32_t held = 0;
  ASSERT_EQ(VQ_OK, GetGradesCount(&held));
  EXPECT_EQ(before + 2, held) << "the changes are kept in memory";
  // Said at the start and for each of the two writes.
  const std::string said = "vqserver: cannot create " + save + ".tmp: Not a directory; the station is kept in "
                           "memory and saved at the next change\n";
  // Taken before Stop and before the folder is repaired, so it covers just the start and the two
  // writes. The two counts read in between must add no message.
  std::string err = server.Stderr();
  size_t first = err.find(said);
  // A failed search is passed on as npos and not searched from again: npos + 1 wraps to 0, and the
  // search would start over at the beginning and find an earlier message. Together the four
  // searches demand exactly three messages.
  size_t second = first == std::string::npos ? first : err.find(said, first + 1);
  size_t third = second == std::string::npos ? second : err.find(said, second + 1);
  EXPECT_NE(std::string::npos, third) << err;
  EXPECT_EQ(std::string::npos, third == std::string::npos ? third : err.find(said, third + 1)) << err;

  // Room again: the next change saves the whole station.
  ASSERT_EQ(0, unlink(folder.c_str()));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  EXPECT_EQ(VQ_OK, SetGradePropertiesEx(23, 23, nullptr, nullptr, nullptr, 0));
  ClientLogoff();
  CStation saved;
  std::string error;
  ASSERT_TRUE(LoadStation(save.c_str(), saved, error)) << error;
  // The sample's grades plus 21, 22 and 23: the one good save must bring along both changes whose
  // own saves failed.
  EXPECT_EQ(static_cast<size_t>(before + 3), saved.records[kGrade].size());
  for (int32_t id : {21, 22, 23}) EXPECT_NE(nullptr, saved.Find(kGrade, id)) << id;
  // Status 0, because the save at exit works; the failures before it do not count against the exit
  // status.
  EXPECT_EQ(0, server.Stop());
}

// The disk fills while the station is written: the file saved before stays whole (the save
// goes to a temporary file that replaces it only when complete), and the next save that finds
// room replaces it.
TEST(ServerProcess, AFullDiskDuringASaveLeavesTheLastSavedStationWhole) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  test::CServerProcess server;
  std::string save = server.Dir() + "/station";
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(), "--save", save})) << server.Stderr();
  const std::string atStart = test::ReadFile(save);
  // Makes sure there is real content to compare, as two empty files would also be equal further
  // down.
  ASSERT_NE(std::string::npos, atStart.find("[grade ")) << atStart;
  // Writes into the temporary file now meet a full device.
  ASSERT_EQ(0, symlink("/dev/full", (save + ".tmp").c_str()));
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  EXPECT_EQ(VQ_E_SAVE_FAILED, SetGradePropertiesEx(31, 31, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(atStart, test::ReadFile(save));
  struct stat st{};
  // lstat looks at the link itself and does not follow it to the device, so it fails only when the
  // name is gone from the folder.
  EXPECT_NE(0, lstat((save + ".tmp").c_str(), &st)) << "the failed temporary file is removed";
  EXPECT_NE(std::string::npos, server.Stderr().find("cannot write " + save + ": No space left on device"))
      << server.Stderr();

  // The test clears nothing away first. This save succeeds because the server removed the link
  // after the failure and can now create an ordinary file under that name.
  EXPECT_EQ(VQ_OK, SetGradePropertiesEx(32, 32, nullptr, nullptr, nullptr, 0));
  ClientLogoff();
  CStation saved;
  std::string error;
  ASSERT_TRUE(LoadStation(save.c_str(), saved, error)) << error;
  // Grade 31 was refused with a save error, yet it is in the file: it stayed in memory and went
  // out with the save for grade 32.
  EXPECT_NE(nullptr, saved.Find(kGrade, 31));
  EXPECT_NE(nullptr, saved.Find(kGrade, 32));
  EXPECT_EQ(0, server.Stop());
}

// A second client on a raw socket while the library's session is open.
TEST(ServerProcess, ServesTwoClientsAtOnce) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--state", test::SampleStation()})) << server.Stderr();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5123);
  inet_pton(AF_INET, server.Address().c_str(), &sa.sin_addr);
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  // Sends one message and waits for its answer. With a single request under way at a time, the
  // bytes received belong to one answer. The checks inside are EXPECT and not ASSERT, because
  // ASSERT cannot be used in a function that returns a value.
  auto exchange = [fd](WireMessage m) {
    std::vector<uint8_t> frame;
    WireEncode(m, frame);
    EXPECT_EQ(static_cast<ssize_t>(frame.size()), send(fd, frame.data(), frame.size(), 0));
    std::vector<uint8_t> in;
    uint32_t size = 0;
    // TCP may deliver the answer in pieces, so reading goes on until the 4 length bytes and the
    // size they announce are all there: a size of 20 needs 24 bytes. The peek comes first because
    // size means nothing until it returns 1.
    while (WirePeekFrame(in.data(), in.size(), &size) != 1 || in.size() < 4 + size) {
      uint8_t b[256];
      ssize_t n = recv(fd, b, sizeof b, 0);
      // Zero means the server closed the connection and a negative number an error. The empty
      // message returned has no values, so the pump count check fails instead of the test waiting
      // forever.
      if (n <= 0) return WireMessage{};
      in.insert(in.end(), b, b + n);
    }
    WireMessage answer;
    EXPECT_EQ(WireStatus::Ok, WireDecode(in.data() + 4, size, answer));
    return answer;
  };
  WireMessage logon;
  logon.call = kCallClientLogonEx;
  logon.sequence = 1;
  for (int v : {kWireProtocolVersion, 1, 1, 0, 1000, 0, 0, 0}) logon.values.push_back(WireValue::Int32(v));
  EXPECT_EQ(VQ_OK, exchange(logon).result);
  WireMessage count;
  count.call = kCallGetPumpsCount;
  count.sequence = 2;
  WireMessage answer = exchange(count);
  // Has to stop the test on a mismatch, as the next line reads the first value.
  ASSERT_EQ(1u, answer.values.size());
  EXPECT_EQ(2, answer.values[0].integer);

  int32_t tanks = 0;
  // The raw connection is still open and logged on here, so a server that finished one client
  // before turning to the next would not answer.
  EXPECT_EQ(VQ_OK, GetTanksCount(&tanks)) << "the first client is served meanwhile";
  EXPECT_EQ(3, tanks);
  close(fd);
  ClientLogoff();
  EXPECT_EQ(0, server.Stop()) << server.Stderr();
}

// Each field stored under its own name in the state file reaches its own output position;
// values 1, 2, 3, ... by position show any two fields swapped.
TEST(ServerProcess, FieldsArriveInTheirPositions) {
  test::CServerProcess server;
  std::string path = server.Dir() + "/positions.station";
  std::string text;
  // The file is built from the server's own field tables, so a field added to a table gets a
  // number here too. Field f gets f + 1, in quotes if it is a text: a grade begins with Number =
  // 1, and its Price2 gets 7. The numbers are small and whole, so short, long and double outputs
  // hold them exactly and can be compared for equality.
  for (int k : {kPump, kTank, kHose, kCardClient, kAttendant, kSensor, kProduct, kZigBee, kPort, kGrade}) {
    const KindDef& def = KindInfo(k);
    text += std::string("[") + def.word + " 1]\n";
    for (size_t f = 0; f < def.count; ++f) {
      text += std::string(def.fields[f].name) + " = ";
      char type = def.fields[f].type;
      text += type == 's' ? "\"" + std::to_string(f + 1) + "\"" : std::to_string(f + 1);
      text += "\n";
    }
  }
  test::WriteFile(path, text);
  // References are not checked on loading: the ZigBee device names port 6, while the file holds
  // only port 1.
  ASSERT_TRUE(server.Start({"--state", path})) << server.Stderr();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));

  {
    int32_t n, port, att, slot, mux;
    int16_t h[15];
    CBstr name;
    ASSERT_EQ(VQ_OK, GetPumpPropertiesEx(1, &n, name.out(), &h[0], &h[1], &h[2], &h[3], &h[4],
                                         &h[5], &h[6], &h[7], &h[8], &port, &att, &h[9], &h[10],
                                         &h[11], &h[12], &slot, &mux, &h[13], &h[14]));
    // The values are gathered in the order of the arguments, so element i must be i + 1. The id is
    // the first argument and n the second, which is why the failure text says i + 2. For example
    // h[8] must be 11 and port 12.
    std::vector<int> got = {n, std::stoi(test::Narrow(name.text()))};
    for (int i = 0; i < 9; ++i) got.push_back(h[i]);
    got.insert(got.end(), {port, att, h[9], h[10], h[11], h[12], slot, mux, h[13], h[14]});
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(static_cast<int>(i + 1), got[i]) << "pump position " << i + 2;
  }
  {
    int32_t n, grade, gauge, mask, slot, serial;
    int16_t type, probe, probeType;
    double r[10];
    CBstr name;
    ASSERT_EQ(VQ_OK, GetTankPropertiesEx2(1, &n, name.out(), &grade, &type, &r[0], &r[1], &r[2],
                                          &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &gauge,
                                          &probe, &mask, &slot, &probeType, &serial));
    // Widened to double so that one list can hold whole and real outputs. The ten reals follow
    // type and must be 5 to 14, which puts gauge at 15 and serial at 20.
    std::vector<double> got = {double(n), double(std::stoi(test::Narrow(name.text()))), double(grade), double(type)};
    for (double x : r) got.push_back(x);
    got.insert(got.end(), {double(gauge), double(probe), double(mask), double(slot), double(probeType), double(serial)});
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(double(i + 1), got[i]) << "tank position " << i + 2;
  }
  {
    int32_t n, pump, tank, phys;
    double r1, r2, r3, r4, p1, p2;
    int16_t reader, enabled;
    ASSERT_EQ(VQ_OK, GetHosePropertiesEx2(1, &n, &pump, &tank, &phys, &r1, &r2, &r3, &r4, &reader,
                                          &p1, &p2, &enabled));
    std::vector<double> got = {double(n), double(pump), double(tank), double(phys), r1, r2, r3, r4,
                               double(reader), p1, p2, double(enabled)};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(double(i + 1), got[i]) << "hose position " << i + 2;
  }
  {
    int32_t n, parent, factor;
    int16_t en, pl, gt, ct, lt, et;
    double lv, ed, odo;
    CBstr a, b, c, d, e, f, g;
    ASSERT_EQ(VQ_OK, GetCardClientPropertiesEx4(1, &n, a.out(), b.out(), &en, &pl, c.out(), d.out(),
                                                e.out(), f.out(), &gt, &ct, &lt, &lv, &et, &ed,
                                                &parent, g.out(), &odo, &factor));
    // Turns a text output back into its number. A text that is empty or not a number makes stoi
    // throw, which also fails the test.
    auto num = [](const CBstr& s) { return double(std::stoi(test::Narrow(s.text()))); };
    std::vector<double> got = {double(n), num(a), num(b), double(en), double(pl), num(c), num(d),
                               num(e), num(f), double(gt), double(ct), double(lt), lv, double(et),
                               ed, double(parent), num(g), odo, double(factor)};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(double(i + 1), got[i]) << "card client position " << i + 2;
  }
  {
    int32_t n;
    int16_t s[5];
    CBstr a, b, c, d, e;
    ASSERT_EQ(VQ_OK, GetAttendantPropertiesEx2(1, &n, a.out(), b.out(), c.out(), d.out(), e.out(),
                                               &s[0], &s[1], &s[2], &s[3], &s[4]));
    std::vector<std::u16string> texts = {a.text(), b.text(), c.text(), d.text(), e.text()};
    EXPECT_EQ(1, n);
    // The texts follow n and so hold 2 to 6, and the five short values after them hold 7 to 11.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::to_string(i + 2), test::Narrow(texts[i]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i + 7, s[i]);
  }
  {
    int32_t n, port, slot, serial;
    int16_t type, address, no;
    CBstr name;
    ASSERT_EQ(VQ_OK, GetSensorPropertiesEx(1, &n, name.out(), &port, &type, &address, &no, &slot, &serial));
    // The extra parentheses around each vector keep the commas in its braces from being taken as
    // separators between the macro's arguments.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}),
              (std::vector<int>{n, std::stoi(test::Narrow(name.text())), port, type, address, no, slot, serial}));
  }
  {
    int32_t n, group;
    int16_t enabled;
    double p1, p2;
    CBstr a, b, c, d;
    ASSERT_EQ(VQ_OK, GetProductProperties(1, &n, a.out(), b.out(), &enabled, c.out(), d.out(), &p1, &p2, &group));
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
              (std::vector<double>{double(n), double(std::stoi(test::Narrow(a.text()))),
                                   double(std::stoi(test::Narrow(b.text()))), double(enabled),
                                   double(std::stoi(test::Narrow(c.text()))),
                                   double(std::stoi(test::Narrow(d.text()))), p1, p2, double(group)}));
  }
  {
    int32_t n, port;
    int16_t type;
    CBstr a, b, c;
    ASSERT_EQ(VQ_OK, GetZigBeeProperties(1, &n, a.out(), &type, b.out(), c.out(), &port));
    EXPECT_EQ("2", test::Narrow(a.text()));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5, 6}),
              (std::vector<int>{n, type, std::stoi(test::Narrow(b.text())), std::stoi(test::Narrow(c.text())), port}));
    // The ZigBee device 1 sits on port 6, not port 1: its details are refused through port 1.
    CBstr x, y, z;
    EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetDeviceDetails(1, 1, x.out(), y.out(), z.out()));
  }
  {
    int32_t n, protocol, channels;
    int16_t type;
    uint64_t pan, keyA, keyB;
    CBstr a, b, hw, boot, fw;
    // A port's twelve fields come out through three calls: 1 to 5 here, 6 to 9 from GetZB2GConfig
    // and 10 to 12 from GetDeviceDetails.
    ASSERT_EQ(VQ_OK, GetPortProperties(1, &n, a.out(), &protocol, &type, b.out()));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}),
              (std::vector<int>{n, std::stoi(test::Narrow(a.text())), protocol, type, std::stoi(test::Narrow(b.text()))}));
    ASSERT_EQ(VQ_OK, GetZB2GConfig(1, &pan, &channels, &keyA, &keyB));
    EXPECT_EQ((std::vector<uint64_t>{6, 7, 8, 9}), (std::vector<uint64_t>{pan, uint64_t(channels), keyA, keyB}));
    // With -1 as the device, the call gives the texts stored in the port's own record, where a
    // device id such as the 1 above selects a ZigBee record.
    ASSERT_EQ(VQ_OK, GetDeviceDetails(1, -1, hw.out(), boot.out(), fw.out()));
    EXPECT_EQ("10 11 12", test::Narrow(hw.text() + u" " + boot.text() + u" " + fw.text()));
  }
  {
    int32_t n;
    int16_t type;
    CBstr a, b, c;
    ASSERT_EQ(VQ_OK, GetGradePropertiesEx(1, &n, a.out(), b.out(), c.out(), &type));
    EXPECT_EQ("1 2 3 4 5", std::to_string(n) + " " + test::Narrow(a.text() + u" " + b.text() + u" " +
                                                                  c.text()) + " " + std::to_string(type));
    // The prices come after the five fields checked above, so level 1 is field 6 and level 8 is
    // field 13.
    for (int16_t level = 1; level <= 8; ++level) {
      double p = 0;
      ASSERT_EQ(VQ_OK, GetGradePrice(1, level, &p));
      EXPECT_EQ(double(level + 5), p) << "level " << level;
    }
  }
  ClientLogoff();
}

}  // namespace
