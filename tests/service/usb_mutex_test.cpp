// The controller's named mutex "VQForecourtUSBMutex" against another process: OpenController
// waits while another process holds it, takes it over from a holder that died, and never
// keeps it.
#include "UsbTestSupport.h"

namespace {

using vqtest::Controller;
using vqtest::UsbTest;

class UsbMutexTest : public UsbTest {
 protected:
  // Starts VQMutexHolder holding the mutex for ms, then releasing it or dying; returns once it
  // holds the mutex.
  void StartHolder(int ms, const char* end) {
    marker_ = Host("holder.txt");
    ASSERT_TRUE(vqtest::StartTestProgram("VQMutexHolder", "hold " + marker_ + " " + std::to_string(ms) + " " + end,
                                     holder_));
    holderRunning_ = true;
    for (int i = 0; i < 1000 && ReadHost("holder.txt").empty(); ++i) usleep(5000);
    ASSERT_EQ(ReadHost("holder.txt"), "held\n");
  }
  int FinishHolder() {
    holderRunning_ = false;
    return vqtest::FinishProgram(holder_);
  }
  void TearDown() override {
    if (holderRunning_) FinishHolder();
    UsbTest::TearDown();
  }

  std::string marker_;
  PROCESS_INFORMATION holder_ = {};
  bool holderRunning_ = false;
};

TEST_F(UsbMutexTest, WaitsWhileAnotherProcessHoldsTheMutex) {
  WriteUsb(Controller(1));
  StartDriver();
  StartHolder(400, "release");
  CStr serial("");
  EXPECT_EQ(Open(serial), 3);
  // The link got the mutex only after the holder had given it up.
  EXPECT_EQ(ReadHost("holder.txt"), "held\nreleased\n");
  EXPECT_EQ(FinishHolder(), 0);
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
}

TEST_F(UsbMutexTest, TakesOverFromAHolderThatDied) {
  WriteUsb(Controller(1));
  StartDriver();
  StartHolder(200, "die");
  CStr serial("");
  EXPECT_EQ(Open(serial), 3);
  EXPECT_EQ(FinishHolder(), 3);
  EXPECT_EQ(ReadHost("holder.txt"), "held\n");
  EXPECT_EQ(LogText(), "USB mutex abandoned by its last holder\nOpening USB device VQF1:\n"
                       "USB event opened by name VQFrcUSB1\n"
                       "Version response [BOOT 1.02]-[USB 2.10] Serial No VQ0001234, dels 3 \n");
  // Not left taken: another process gets it at once, and so does the next identification.
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
  link_->Close();
  EXPECT_EQ(Open(serial), 3);
}

TEST_F(UsbMutexTest, FailedIdentificationReleasesTheMutexToo) {
  WriteUsb("");
  StartDriver();
  StartHolder(100, "die");
  CStr serial("");
  EXPECT_EQ(Open(serial), -1);
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
}

}  // namespace
