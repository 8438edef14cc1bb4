// CUsbLink against the USB driver stand-in in its own process: identification, the serial
// check, and every failure the link reports.
#include <vector>

#include "UsbTestSupport.h"

namespace {

using vqtest::Controller;
using vqtest::UsbTest;

const char kVersionLine[] = "Version response [BOOT 1.02]-[USB 2.10] Serial No VQ0001234, dels 3 \n";

TEST_F(UsbTest, NoControllerTriesAllFourIndices) {
  WriteUsb("");
  StartDriver();
  CStr serial("");
  EXPECT_EQ(Open(serial), -1);
  EXPECT_EQ(port_, 4);
  EXPECT_EQ(LogText(),
            "Opening USB device VQF1:\nOpening USB device VQF2:\nOpening USB device VQF3:\n"
            "Opening USB device VQF4:\n");
  EXPECT_FALSE(link_->IsOpen());
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
}

TEST_F(UsbTest, IndexFiveTriesNoDeviceAndReleasesTheMutex) {
  WriteUsb(Controller(1));
  StartDriver();
  CStr serial("");
  EXPECT_EQ(Open(serial, 5), -1);
  EXPECT_EQ(port_, 5);
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
}

TEST_F(UsbTest, FirstAnsweringControllerIsIdentified) {
  WriteUsb(Controller(2));
  StartDriver();
  CStr serial;  // absent, as before the first identification
  EXPECT_EQ(Open(serial), 3);
  EXPECT_EQ(port_, 2);
  EXPECT_STREQ(serial.Narrow(), "VQ0001234");
  EXPECT_STREQ(boot_.Narrow(), "BOOT 1.02");
  EXPECT_STREQ(driverVersion_.Narrow(), "USB 2.10");
  EXPECT_EQ(LogText(), std::string("Opening USB device VQF1:\nOpening USB device VQF2:\n"
                                   "USB event opened by name VQFrcUSB1\n") + kVersionLine);
  // Left open for the caller, without the mutex.
  EXPECT_TRUE(link_->IsOpen());
  EXPECT_EQ(TryMutexFromAnotherProcess(), 0);
  EXPECT_EQ(link_->Close(), 0);
  EXPECT_FALSE(link_->IsOpen());
}

TEST_F(UsbTest, SearchStartsAtThePortIndexGiven) {
  WriteUsb(Controller(1, "VQ1111111") + Controller(3, "VQ3333333"));
  StartDriver();
  CStr serial("");
  EXPECT_EQ(Open(serial, 3), 3);
  EXPECT_EQ(port_, 3);
  EXPECT_STREQ(serial.Narrow(), "VQ3333333");
}

TEST_F(UsbTest, DelsCountOfZeroIsSuccess) {
  WriteUsb("[VQF1]\nPresent=1\nBoot=B\nDriver=D\nSerial=S1\nDels=0\n");
  StartDriver();
  CStr serial("");
  EXPECT_EQ(Open(serial), 0);
  EXPECT_STREQ(serial.Narrow(), "S1");
  // The field's full width: dels 0x1234 arrives high byte first.
  link_->Close();
  WriteUsb("[VQF1]\nPresent=1\nSerial=S1\nDels=4660\n");
  EXPECT_EQ(Open(serial), 4660);
  EXPECT_STREQ(boot_.Narrow(), "");
}

struct SerialCase {
  const char* expected;    // the serial argument
  const char* controller;  // what the controller reports
  bool accepted;
  const char* after;       // the serial argument afterwards
};

TEST_F(UsbTest, SerialCheckComparesTheLastSevenCharacters) {
  const SerialCase cases[] = {
      {"VQ0001234", "VQ0001234", true, "VQ0001234"},
      {"  vq0001234 ", "VQ0001234", true, "VQ0001234"},     // trimmed, any letter case
      {"AB0001234", "VQ0001234", true, "VQ0001234"},        // nine characters: the last seven count
      {"0001234", "VQ0001234", true, "VQ0001234"},
      {"123456", "VQ0009999", true, "VQ0009999"},           // under seven: no check
      {"", "VQ0009999", true, "VQ0009999"},
      {"VQ0001234", "XY???????", true, "XY???????"},        // a controller without a serial
      {"VQ0009999", "VQ0001234", false, "0009999"},
      {"ZZZVQ0009999", "VQ0001234", false, "0009999"},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " / " + c.controller);
    link_->Close();
    StopDriver();
    WriteUsb(Controller(1, c.controller));
    StartDriver();
    const std::string before = LogText();
    CStr serial(c.expected);
    EXPECT_EQ(Open(serial), c.accepted ? 3 : -1);
    EXPECT_STREQ(serial.Narrow(), c.after);
    if (!c.accepted) {
      EXPECT_NE(LogText().find("serial #'s different  '0009999' != '0001234'\n", before.size()),
                std::string::npos)
          << LogText();
      EXPECT_EQ(port_, 4);
    }
  }
}

TEST_F(UsbTest, AnotherControllerIsPassedOver) {
  WriteUsb(Controller(1, "VQ1111111") + Controller(2, "VQ2222222"));
  StartDriver();
  CStr serial("VQ2222222");
  EXPECT_EQ(Open(serial), 3);
  EXPECT_EQ(port_, 2);
  EXPECT_EQ(LogText(),
            "Opening USB device VQF1:\nUSB event opened by name VQFrcUSB1\n"
            "serial #'s different  '2222222' != '1111111'\n"
            "Opening USB device VQF2:\nUSB event opened by name VQFrcUSB1\n"
            "Version response [BOOT 1.02]-[USB 2.10] Serial No VQ2222222, dels 3 \n");
}

TEST_F(UsbTest, EventHandedOutByTheDriverIsUsed) {
  WriteUsb(Controller(1, "VQ0001234", "HandOutEvent=1\nFault=late:300\n"));
  StartDriver();
  DriveClock();
  CStr serial("");
  EXPECT_EQ(Open(serial), 3);
  EXPECT_EQ(LogText(), std::string("Opening USB device VQF1:\n") + kVersionLine);
}

// Each failure of one index: its lines, then the next index is tried.
struct FailureCase {
  const char* fault;
  const char* lines;  // between "Opening USB device VQF1:" and "Opening USB device VQF2:"
  bool driven;        // on the driven clock; a device that never stops sending runs on the
                      // real one, since reading it leaves the driven clock no idle moment
};

TEST_F(UsbTest, FailuresMoveOnToTheNextIndex) {
  const FailureCase cases[] = {
      {"ioctlfail", "Failed to set port no 31\n", true},
      {"silent", "USB event opened by name VQFrcUSB1\nFailed to get verison\n", true},
      {"late:2300", "USB event opened by name VQFrcUSB1\nFailed to get verison\n", true},
      {"readerror",
       "USB event opened by name VQFrcUSB1\nerror in read USB port 0000045D\n"
       "error in read USB port 0000045D\nFailed to get verison\n",
       true},
      {"noise", "USB event opened by name VQFrcUSB1\nFailed to get verison\n", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.fault);
    StopDriver();
    VQReleaseClock();
    WriteUsb(Controller(1, "VQ0001234", std::string("Fault=") + c.fault + "\n") + Controller(2));
    StartDriver();
    if (c.driven) DriveClock();
    const std::string before = LogText();
    CStr serial("");
    const DWORD start = GetTickCount();
    EXPECT_EQ(Open(serial), 3);
    // A time-out waits the whole 2000 ms, and not much longer.
    if (std::string(c.lines).find("get verison") != std::string::npos && c.fault != std::string("readerror")) {
      const DWORD took = GetTickCount() - start;
      EXPECT_GE(took, 2000u);
      EXPECT_LT(took, c.driven ? 3500u : 4500u);
    }
    EXPECT_EQ(port_, 2);
    EXPECT_EQ(LogText().substr(before.size()),
              std::string("Opening USB device VQF1:\n") + c.lines +
                  "Opening USB device VQF2:\nUSB event opened by name VQFrcUSB1\n" + kVersionLine);
    link_->Close();
  }
}

TEST_F(UsbTest, WrongMessagesBeforeTheAnswerAreDiscarded) {
  for (const char* fault : {"wrongtype:3", "wronglen:2", "late:1500"}) {
    SCOPED_TRACE(fault);
    StopDriver();
    WriteUsb(Controller(1, "VQ0001234", std::string("Fault=") + fault + "\n"));
    StartDriver();
    DriveClock();
    const std::string before = LogText();
    CStr serial("");
    EXPECT_EQ(Open(serial), 3);
    EXPECT_EQ(LogText().substr(before.size()),
              std::string("Opening USB device VQF1:\nUSB event opened by name VQFrcUSB1\n") + kVersionLine);
    link_->Close();
  }
}

TEST_F(UsbTest, WithoutTheEventTheLinkGoesOn) {
  WriteUsb(Controller(1, "VQ0001234", "Fault=noevent\n"));
  StartDriver();
  CStr serial("");
  EXPECT_EQ(Open(serial), 3);
  EXPECT_EQ(LogText(), std::string("Opening USB device VQF1:\nFailed to open event by name 2\n") + kVersionLine);
}

// With no named mutex to be had (every named object of the device root in use), OpenController
// fails at once without a line, and makes the mutex at a later call once that is possible.
TEST_F(UsbTest, MutexThatCannotBeMadeFailsQuietly) {
  WriteUsb(Controller(1));
  StartDriver();
  link_.reset();  // its mutex handle was the only one: the name is free again
  std::vector<HANDLE> fillers;
  for (int i = 0; i < 1000; ++i) {
    std::u16string name = vqtest::W("Filler" + std::to_string(i));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event == nullptr) break;
    fillers.push_back(event);
  }
  ASSERT_LT(fillers.size(), 1000u) << "the named objects never ran out";
  link_ = std::make_unique<CUsbLink>(*log_);
  CStr serial("");
  EXPECT_EQ(Open(serial), -1);
  EXPECT_EQ(LogText(), "");
  for (HANDLE h : fillers) CloseHandle(h);
  EXPECT_EQ(Open(serial), 3);
}

TEST_F(UsbTest, ClosedLinkRefusesToSendAndRead) {
  uint8_t buffer[CUsbLink::kMessageSize] = {};
  int count = 7;
  EXPECT_EQ(link_->ReadChunk(buffer, CUsbLink::kMessageSize, &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(link_->RequestVersion(), -1);
  EXPECT_EQ(link_->WaitMessage(buffer, 0x40, 59, 2000), -1);
  EXPECT_EQ(LogText(), "WriteFile failed in WrapAndSend 3.\n");
}

TEST_F(UsbTest, WriteToAVanishedDriverFails) {
  WriteUsb(Controller(1));
  StartDriver();
  CStr serial("");
  ASSERT_EQ(Open(serial), 3);
  StopDriver();
  const std::string before = LogText();
  EXPECT_EQ(link_->RequestVersion(), -1);
  EXPECT_EQ(LogText().substr(before.size(), 34), "WriteFile failed in WrapAndSend 4 ");
}

}  // namespace
