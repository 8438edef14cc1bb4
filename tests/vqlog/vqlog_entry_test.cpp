// The service's entry points in this process: the control-code table, the lifecycle of the
// service thread, and the stop that outlives its wait. Without drivers or a service host: the
// main loop runs its passes on an empty device (no pen drive).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>
#include <vq/testing.h>

#include "../platform/PlatformTestSupport.h"
#include "ServiceEntry.h"
#include "VQLogTestSupport.h"

namespace {

class VQLogEntryTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    // The main log keeps writing once the main loop runs only when the settings say so.
    vqlogtest::WriteSettings(Host(""), "[Log]\r\nFile=yes\r\n");
    ASSERT_TRUE(DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    DllMain(reinterpret_cast<HANDLE>(0x1000), DLL_PROCESS_DETACH, nullptr);
    VQReleaseClock();
    vqtest::DeviceRootTest::TearDown();
  }
  DWORD Status() {
    DWORD value = 0xDEAD;
    DWORD returned = 0;
    EXPECT_TRUE(VQL_IOControl(0, IOCTL_SERVICE_STATUS, nullptr, 0, reinterpret_cast<BYTE*>(&value),
                              sizeof value, &returned));
    EXPECT_EQ(returned, 4u);
    return value;
  }
  std::string MainLog() { return vqlogtest::ReadFile(Host("VQLog.L00")); }
};

TEST_F(VQLogEntryTest, ControlCodeTable) {
  struct Case {
    DWORD code;
    BOOL result;
    DWORD error;  // last error afterwards (0xFFFF: the one set before the call)
  };
  const Case cases[] = {
      {0x0104001C, TRUE, 0xFFFF},  {0x01040024, TRUE, 0xFFFF}, {0x0104002C, FALSE, 0xFFFF},
      {0x01040030, TRUE, 0xFFFF},  {0x01040034, FALSE, 0xFFFF}, {0x01040038, TRUE, 0xFFFF},
      {0x01040040, FALSE, 0xFFFF}, {0x01040010, FALSE, ERROR_INVALID_PARAMETER},
      {0x01040044, FALSE, ERROR_INVALID_PARAMETER}, {0x00220000, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0xFFFF);
    EXPECT_EQ(VQL_IOControl(0, c.code, nullptr, 0, nullptr, 0, nullptr), c.result) << std::hex << c.code;
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.code;
  }

  // The two codes that answer with a value refuse a missing or short buffer.
  for (DWORD code : {static_cast<DWORD>(IOCTL_SERVICE_STATUS), static_cast<DWORD>(0x0104003C)}) {
    DWORD value = 7;
    DWORD returned = 9;
    SetLastError(0);
    EXPECT_FALSE(VQL_IOControl(0, code, nullptr, 0, nullptr, 4, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    SetLastError(0);
    EXPECT_FALSE(VQL_IOControl(0, code, nullptr, 0, reinterpret_cast<BYTE*>(&value), 3, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(returned, 9u);
    EXPECT_TRUE(VQL_IOControl(0, code, nullptr, 0, reinterpret_cast<BYTE*>(&value), 4, nullptr));
  }
  DWORD option = 0;
  DWORD returned = 0;
  EXPECT_TRUE(VQL_IOControl(0, 0x0104003C, nullptr, 0, reinterpret_cast<BYTE*>(&option), 8, &returned));
  EXPECT_EQ(option, 1u);
  EXPECT_EQ(returned, 4u);

  EXPECT_EQ(VQL_Open(0, 0, 0), 1u);
  EXPECT_TRUE(VQL_Close(12345));
  char buffer[4];
  EXPECT_EQ(VQL_Read(1, buffer, sizeof buffer), 0xFFFFFFFFu);
  EXPECT_EQ(VQL_Write(1, buffer, sizeof buffer), 0xFFFFFFFFu);
  EXPECT_EQ(VQL_Seek(1, 10, 0), 0xFFFFFFFFu);
}

// Real time: each stop waits for the main loop to finish its 2000 ms pass, so that the next
// start finds the old thread ended, as on the board.
TEST_F(VQLogEntryTest, StatusFollowsStartStopAndRefresh) {
  EXPECT_EQ(Status(), 0u);  // before any start

  DWORD_PTR context = VQL_Init(0);
  EXPECT_NE(context, 0u);
  EXPECT_EQ(Status(), 1u);
  ASSERT_TRUE(vqlogtest::WaitFor([&] { return MainLog().find("VQLog service entering main loop") != std::string::npos; }));

  EXPECT_TRUE(VQL_IOControl(context, IOCTL_SERVICE_REFRESH, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 1u);
  EXPECT_EQ(VQL_Init(0), context);  // a second Init stops the first instance, starts anew
  EXPECT_EQ(Status(), 1u);

  EXPECT_TRUE(VQL_IOControl(context, IOCTL_SERVICE_STOP, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 0u);
  EXPECT_TRUE(VQL_IOControl(context, IOCTL_SERVICE_START, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(Status(), 1u);
  EXPECT_TRUE(VQL_Deinit(context));
  EXPECT_EQ(Status(), 0u);

  ASSERT_TRUE(vqlogtest::WaitFor([&] { return vqlogtest::Count(MainLog(), "VQLog service stopped") == 4; }));
  std::string log = MainLog();
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service started"), 4u) << log;
  EXPECT_EQ(vqlogtest::Count(log, "VQLog service entering main loop"), 4u) << log;
  EXPECT_EQ(vqlogtest::Count(log, "Watchdog created FFFFFFFF"), 4u) << log;  // no LED driver
  EXPECT_EQ(vqlogtest::Count(log, "Watchdog closed"), 4u) << log;
}

}  // namespace
