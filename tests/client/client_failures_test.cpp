// How libVQClient.so fails: codes the server injects, a refused connection, a server that
// stops, drops or keeps silent, a name that does not resolve, and a hostile peer that answers
// with broken frames. Every failure comes back in bounded time with its own code, and leaves
// the caller's outputs as they were.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "ClientTestSupport.h"
#include "WireCalls.h"
#include "WireFormat.h"

using test::CBstr;
using test::ElapsedMs;
using Clock = std::chrono::steady_clock;

namespace {

TEST(ClientFailures, CallsWithoutSessionAndBadArguments) {
  int32_t count = -3;
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, GetPortsCount(&count));
  EXPECT_EQ(-3, count);
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, ClientLogoff());
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, SetClientType(0x5EA17C0D));

  // The library's own calls need no session.
  CBstr version;
  ASSERT_EQ(VQ_OK, DllVersion(version.out()));
  EXPECT_FALSE(version.text().empty());
  EXPECT_EQ("Success", test::ResultText(VQ_OK));

  // An address where nothing listens, so that a check that lets a call through shows.
  const std::string address = vqkit::FreeLoopback();
  const std::u16string wide(address.begin(), address.end());
  CBstr server(wide.c_str()), empty(u"");
  struct Case {
    const char* what;
    BSTR server;
    int32_t port, timeout;
  } cases[] = {{"null server", nullptr, 5123, 1000},  {"empty server", empty.get(), 5123, 1000},
               {"port 0", server.get(), 0, 1000},     {"port 65536", server.get(), 65536, 1000},
               {"no time-out", server.get(), 5123, 0}, {"negative time-out", server.get(), 5123, -5}};
  for (const Case& c : cases) {
    EXPECT_EQ(VQ_E_BAD_ARGUMENT, ClientLogonEx(110, 5, c.server, c.port, 5124, c.timeout, 0, 0, 1024))
        << c.what;
  }
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, DllVersion(nullptr));
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, ResultString(0, nullptr));
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, GetPortsCount(nullptr)) << "checked before the session";
}

TEST(ClientFailures, EveryCodeHasItsText) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {VQ_OK, "Success"},
      {VQ_E_FAILED, "Call failed by the server"},
      {VQ_E_UNKNOWN_RECORD, "Unknown record"},
      {VQ_E_BAD_ARGUMENT, "Bad argument"},
      {VQ_E_UNKNOWN_CALL, "Call not supported by the server"},
      {VQ_E_SAVE_FAILED, "Server could not save its state"},
      {VQ_E_NOT_LOGGED_ON, "Not logged on"},
      {VQ_E_CONNECTION_REFUSED, "Connection refused by the server"},
      {VQ_E_TIMEOUT, "No answer from the server within the call time-out"},
      {VQ_E_CONNECTION_LOST, "Connection to the server lost"},
      {VQ_E_MALFORMED, "Malformed response from the server"},
      {VQ_E_OUT_OF_MEMORY, "Out of memory"},
      {VQ_E_HOST_NOT_FOUND, "Server name not found"},
      {VQ_E_NETWORK, "Network error"},
      {77, "Call failed by the server (code 77)"},
      {-2147483647 - 1, "Call failed by the server (code -2147483648)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, test::ResultText(c.code)) << c.code;
}

TEST(ClientFailures, InjectedCodesPassThroughWithTheirText) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(),
                            "--fail", "GetPortsCount=2",
                            "--fail", "GetTankPropertiesEx2=12345",
                            "--fail", "SetClientType=1@2",
                            "--fail", "getgradeprice=-7@3"}))
      << server.Stderr();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));

  int32_t count = -3;
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetPortsCount(&count));
  EXPECT_EQ(-3, count) << "a failed call leaves its output as preset";
  EXPECT_EQ("Unknown record", test::ResultText(VQ_E_UNKNOWN_RECORD));

  // Every output of a failed read stays as preset, texts included.
  int32_t number = -1, grade = -1, gauge = -1, mask = -1, slot = -1, serial = -1;
  int16_t type = -1, probe = -1, probeType = -1;
  double r[10];
  for (double& x : r) x = -1.0;
  BSTR name = nullptr;
  EXPECT_EQ(12345, GetTankPropertiesEx2(1, &number, &name, &grade, &type, &r[0], &r[1], &r[2],
                                        &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &gauge,
                                        &probe, &mask, &slot, &probeType, &serial));
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(-1, number + grade + gauge + mask + slot + serial + 5);
  EXPECT_EQ(-3, type + probe + probeType);
  for (double x : r) EXPECT_EQ(-1.0, x);
  EXPECT_EQ("Call failed by the server (code 12345)", test::ResultText(12345));

  // @N: only the n-th receipt of the call fails.
  EXPECT_EQ(VQ_OK, SetClientType(1));
  EXPECT_EQ(VQ_E_FAILED, SetClientType(2));
  EXPECT_EQ(VQ_OK, SetClientType(3));
  double price = 0;
  EXPECT_EQ(VQ_OK, GetGradePrice(1, 1, &price));
  EXPECT_EQ(VQ_OK, GetGradePrice(1, 2, &price));
  EXPECT_EQ(-7, GetGradePrice(1, 3, &price));
  EXPECT_EQ(VQ_OK, GetGradePrice(1, 4, &price));

  // Failures the server sends back do not end the session.
  int32_t tanks = 0;
  EXPECT_EQ(VQ_OK, GetTanksCount(&tanks));
  EXPECT_EQ(3, tanks);
  EXPECT_EQ(VQ_OK, ClientLogoff());
  EXPECT_EQ(0, server.Stop()) << server.Stderr();
}

TEST(ClientFailures, RefusedLogonIsQuickAndLeavesNoSession) {
  // Nothing listens on this address.
  auto start = Clock::now();
  EXPECT_EQ(VQ_E_CONNECTION_REFUSED, test::Logon(vqkit::FreeLoopback(), 5000));
  EXPECT_LT(ElapsedMs(start), 2000);
  int32_t count = 0;
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, GetPortsCount(&count));
}

TEST(ClientFailures, LogonRefusedByTheServerLeavesNoSession) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--empty", "--fail", "ClientLogonEx=3@1"}))
      << server.Stderr();
  EXPECT_EQ(VQ_E_BAD_ARGUMENT, test::Logon(server.Address()));
  int32_t count = 0;
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, GetPortsCount(&count));
  // The second attempt is served; a new client after the first left is welcome.
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  EXPECT_EQ(VQ_OK, GetPortsCount(&count));
  EXPECT_EQ(VQ_OK, ClientLogoff());
}

TEST(ClientFailures, StoppedServerGivesConnectionLost) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--empty"})) << server.Stderr();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address(), 5000));
  int32_t count = -1;
  ASSERT_EQ(VQ_OK, GetPortsCount(&count));
  ASSERT_EQ(0, server.Stop());

  auto start = Clock::now();
  count = -3;
  EXPECT_EQ(VQ_E_CONNECTION_LOST, GetPortsCount(&count));
  EXPECT_EQ(VQ_E_CONNECTION_LOST, GetGradesCount(&count)) << "the session stays broken";
  EXPECT_LT(ElapsedMs(start), 2000);
  EXPECT_EQ(-3, count);
  EXPECT_EQ(VQ_E_CONNECTION_LOST, ClientLogoff());
  EXPECT_EQ(VQ_E_NOT_LOGGED_ON, ClientLogoff()) << "logoff ends the broken session";
  EXPECT_EQ(VQ_E_CONNECTION_REFUSED, test::Logon(server.Address(), 2000));
}

TEST(ClientFailures, DroppedConnectionThenANewSession) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(), "--drop",
                            "GetTanksCount@1"}))
      << server.Stderr();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  int32_t count = -3;
  auto start = Clock::now();
  EXPECT_EQ(VQ_E_CONNECTION_LOST, GetTanksCount(&count));
  EXPECT_LT(ElapsedMs(start), 2000);
  EXPECT_EQ(-3, count);
  ClientLogoff();
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  EXPECT_EQ(VQ_OK, GetTanksCount(&count));
  EXPECT_EQ(3, count);
  ClientLogoff();
  EXPECT_EQ(0, server.Stop()) << server.Stderr();
}

TEST(ClientFailures, SilentServerTimesOutAndTheSessionGoesOn) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--state", test::SampleStation(), "--silent",
                            "GetPumpsCount@1", "--silent", "ClientLogonEx@1"}))
      << server.Stderr();
  // A logon that gets no answer ends at its time-out.
  auto start = Clock::now();
  EXPECT_EQ(VQ_E_TIMEOUT, test::Logon(server.Address(), 300));
  int64_t took = ElapsedMs(start);
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 1500);

  ASSERT_EQ(VQ_OK, test::Logon(server.Address(), 300));
  int32_t count = -3;
  start = Clock::now();
  EXPECT_EQ(VQ_E_TIMEOUT, GetPumpsCount(&count));
  took = ElapsedMs(start);
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(-3, count);
  // The next calls are answered, each with its own answer.
  EXPECT_EQ(VQ_OK, GetPumpsCount(&count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(VQ_OK, GetTanksCount(&count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(VQ_OK, ClientLogoff());
  EXPECT_EQ(0, server.Stop()) << server.Stderr();
}

// Names are looked up only where no query leaves the machine: "localhost" comes from the
// hosts file, and a name that cannot be a host name is refused before any look-up.
TEST(ClientFailures, ServerNamesAreResolvedOrRefused) {
  auto start = Clock::now();
  int32_t r = test::Logon("localhost", 1000);
  // Resolved to 127.0.0.1: refused there, or served when someone runs a server on it.
  EXPECT_TRUE(r == VQ_E_CONNECTION_REFUSED || r == VQ_OK) << r;
  if (r == VQ_OK) ClientLogoff();
  EXPECT_LT(ElapsedMs(start), 2500);
  CBstr odd(u"caf\u00e9.example");
  EXPECT_EQ(VQ_E_HOST_NOT_FOUND, ClientLogonEx(110, 5, odd.get(), 5123, 5124, 1000, 0, 0, 1024));
}

TEST(ClientFailures, EventsPortAcceptsAConnection) {
  test::CServerProcess server;
  ASSERT_TRUE(server.Start({"--empty"})) << server.Stderr();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5124);
  inet_pton(AF_INET, server.Address().c_str(), &sa.sin_addr);
  EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  // With an events connection open, the call port still serves.
  ASSERT_EQ(VQ_OK, test::Logon(server.Address()));
  int32_t count = -1;
  EXPECT_EQ(VQ_OK, GetPortsCount(&count));
  EXPECT_EQ(0, count);
  ClientLogoff();
  close(fd);
}

// ---- A hostile peer ----------------------------------------------------------------------

// A peer on the call port that answers the logon properly and every other request with what
// its script says.
class CFakePeer {
 public:
  using Script = std::function<void(int fd, const WireMessage& request)>;

  // Listens on a free loopback address (Address()), taking another when one is taken meanwhile.
  CFakePeer() {
    for (int attempt = 0; attempt < 8 && !ok_; ++attempt) {
      if (listener_ >= 0) close(listener_);
      address_ = vqkit::FreeLoopback({vqkit::kCallPort});
      listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(vqkit::kCallPort);
      inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
      ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            listen(listener_, 4) == 0;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~CFakePeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  bool ok() const { return ok_; }
  const std::string& Address() const { return address_; }
  void SetScript(Script s) {
    std::lock_guard<std::mutex> g(lock_);
    script_ = std::move(s);
  }

  static void SendBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  static std::vector<uint8_t> Answer(const WireMessage& request, int32_t result,
                                     std::vector<WireValue> values, int sequenceShift = 0,
                                     int callShift = 0) {
    WireMessage m;
    m.kind = kWireResponse;
    m.call = static_cast<uint16_t>(request.call + callShift);
    m.sequence = request.sequence + static_cast<uint32_t>(sequenceShift);
    m.result = result;
    m.values = std::move(values);
    std::vector<uint8_t> out;
    WireEncode(m, out);
    return out;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Serve(fd);
      close(fd);
    }
  }
  void Serve(int fd) {
    std::vector<uint8_t> in;
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      in.insert(in.end(), buffer, buffer + n);
      uint32_t size = 0;
      while (WirePeekFrame(in.data(), in.size(), &size) == 1 && in.size() >= 4 + size) {
        WireMessage request;
        bool decoded = WireDecode(in.data() + 4, size, request) == WireStatus::Ok;
        in.erase(in.begin(), in.begin() + 4 + size);
        if (!decoded) return;
        if (request.call == kCallClientLogonEx || request.call == kCallClientLogoff) {
          SendBytes(fd, Answer(request, 0, {}));
          continue;
        }
        Script s;
        {
          std::lock_guard<std::mutex> g(lock_);
          s = script_;
        }
        if (!s) return;
        s(fd, request);
        if (closeAfter_) {
          closeAfter_ = false;
          return;
        }
      }
    }
  }

 public:
  std::atomic<bool> closeAfter_{false};

 private:
  int listener_ = -1;
  std::string address_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  Script script_;
  std::thread thread_;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

std::vector<uint8_t> Prefixed(std::vector<uint8_t> body) {
  std::vector<uint8_t> out;
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A response header for request r, then raw field bytes.
std::vector<uint8_t> RawAnswer(const WireMessage& r, int32_t result, uint8_t count,
                               std::vector<uint8_t> fields) {
  std::vector<uint8_t> body = {'V', 'Q', kWireResponse, static_cast<uint8_t>(r.call),
                               static_cast<uint8_t>(r.call >> 8)};
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(r.sequence >> (8 * i)));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i)));
  body.push_back(count);
  body.insert(body.end(), fields.begin(), fields.end());
  return Prefixed(body);
}

TEST(ClientFailures, HostilePeerGetsAnErrorNeverAnOverrun) {
  CFakePeer peer;
  ASSERT_TRUE(peer.ok());
  using R = const WireMessage&;
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(R)> answer;
    int32_t expected;
  } cases[] = {
      {"length 0", [](R) { return Bytes({0, 0, 0, 0}); }, VQ_E_MALFORMED},
      {"length above the maximum", [](R) { return Bytes({0xFF, 0xFF, 0xFF, 0xFF}); }, VQ_E_MALFORMED},
      {"garbage body", [](R) { return Prefixed({'h', 'e', 'l', 'l', 'o'}); }, VQ_E_MALFORMED},
      {"a request instead of a response",
       [](R r) {
         WireMessage m = r;
         std::vector<uint8_t> out;
         WireEncode(m, out);
         return out;
       },
       VQ_E_MALFORMED},
      {"a later sequence number", [](R r) { return CFakePeer::Answer(r, 0, {WireValue::Int32(1)}, 1); }, VQ_E_MALFORMED},
      {"another call's answer", [](R r) { return CFakePeer::Answer(r, 0, {WireValue::Int32(1)}, 0, 1); }, VQ_E_MALFORMED},
      {"success without its field", [](R r) { return CFakePeer::Answer(r, 0, {}); }, VQ_E_MALFORMED},
      {"a text where a count belongs",
       [](R r) { return CFakePeer::Answer(r, 0, {WireValue::Text(u"7", 1)}); }, VQ_E_MALFORMED},
      {"a 16-bit value where a 32-bit one belongs",
       [](R r) { return CFakePeer::Answer(r, 0, {WireValue::Int16(7)}); }, VQ_E_MALFORMED},
      {"one field too many",
       [](R r) { return CFakePeer::Answer(r, 0, {WireValue::Int32(1), WireValue::Int32(2)}); },
       VQ_E_MALFORMED},
      {"a failure with fields", [](R r) { return CFakePeer::Answer(r, 2, {WireValue::Int32(1)}); }, VQ_E_MALFORMED},
      {"a field cut short", [](R r) { return RawAnswer(r, 0, 1, {'i', 1, 0}); }, VQ_E_MALFORMED},
      {"bytes after the last field", [](R r) { return RawAnswer(r, 0, 1, {'i', 1, 0, 0, 0, 9}); }, VQ_E_MALFORMED},
      {"an unknown field tag", [](R r) { return RawAnswer(r, 0, 1, {'z', 1, 0, 0, 0}); }, VQ_E_MALFORMED},
      {"a field count beyond the body", [](R r) { return RawAnswer(r, 0, 200, {'i', 1, 0, 0, 0}); }, VQ_E_MALFORMED},
      {"half a frame, then silence", [](R) { return Bytes({40, 0, 0, 0, 'V', 'Q'}); }, VQ_E_TIMEOUT},
      {"the server's own code", [](R r) { return CFakePeer::Answer(r, 77, {}); }, 77},
      {"an answer to an earlier call first",
       [](R r) {
         std::vector<uint8_t> out = CFakePeer::Answer(r, 0, {WireValue::Int32(99)}, -1);
         std::vector<uint8_t> mine = CFakePeer::Answer(r, 0, {WireValue::Int32(4)});
         out.insert(out.end(), mine.begin(), mine.end());
         return out;
       },
       VQ_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.SetScript([&c](int fd, const WireMessage& r) { CFakePeer::SendBytes(fd, c.answer(r)); });
    ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 300));
    int32_t count = -3;
    auto start = Clock::now();
    int32_t got = GetPortsCount(&count);
    EXPECT_EQ(c.expected, got);
    EXPECT_LT(ElapsedMs(start), 1500);
    EXPECT_EQ(c.expected == VQ_OK ? 4 : -3, count);
    if (got == VQ_E_MALFORMED) {
      EXPECT_EQ(VQ_E_CONNECTION_LOST, GetPortsCount(&count)) << "a broken stream is not reused";
    }
    ClientLogoff();
  }

  // A peer that closes at once.
  peer.closeAfter_ = true;
  peer.SetScript([](int, const WireMessage&) {});
  ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 300));
  int32_t count = -3;
  EXPECT_EQ(VQ_E_CONNECTION_LOST, GetPortsCount(&count));
  ClientLogoff();
}

TEST(ClientFailures, LateAnswerIsNotTakenForTheNextCall) {
  CFakePeer peer;
  ASSERT_TRUE(peer.ok());
  std::atomic<int> served{0};
  peer.SetScript([&served](int fd, const WireMessage& r) {
    int n = ++served;
    // Late for its own call (time-out 400 ms), in time for the next one's.
    if (n == 1) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CFakePeer::SendBytes(fd, CFakePeer::Answer(r, 0, {WireValue::Int32(n * 10)}));
  });
  ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 400));
  int32_t count = -3;
  EXPECT_EQ(VQ_E_TIMEOUT, GetPortsCount(&count));
  EXPECT_EQ(-3, count);
  // The answer to the first call arrives while the second waits; it is skipped.
  EXPECT_EQ(VQ_OK, GetPortsCount(&count));
  EXPECT_EQ(20, count);
  ClientLogoff();
}

// A receive takes whatever has arrived: a late answer and the next call's answer that come in
// one piece are told apart, the late one skipped and nothing of either left for the call
// after.
TEST(ClientFailures, LateAnswerAndTheNextInOnePiece) {
  CFakePeer peer;
  ASSERT_TRUE(peer.ok());
  std::atomic<int> served{0};
  WireMessage first;
  peer.SetScript([&served, &first](int fd, const WireMessage& r) {
    int n = ++served;
    if (n == 1) {
      first = r;  // answered only with the next call's answer
      return;
    }
    std::vector<uint8_t> bytes;
    if (n == 2) bytes = CFakePeer::Answer(first, 0, {WireValue::Int32(10)});
    std::vector<uint8_t> own = CFakePeer::Answer(r, 0, {WireValue::Int32(n * 10)});
    bytes.insert(bytes.end(), own.begin(), own.end());
    CFakePeer::SendBytes(fd, bytes);
  });
  ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 300));
  int32_t count = -3;
  EXPECT_EQ(VQ_E_TIMEOUT, GetPortsCount(&count));
  EXPECT_EQ(VQ_OK, GetPortsCount(&count));
  EXPECT_EQ(20, count);
  EXPECT_EQ(VQ_OK, GetPortsCount(&count));
  EXPECT_EQ(30, count);
  ClientLogoff();
}

// An answer that comes a byte at a time for most of the time-out and then stalls ends the
// call at its time-out: each receive waits only for what is left of it, not for a whole
// time-out from its last byte.
TEST(ClientFailures, TricklingAnswerEndsAtTheTimeOut) {
  CFakePeer peer;
  ASSERT_TRUE(peer.ok());
  peer.SetScript([](int fd, const WireMessage& r) {
    std::vector<uint8_t> bytes = CFakePeer::Answer(r, 0, {WireValue::Text(u"VQServer x", 10)});
    for (size_t i = 0; i < bytes.size(); ++i) {
      CFakePeer::SendBytes(fd, {bytes[i]});
      // Six bytes over 360 ms, then nothing until long after the time-out.
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 5 ? 1200 : 60));
      if (i == 5) {
        CFakePeer::SendBytes(fd, std::vector<uint8_t>(bytes.begin() + 6, bytes.end()));
        break;
      }
    }
  });
  ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 500));
  CBstr v;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VQ_E_TIMEOUT, ServerVersion(v.out()));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(took.count(), 490);
  EXPECT_LT(took.count(), 700) << "the call outlasted its time-out";
  ClientLogoff();
}

// Answers split into single bytes still make whole answers.
TEST(ClientFailures, AnswerArrivingByteByByte) {
  CFakePeer peer;
  ASSERT_TRUE(peer.ok());
  peer.SetScript([](int fd, const WireMessage& r) {
    std::vector<uint8_t> bytes = CFakePeer::Answer(r, 0, {WireValue::Text(u"VQServer x", 10)});
    for (uint8_t b : bytes) {
      CFakePeer::SendBytes(fd, {b});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_EQ(VQ_OK, test::Logon(peer.Address(), 2000));
  CBstr v;
  ASSERT_EQ(VQ_OK, ServerVersion(v.out()));
  EXPECT_EQ(u"VQServer x", v.text());
  ClientLogoff();
}

}  // namespace
