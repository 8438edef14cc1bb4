// Device handles against a driver served in this process, and opens from other processes.
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

#include "DeviceTestSupport.h"

using vqtest::OpenDevice;
using vqtest::Probe;

namespace {

constexpr DWORD kReverse = 0x1234;  // out = in reversed, returned = in size
constexpr DWORD kLeave = 0x5678;    // out untouched, returned 7
constexpr DWORD kFail = 0x9ABC;     // out[0] = 0xEE, fails with ERROR_GEN_FAILURE

// Echoes every write back as a message; a control code as above; refuses opens with share
// mode 4 (ERROR_ACCESS_DENIED) so that the open callback's word is seen.
struct EchoDriver {
  static DWORD Open(void*, const VQDRIVER_OPEN* open) { return open->shareMode == 4 ? ERROR_ACCESS_DENIED : 0; }
  static DWORD Write(void* context, DWORD, DWORD client, const BYTE* data, DWORD size) {
    // The context is the address of the fixture's self_, not the driver itself, because the
    // callbacks are filled in before the driver exists. It is read anew on each write.
    VQDriverSend(*static_cast<VQDRIVER**>(context), client, data, size);
    return 0;
  }
  // The count returned is independent of how many bytes were stored, so the tests can tell whether
  // both travel back as the driver set them.
  static DWORD IoControl(void*, DWORD, DWORD, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                         DWORD* returned) {
    if (code == kReverse) {
      // Bounded by both sizes: {1, 2, 3} into four bytes stores 3, 2, 1 and leaves out[3] alone.
      for (DWORD i = 0; i < inSize && i < outSize; ++i) out[i] = in[inSize - 1 - i];
      *returned = inSize;
      return 0;
    }
    if (code == kLeave) {
      *returned = 7;
      return 0;
    }
    // Codes other than the three above end here as well and fail the same way. The byte is stored
    // before the failure so that a test can see output arriving with an error.
    if (code == kFail && outSize > 0) out[0] = 0xEE;
    return ERROR_GEN_FAILURE;
  }
};

class DeviceChannelTest : public vqtest::DeviceRootTest {
 protected:
  // Serves name in this process; flags as VQDriverServe takes them.
  void Serve(const char16_t* name, DWORD flags = 0) {
    // &self_ becomes the context of the callbacks, so the fixture has to outlive the driver.
    VQDRIVER_CALLBACKS callbacks{&self_, EchoDriver::Open, nullptr, EchoDriver::Write, nullptr, EchoDriver::IoControl};
    VQDRIVER* driver = VQDriverCreate(&callbacks);
    ASSERT_NE(driver, nullptr);
    // Set before the polling thread starts, since a write served on that thread reaches the driver
    // through self_.
    self_ = driver;
    ASSERT_EQ(VQDriverServe(driver, name, flags), 0) << GetLastError();
    // From here the ServedDriver owns the driver: its destructor stops the thread, joins it and
    // then destroys the driver.
    served_ = std::make_unique<vqtest::ServedDriver>(driver);
  }
  void TearDown() override {
    // Stops and destroys the driver before the base class tears down. self_ is left dangling by
    // this, so nothing may use it afterwards.
    served_.reset();
    DeviceRootTest::TearDown();
  }
  // Does not own the driver; it serves as callback context and lets tests query the driver's
  // counters.
  VQDRIVER* self_ = nullptr;
  std::unique_ptr<vqtest::ServedDriver> served_;
};

TEST_F(DeviceChannelTest, EachReadReturnsOneWholeMessageAndAnEmptyReadReturnsAtOnce) {
  Serve(u"VQF1:");
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD count = 0;
  // The reads below do not wait for the echoes. They rely on EchoDriver::Write having queued its
  // message by the time WriteFile returns.
  ASSERT_TRUE(WriteFile(device, "abc", 3, &count, nullptr));
  EXPECT_EQ(count, 3u);
  ASSERT_TRUE(WriteFile(device, "defghij", 7, &count, nullptr));
  ASSERT_TRUE(WriteFile(device, "0123456789", 10, &count, nullptr));
  char buffer[261];
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "abc");
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "defghij");
  // A short buffer takes the start of the message; the rest of that message is gone.
  ASSERT_TRUE(ReadFile(device, buffer, 4, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "0123");
  auto start = std::chrono::steady_clock::now();
  // A value no read here would produce, so the 0 below must have been stored by ReadFile.
  count = 99;
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);
  // An empty queue is a successful read of 0 bytes, and the time limit shows that it does not
  // block until a message comes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // An empty message is a message too; a read of nothing leaves the queue alone.
  ASSERT_TRUE(WriteFile(device, "", 0, &count, nullptr));
  ASSERT_TRUE(WriteFile(device, "x", 1, &count, nullptr));
  ASSERT_TRUE(ReadFile(device, buffer, 0, &count, nullptr));
  // The two are the empty message and "x": the empty write was queued, and the read with a zero
  // size took neither.
  EXPECT_EQ(VQDriverPending(self_, 1), 2u);
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(DeviceChannelTest, ControlCodesCarryCodeBuffersAndCount) {
  Serve(u"VQF2:");
  HANDLE device = OpenDevice(u"vqf2:");  // any letter case
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  uint8_t in[3] = {1, 2, 3};
  uint8_t out[4] = {9, 9, 9, 9};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(device, kReverse, in, 3, out, 4, &returned, nullptr));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{3, 2, 1, 9}));
  uint8_t kept[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The four bytes sent in must come back as they were, although the driver reports 7. The count
  // is passed on as given, not cut to the buffer's 4 bytes.
  ASSERT_TRUE(DeviceIoControl(device, kLeave, in, 2, kept, 4, &returned, nullptr));
  EXPECT_EQ(returned, 7u);
  EXPECT_EQ(std::vector<uint8_t>(kept, kept + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Null buffers are valid when their sizes are 0.
  ASSERT_TRUE(DeviceIoControl(device, kLeave, nullptr, 0, nullptr, 0, &returned, nullptr));
  // Set to 5 so that the 0 below proves a failed call resets the count, while the byte the driver
  // stored before failing still arrives in out.
  returned = 5;
  EXPECT_FALSE(DeviceIoControl(device, kFail, nullptr, 0, out, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(out[0], 0xEE);
  // Buffers beyond the channel's limit are refused before they reach the driver.
  std::vector<uint8_t> huge(VQ_DEVICE_MAX_MESSAGE + 1);
  EXPECT_FALSE(DeviceIoControl(device, kReverse, huge.data(), static_cast<DWORD>(huge.size()), out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WriteFile(device, huge.data(), static_cast<DWORD>(huge.size()), &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(device);
}

TEST_F(DeviceChannelTest, ExclusiveOpenIsRefusedAcrossProcessesUntilClosed) {
  Serve(u"VQF1:");
  const DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Share mode 0 makes the open exclusive, which shuts out later opens whatever share mode they
  // ask for.
  HANDLE mine = OpenDevice(u"VQF1:", 0);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE) << GetLastError();
  // The probe is a process of its own and hands back the open's last error as its exit code, so
  // the result can be compared with the error directly.
  EXPECT_EQ(Probe("VQF1:", 0), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Probe("VQF1:", shared), ERROR_SHARING_VIOLATION);
  // The rule holds within one process too, not just between processes.
  HANDLE second = OpenDevice(u"VQF1:", shared);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(mine);
  EXPECT_EQ(Probe("VQF1:", 0), 0);
  // Shared opens go together; an exclusive one is refused while they hold the device.
  mine = OpenDevice(u"VQF1:", shared);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // The probe's shared open ends with its process, so the refusal on the next line is due to the
  // handle held here.
  EXPECT_EQ(Probe("VQF1:", shared), 0);
  EXPECT_EQ(Probe("VQF1:", 0), ERROR_SHARING_VIOLATION);
  // The driver's own refusal reaches the caller.
  EXPECT_EQ(Probe("VQF1:", 4), ERROR_ACCESS_DENIED);
  CloseHandle(mine);
}

TEST_F(DeviceChannelTest, ExclusiveOpenOfAnotherProcessRefusesOursUntilItEnds) {
  Serve(u"VQF1:");
  vqkit::CChild probe;
  // The 400 ms hold leaves time to try our open while the other process still has the device.
  ASSERT_TRUE(probe.Start({vqtest::kTestBin + "/VQDeviceProbe", "VQF1:", "0", "400"}));
  // The probe creates this file after its open has succeeded. Without the wait our open could come
  // first and succeed.
  ASSERT_TRUE(vqtest::WaitForFile(Host("probe.ready"), 5000));
  EXPECT_EQ(OpenDevice(u"VQF1:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(probe.WaitExit(5000), 0);
  // The driver sees the connection go before it answers our next open.
  HANDLE device = INVALID_HANDLE_VALUE;
  // The probe's exit and the driver noticing it are separate events, so the open is retried up to
  // 100 times, 5 ms apart, about half a second in all.
  for (int i = 0; i < 100 && device == INVALID_HANDLE_VALUE; ++i) {
    device = OpenDevice(u"VQF1:");
    if (device == INVALID_HANDLE_VALUE) usleep(5000);
  }
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
}

TEST_F(DeviceChannelTest, SharedDeviceAdmitsEveryOpen) {
  // VQ_DRIVER_SHARED lifts the sharing rule: opens with share mode 0, otherwise exclusive, stand
  // side by side.
  Serve(u"LED1:", VQ_DRIVER_SHARED);
  HANDLE first = OpenDevice(u"LED1:", 0);
  HANDLE second = OpenDevice(u"LED1:", 0);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Probe("LED1:", 0), 0);
  // The probe's open goes once the driver sees its connection end.
  for (int i = 0; i < 200 && VQDriverOpenCount(self_, 0) != 2; ++i) usleep(5000);
  EXPECT_EQ(VQDriverOpenCount(self_, 0), 2u);
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(DeviceChannelTest, DeviceWithoutDriverGivesInvalidHandleAndError) {
  // Cleared first, so the error checked below cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(OpenDevice(u"VQF3:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  // A socket file that nobody listens on (a driver that was killed) is no driver either.
  MakeDir(".vqplatform");
  MakeDir(".vqplatform/dev");
  // The socket is bound but never listens, and closing it does not remove its file. That leaves a
  // path where connecting is refused, as after a killed driver.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  std::string path = Host(".vqplatform/dev/VQF3");
  memcpy(sun.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
  close(fd);
  EXPECT_EQ(OpenDevice(u"VQF3:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  // ... and a new driver takes the name over.
  Serve(u"VQF3:");
  HANDLE device = OpenDevice(u"VQF3:");
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
}

TEST_F(DeviceChannelTest, OnlyDeviceNamesReachDrivers) {
  Serve(u"LED1:");
  // A device name is three letters, a digit and a colon, in any letter case, with nothing before
  // or after. Other names are looked up as files.
  struct Case {
    const char16_t* name;
    bool device;
  } cases[] = {{u"LED1:", true}, {u"led1:", true}, {u"lEd1:", true}, {u"LED1", false}, {u"LED12:", false},
               {u"LE1:", false}, {u"1ED1:", false}, {u"LEDX:", false}, {u"\\LED1:", false}, {u" LED1:", false}};
  for (const Case& c : cases) {
    HANDLE handle = OpenDevice(c.name);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.device) << vqtest::N(c.name);
    if (!c.device) {
      // This error shows that the name went the way of a file; a device name without a driver
      // would give ERROR_DEV_NOT_EXIST.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << vqtest::N(c.name);
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

TEST_F(DeviceChannelTest, DeviceRootLongerThanASocketAddressWorks) {
  std::string deep = root_;
  // A Unix socket address on Linux holds 108 bytes of path, so a root of 150 or more cannot be
  // passed directly. Each level adds 26 characters and is made separately, as mkdir creates just
  // the last folder of a path.
  while (deep.size() < 150) {
    deep += "/a-rather-long-folder-name";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  // Has to come before Serve and OpenDevice, so that both work under the deep root.
  setenv("VQ_ROOT", deep.c_str(), 1);
  Serve(u"VQF4:");
  EXPECT_TRUE(vqtest::WaitForFile(deep + "/.vqplatform/dev/VQF4", 100));
  HANDLE device = OpenDevice(u"VQF4:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(device, "z", 1, &count, nullptr));
  // The full round trip shows that the long root does not merely let the open succeed.
  EXPECT_EQ(vqtest::ReadMessage(device, 1000), std::vector<uint8_t>{'z'});
  CloseHandle(device);
}

TEST_F(DeviceChannelTest, SecondDriverForANameIsRefused) {
  Serve(u"VQF1:");
  // A driver without callbacks is enough here, because it is never polled.
  VQDRIVER* other = VQDriverCreate(nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(VQDriverServe(other, u"VQF1:", 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Without the colon this is no device name, which is reported differently from a name already
  // taken.
  EXPECT_EQ(VQDriverServe(other, u"VQF1", 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // Destroying the first driver frees the name, and the same second driver can then serve it
  // despite its two refusals.
  served_.reset();
  EXPECT_EQ(VQDriverServe(other, u"VQF1:", 0), 0);
  VQDriverDestroy(other);
}

TEST_F(DeviceChannelTest, HandlesAreCheckedAndAGoneDriverFailsTheCalls) {
  Serve(u"VQF1:");
  HANDLE device = OpenDevice(u"VQF1:");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Not opened at any point: it stays INVALID_HANDLE_VALUE and is passed to DeviceIoControl below
  // as a handle that was never valid.
  HANDLE readOnly = INVALID_HANDLE_VALUE;
  DWORD count = 0;
  char buffer[8];
  // The driver goes while the handle is still open. Calls on the handle must then fail, yet
  // closing it still succeeds, and after that the handle itself is invalid.
  served_.reset();
  EXPECT_FALSE(WriteFile(device, "a", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  EXPECT_FALSE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_FALSE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeviceIoControl(readOnly, kLeave, nullptr, 0, nullptr, 0, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Access is checked on the handle: a handle opened for writing only does not read.
  Serve(u"VQF2:");
  HANDLE writer = CreateFileW(u"VQF2:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The driver is running, so the refusal comes from the access the handle was opened with.
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
}

}  // namespace
