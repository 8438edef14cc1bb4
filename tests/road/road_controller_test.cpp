// Where the road ends early or meets another controller: no controller answering at all,
// another one answering after the script (the script itself puts a controller with another
// serial number in place), and network settings that cannot be read.
#include "RoadSupport.h"

namespace {

using road::InOrder;
using road::Part;

class RoadControllerTest : public road::CRoadTest {};

const char kController[] = "[VQF1]\nPresent=1\nBoot=BOOT 1.02\nDriver=USB 2.10\nSerial=VQ0001234\nDels=3\n";
const char kOtherController[] = "[VQF1]\nPresent=1\nBoot=BOOT 1.05\nDriver=USB 3.00\nSerial=VQ0009999\nDels=3\n";

TEST_F(RoadControllerTest, NoControllerAnotherControllerAndNoNetworkSettings) {
  WriteBoardRegistry();
  WriteSettings("[Log]\r\nFile=yes\r\n");
  WriteBoardFile("usb.ini", "[VQF1]\nPresent=0\n");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const std::string found = "Pen drive found.";

  // No controller on any index: the pass ends after the identification, but the station gets
  // its services back and the LED never starts; the script stays for a later try.
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem never"})}}));
  ASSERT_TRUE(WaitServerLoads(2)) << MainLog() << HostLog();
  EXPECT_EQ(HostEvents(), (std::vector<std::string>{"load VQServer", "load VQ2Serial", "load VQLog", "unload VQ2Serial",
                                                    "unload VQServer", "load VQ2Serial", "load VQServer"}));
  EXPECT_TRUE(InOrder(BoardOutput(), {"Service VQ2Serial stopped.", "Service VQServer stopped.",
                                      "Service VQ2Serial started.", "Service VQServer started."}));
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen1"));
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 1)) << MainLog();
  std::string first = Part(MainLog(), found, 1);
  EXPECT_TRUE(InOrder(first, {found, "VQSetup.scp found.", "config.ini extracted successfully",
                              "Opening USB device VQF1:", "Opening USB device VQF2:", "Opening USB device VQF3:",
                              "Opening USB device VQF4:", "Failed to open USB port.", "Pen drive removed."}));
  for (const char* absent : {"Version response", "Starting to process", "Starting LED.", "*** never ***",
                             "Processing complete."}) {
    EXPECT_EQ(first.find(absent), std::string::npos) << absent << "\n" << first;
  }
  EXPECT_TRUE(LedChanges().empty()) << hosttest::ReadText(Path("VQBoard/led.trace"));
  EXPECT_TRUE(e2e::Exists(Path("pen1/VQSetup.scp")));
  EXPECT_EQ(Report("pen1"), "");

  // A controller again; the script swaps it for another before the second identification,
  // which therefore finds the serial number changed and no other controller.
  WriteBoardFile("usb.ini", kController);
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"copy \"\\Hard Disk\\other\\usb.ini\" \\VQBoard"})},
                                          {"other/usb.ini", kOtherController}}));
  ASSERT_TRUE(WaitServerLoads(3)) << MainLog() << HostLog();
  EXPECT_EQ(hosttest::ReadText(Path("VQBoard/usb.ini")), kOtherController);
  EXPECT_EQ(HostEventCount("unload VQ2Serial"), 2);
  EXPECT_EQ(HostEventCount("load VQ2Serial"), 3);
  EXPECT_FALSE(e2e::Exists(Path("Hard Disk/VQSetup.scp")));
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen2"));
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 2)) << MainLog();
  EXPECT_TRUE(InOrder(Part(MainLog(), found, 2),
                      {found, "Version response [BOOT 1.02]-[USB 2.10] Serial No VQ0001234, dels 3 ",
                       "Starting LED.", " 1 file(s) copied.  [\\Hard Disk\\other\\usb.ini -> \\VQBoard]",
                       "Processing complete.", "Opening USB device VQF1:",
                       "serial #'s different  '0001234' != '0009999'", "Opening USB device VQF4:",
                       "Failed to open USB port.", "Stopping LED.", "Pen drive removed."}));
  EXPECT_EQ(Report("pen2"),
            "Driver version      [USB 2.10]\n"
            "Boot version        [BOOT 1.02]\n"
            "Serial No           [VQ0001234]\n"
            " 1 file(s) copied.  [\\Hard Disk\\other\\usb.ini -> \\VQBoard]\n");

  // Network settings that cannot be read end the pass after the identification; as without a
  // controller, the services come back, the LED never starts and the script stays.
  WriteBoardFile("network.ini", "[Network]\nIP=192.0.2.10\n[Faults]\nGetIPConfig=always\n");
  size_t ledChanges = LedChanges().size();
  ASSERT_NO_FATAL_FAILURE(InsertPenDrive({{"VQSetup.scp", road::Script({"rem unreached"})}}));
  ASSERT_TRUE(WaitServerLoads(4)) << MainLog() << HostLog();
  EXPECT_EQ(HostEventCount("unload VQServer"), 3);
  EXPECT_EQ(HostEventCount("load VQ2Serial"), 4);
  ASSERT_NO_FATAL_FAILURE(PullPenDrive("pen3"));
  ASSERT_TRUE(WaitMainLog("Pen drive removed.", 3)) << MainLog();
  std::string third = Part(MainLog(), found, 3);
  EXPECT_TRUE(InOrder(third, {found, "VQSetup.scp found.", "Version response [BOOT 1.05]-[USB 3.00] Serial No VQ0009999",
                              "Serial No           [VQ0009999]", "Pen drive removed."}));
  for (const char* absent : {"Starting to process", "Starting LED.", "*** unreached ***", "Processing complete."}) {
    EXPECT_EQ(third.find(absent), std::string::npos) << absent << "\n" << third;
  }
  EXPECT_EQ(LedChanges().size(), ledChanges);
  EXPECT_TRUE(e2e::Exists(Path("pen3/VQSetup.scp")));
  EXPECT_EQ(Report("pen3"),
            "Driver version      [USB 3.00]\n"
            "Boot version        [BOOT 1.05]\n"
            "Serial No           [VQ0009999]\n");
}

}  // namespace
