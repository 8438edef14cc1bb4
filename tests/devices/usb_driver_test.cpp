// The USB controller driver stand-in, run as a process: version response, set-port control
// code, data-ready event, faults.
#include <chrono>
#include <cstring>

#include "DeviceTestSupport.h"

using vqtest::OpenDevice;
using vqtest::ReadMessage;

namespace {

// Runs the USB controller driver as a child process and talks to it through the device calls a
// client would use: open, write, read and control code. Settings writes the ini file that shapes
// each controller, usually before StartDriver, and the tests then open a controller, request its
// version and compare the answer with the bytes built by Expected. SetPort and the named event
// cover the signalling side, where the event mirrors whether messages are waiting. Faults are
// chosen per controller in the same ini file, so one driver process can serve a healthy and a
// faulty controller side by side.
constexpr DWORD kSetPort = 0x22000C;
// Preset into the output field of SetPort, so that a field the driver left alone can be told from
// a handle it wrote.
constexpr uint32_t kUntouched = 0xFFFFFFFFu;

class UsbDriverTest : public vqtest::DeviceRootTest {
 protected:
  // The folder has to exist before Settings puts usb.ini into it.
  void SetUp() override {
    DeviceRootTest::SetUp();
    MakeDir("VQBoard");
  }
  void TearDown() override {
    driver_.Stop();
    DeviceRootTest::TearDown();
  }
  void Settings(const std::string& text) { MakeFile("VQBoard/usb.ini", text); }
  // Readiness is judged by VQF4, whichever controllers the settings describe. The last test calls
  // this again after its driver has ended, reusing driver_.
  void StartDriver() {
    ASSERT_TRUE(driver_.Start({vqtest::kBin + "/vqusbdriver", "--root", root_}));
    ASSERT_TRUE(vqtest::WaitForDriver(Host(".vqplatform/dev/VQF4"), 5000));
  }
  // Sets the port; *field receives the 4-byte output.
  BOOL SetPort(HANDLE device, uint16_t port, uint32_t* field, DWORD* returned) {
    // Low byte first: port 300 is 0x012C and goes out as 2C 01.
    uint8_t in[2] = {static_cast<uint8_t>(port & 0xFF), static_cast<uint8_t>(port >> 8)};
    *field = kUntouched;
    return DeviceIoControl(device, kSetPort, in, 2, field, 4, returned, nullptr);
  }
  bool RequestVersion(HANDLE device) {
    uint8_t request = 0x00;
    DWORD written = 0;
    return WriteFile(device, &request, 1, &written, nullptr) && written == 1;
  }
  // Every message that arrives within ms.
  std::vector<std::vector<uint8_t>> Drain(HANDLE device, int ms) {
    std::vector<std::vector<uint8_t>> messages;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // An empty read only means that nothing came in that short slice; the loop goes on to the
    // deadline, so that messages arriving with gaps are still collected, in order.
    while (std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> message = ReadMessage(device, 5);
      if (!message.empty()) messages.push_back(message);
    }
    return messages;
  }

  vqkit::CChild driver_;
};

// The text ends inside the [VQF1] section, so a test can append keys such as Fault= or
// HandOutEvent=1 for VQF1 before it opens another section.
const char kController[] =
    "[VQF1]\nPresent=1\nBoot=BOOT 1.02\nDriver=USB 2.10      ; trailing comment\nSerial=VQ0001234\nDels=258\n";

// Builds the 59-byte answer: type at 0, dels at 8 and 9, texts at 10, 30 and 50, zeros elsewhere.
// The texts may have at most 20, 20 and 9 characters, as nothing here cuts them. Unlike the port,
// dels goes high byte first: 258 is 0x0102 and becomes 01 02.
std::vector<uint8_t> Expected(const std::string& boot, const std::string& driver, const std::string& serial,
                              uint16_t dels, uint8_t type = 0x40) {
  std::vector<uint8_t> out(59, 0);
  out[0] = type;
  out[8] = static_cast<uint8_t>(dels >> 8);
  out[9] = static_cast<uint8_t>(dels);
  memcpy(&out[10], boot.data(), boot.size());
  memcpy(&out[30], driver.data(), driver.size());
  memcpy(&out[50], serial.data(), serial.size());
  return out;
}

TEST_F(UsbDriverTest, VersionResponseByteForByte) {
  // The lower-case section name still has to configure VQF2. Its boot and driver texts have
  // exactly 20 characters, which fills bytes 10 to 29 and 30 to 49.
  Settings(std::string(kController) +
           "[vqf2]\nBoot=ABCDEFGHIJKLMNOPQRST\nDriver=abcdefghijklmnopqrst\nSerial=???????\nDels=0\n");
  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(RequestVersion(device));
  EXPECT_EQ(ReadMessage(device, 2000), Expected("BOOT 1.02", "USB 2.10", "VQ0001234", 258));
  EXPECT_TRUE(ReadMessage(device, 50).empty());  // one answer per request
  // Any other message gets no answer.
  uint8_t other[2] = {0x00, 0x01};
  DWORD written = 0;
  // The first byte equals that of a version request, so it is the length that makes this a
  // different message.
  ASSERT_TRUE(WriteFile(device, other, 2, &written, nullptr));
  EXPECT_TRUE(ReadMessage(device, 100).empty());
  CloseHandle(device);
  // Full text fields run into the next field without a terminator; "???????" is data.
  device = OpenDevice(u"VQF2:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(RequestVersion(device));
  EXPECT_EQ(ReadMessage(device, 2000), Expected("ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst", "???????", 0));
  CloseHandle(device);
}

TEST_F(UsbDriverTest, ControllersComeFromTheSettingsAtEachOpen) {
  Settings(std::string(kController) + "[VQF2]\nPresent=0\n[VQF3]\nFault=wobble\n[VQF4]\nDels=70000\n");
  StartDriver();
  // One controller is switched off, one names an unknown fault, and one has a count of 70000,
  // which is over the 65535 that the two-byte field can hold.
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {{u"VQF2:", ERROR_DEV_NOT_EXIST}, {u"VQF3:", ERROR_INVALID_DATA}, {u"VQF4:", ERROR_INVALID_DATA}};
  for (const Case& c : cases) {
    EXPECT_EQ(OpenDevice(c.name), INVALID_HANDLE_VALUE) << vqtest::N(c.name);
    EXPECT_EQ(GetLastError(), c.error) << vqtest::N(c.name);
  }
  // Exclusive: a second open, here or in another process, is refused while ours is open.
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(vqtest::Probe("VQF1:", 0), ERROR_SHARING_VIOLATION);
  CloseHandle(device);
  // The settings are read again at the next open.
  Settings("[VQF1]\nPresent=0\n[VQF2]\nSerial=NEW000001\n");
  EXPECT_EQ(OpenDevice(u"VQF1:"), INVALID_HANDLE_VALUE);
  // This section has no Present, Boot, Driver or Dels key: the controller still opens, with empty
  // texts and a count of 0.
  device = OpenDevice(u"VQF2:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(RequestVersion(device));
  EXPECT_EQ(ReadMessage(device, 2000), Expected("", "", "NEW000001", 0));
  CloseHandle(device);
}

TEST_F(UsbDriverTest, DataReadyEventByNameFollowsTheQueue) {
  Settings(kController);
  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  uint32_t field = 0;
  DWORD returned = 9;
  ASSERT_TRUE(SetPort(device, 300, &field, &returned)) << GetLastError();
  EXPECT_EQ(field, kUntouched);  // not handed out: left as it was
  EXPECT_EQ(returned, 0u);
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, u"VQFrcUSB300");
  ASSERT_NE(event, nullptr) << GetLastError();
  // A timeout of 0 samples the event without waiting; here no message is queued yet.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(RequestVersion(device));
  // Two successful waits in a row show that a wait does not consume the signal. Only reading the
  // single queued message resets it.
  EXPECT_EQ(WaitForSingleObject(event, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays set while pending
  EXPECT_EQ(ReadMessage(device, 100).size(), 59u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset once empty
  CloseHandle(event);
  CloseHandle(device);
}

TEST_F(UsbDriverTest, SetPortHandsOutTheEventWhenConfigured) {
  Settings(std::string(kController) + "HandOutEvent=1\n");
  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  uint32_t field = 0;
  DWORD returned = 0;
  ASSERT_TRUE(SetPort(device, 0x0102, &field, &returned)) << GetLastError();
  EXPECT_EQ(returned, 4u);
  ASSERT_NE(field, kUntouched);
  // The driver returns the handle as a 32-bit number; going through uintptr_t widens it to pointer
  // size without sign extension.
  HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(field));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(RequestVersion(device));
  EXPECT_EQ(WaitForSingleObject(event, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The port went low byte first: the event carries 0x0102 = 258 in its name.
  HANDLE byName = OpenEventW(SYNCHRONIZE, FALSE, u"VQFrcUSB258");
  EXPECT_NE(byName, nullptr);
  // No message has been read since the request, so the event found by name must be signalled as
  // well, like the handle that was handed out.
  EXPECT_EQ(WaitForSingleObject(byName, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(byName);
  // The receiver owns the handed-out handle and closes it; success also shows that it was a real
  // handle in this process.
  EXPECT_TRUE(CloseHandle(event));
  CloseHandle(device);
}

TEST_F(UsbDriverTest, AnswersThatComeLateOrNever) {
  Settings(std::string(kController) + "Fault=late:300\n[VQF2]\nFault=silent\n");
  StartDriver();
  HANDLE late = OpenDevice(u"VQF1:");
  HANDLE silent = OpenDevice(u"VQF2:");
  ASSERT_NE(late, INVALID_HANDLE_VALUE);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  // Taken before the request, so that the measured time covers the whole delay of 300 ms; the
  // bound below leaves 10 ms of tolerance.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RequestVersion(late));
  ASSERT_TRUE(RequestVersion(silent));
  std::vector<uint8_t> answer = ReadMessage(late, 3000);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer, Expected("BOOT 1.02", "USB 2.10", "VQ0001234", 258));
  EXPECT_GE(took, std::chrono::milliseconds(290));
  // The silent controller was asked before the late answer was awaited, so it has already had
  // about 300 ms when this read begins.
  EXPECT_TRUE(ReadMessage(silent, 50).empty());
  CloseHandle(late);
  CloseHandle(silent);
}

TEST_F(UsbDriverTest, WrongMessagesComeBeforeTheAnswer) {
  Settings(std::string(kController) + "Fault=wrongtype:2\n[VQF2]\nFault=wronglen:3\nDels=1\n");
  StartDriver();
  std::vector<uint8_t> answer = Expected("BOOT 1.02", "USB 2.10", "VQ0001234", 258);
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(RequestVersion(device));
  auto messages = Drain(device, 150);
  // Two messages of the wrong type plus the real answer make three.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], Expected("BOOT 1.02", "USB 2.10", "VQ0001234", 258, 0x41));
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(messages[2], answer);
  CloseHandle(device);

  device = OpenDevice(u"VQF2:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(RequestVersion(device));
  messages = Drain(device, 150);
  ASSERT_EQ(messages.size(), 4u);
  // These carry the right type byte but are one byte longer than the 59 of an answer, so a reader
  // can tell them apart only by length.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].size(), 60u);
    EXPECT_EQ(messages[i][0], 0x40);
  }
  EXPECT_EQ(messages[3], Expected("", "", "", 1));
  CloseHandle(device);
}

TEST_F(UsbDriverTest, NoiseNeverLetsAReadComeBackEmpty) {
  Settings(std::string(kController) + "Fault=noise\n");
  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  uint8_t buffer[261];
  DWORD empty = 9;
  // An empty queue is a successful read of 0 bytes, and the noise does not start before a request
  // is made.
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &empty, nullptr));
  EXPECT_EQ(empty, 0u);  // a flush before the request ends
  ASSERT_TRUE(RequestVersion(device));
  // Each of the 200 reads yields a message and none has the answer's type, so a client that reads
  // until the queue is empty needs a limit of its own.
  for (int i = 0; i < 200; ++i) {
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &got, nullptr));
    ASSERT_GT(got, 0u) << "read " << i;
    EXPECT_NE(buffer[0], 0x40);
  }
  CloseHandle(device);
}

TEST_F(UsbDriverTest, ReadControlCodeAndEventFaults) {
  Settings(std::string(kController) + "Fault=readerror\n[VQF2]\nFault=ioctlfail\n[VQF3]\nFault=noevent\nHandOutEvent=1\n");
  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // This fault leaves the write working; the error appears at the read, which also has to set the
  // preset count back to 0.
  ASSERT_TRUE(RequestVersion(device));
  uint8_t buffer[261];
  DWORD got = 7;
  EXPECT_FALSE(ReadFile(device, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  EXPECT_EQ(got, 0u);
  CloseHandle(device);

  device = OpenDevice(u"VQF2:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  uint32_t field = 0;
  DWORD returned = 0;
  EXPECT_FALSE(SetPort(device, 5, &field, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(field, kUntouched);
  CloseHandle(device);

  device = OpenDevice(u"VQF3:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // noevent outweighs HandOutEvent=1: the call succeeds, yet no handle is returned and no event
  // exists under the port's name.
  ASSERT_TRUE(SetPort(device, 6, &field, &returned));
  EXPECT_EQ(field, kUntouched);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"VQFrcUSB6"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(RequestVersion(device));
  EXPECT_EQ(ReadMessage(device, 2000).size(), 59u);  // the controller still answers
  // Other control codes and a short port are refused.
  EXPECT_FALSE(DeviceIoControl(device, 0x220000, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  uint8_t one = 1;
  EXPECT_FALSE(DeviceIoControl(device, kSetPort, &one, 1, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(device);
}

TEST_F(UsbDriverTest, StopsCleanlyAndAKilledDriverLeavesNoDevice) {
  Settings(kController);
  StartDriver();
  driver_.Send(SIGTERM);
  // SIGTERM gives an orderly exit with code 0 that removes the device path, unlike the SIGKILL
  // further down.
  EXPECT_EQ(driver_.WaitExit(3000), 0);
  EXPECT_FALSE(HostExists(".vqplatform/dev/VQF1"));
  EXPECT_EQ(OpenDevice(u"VQF1:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));

  StartDriver();
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  driver_.Send(SIGKILL);
  driver_.WaitExit(3000);
  // The handle outlives its driver: a write through it fails with the same error as opening a
  // missing device, and it still has to be closed.
  EXPECT_FALSE(RequestVersion(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  CloseHandle(device);
  EXPECT_EQ(OpenDevice(u"VQF1:"), INVALID_HANDLE_VALUE);  // its socket file is left, unanswered
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  StartDriver();  // a new driver takes over
  device = OpenDevice(u"VQF1:");
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
  // A second driver on the same root is refused.
  vqkit::CChild second;
  // The arguments are those that started driver_, so exit code 1 comes from the root being in use.
  ASSERT_TRUE(second.Start({vqtest::kBin + "/vqusbdriver", "--root", root_}));
  EXPECT_EQ(second.WaitExit(3000), 1);
}

}  // namespace
