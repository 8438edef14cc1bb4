// What the log writes: the prefixes of every mode, the marker lines, error, frame and event
// lines, the gates (level, Stop) and the outputs, in the desktop form.
#include <string>
#include <vector>

#include "LogTestSupport.h"

namespace {

using logtest::Lines;
namespace fs = std::filesystem;

// Pins down the exact text a log writes, by building a CLog on the fixture's driven clocks, moving
// them by known amounts and comparing the file, such as X.L00 for the base name "\X". Stamps can
// be literal because the clock starts at 17/12/2019 10:52:07 in each test. The last two
// constructor arguments ask for a START line and for the file to be kept open. Where a test calls
// SetFileOutput(false) at its end, the log's destruction adds no STOP line to the file.
class LogLines : public logtest::LogTest {};

TEST_F(LogLines, MainLogInModeOneReadsAsTheExample) {
  {
    CLog log("\\VQLog", "Example banner", 1, 1024000, 5, true, true);
    log.Print("Example message");
    VQAdvanceClock(12);
    log.Print("Example message");
    VQAdvanceClock(63004);  // 10:53:10
    log.Print("Example message");
    // 12 + 63004 + 109984 = 173000 ms after the start, which is 10:55:00 sharp. The STOP line
    // carries its own date, so no TIME line precedes it even after more than a minute.
    VQAdvanceClock(109984);  // 10:55:00
  }
  EXPECT_EQ(Read("VQLog.L00"),
            "17/12/2019 10:52:07 ***START <Example banner>\n"
            "     0ms Example message\n"
            "    12ms Example message\n"
            "17/12/2019 10:53:10 ****TIME <Example banner>\n"
            " 63004ms Example message\n"
            "17/12/2019 10:55:00 ****STOP <Example banner>\n");
}

// Mode 1 gives the elapsed time, 2 the date, 3 both; 0 and the values outside that range give no
// prefix. With no earlier message, the 12 ms count from construction.
TEST_F(LogLines, PrefixOfEveryMode) {
  struct Case {
    int16_t mode;
    const char* expected;
  } cases[] = {
      {0, "Example message\n"},
      {2, "17/12/2019 10:52:07 Example message\n"},
      {3, "17/12/2019 10:52:07     12ms Example message\n"},
      {1, "    12ms Example message\n"},
      {7, "Example message\n"},
      {-1, "Example message\n"},
  };
  for (const Case& c : cases) {
    std::string base = "Mode" + std::to_string(c.mode);
    CLog log(("\\" + base).c_str(), "Example banner", c.mode, 1024000, 5, false, true);
    VQAdvanceClock(12);
    log.Print("Example message");
    log.SetFileOutput(false);
    EXPECT_EQ(Read(base + ".L00"), c.expected) << "mode " << c.mode;
  }
}

// In mode 1 a TIME line comes with the first message a minute or more after the last dated
// line, and moves the stamp to that moment.
TEST_F(LogLines, TimeLineAfterSixtySecondsNotFiftyNine) {
  {
    CLog log("\\X", "B", 1, 1024000, 5, true, true);
    VQAdvanceClock(59000);  // 10:53:06
    log.Print("at 59 s");
    VQAdvanceClock(1000);  // 10:53:07
    log.Print("at 60 s");
    VQAdvanceClock(59999);
    log.Print("59.999 s after the TIME line");
    // Two measures run side by side: the TIME line is due 59999 + 1 = 60000 ms after the last
    // dated line, while the prefix shows the 1 ms since the previous message.
    VQAdvanceClock(1);  // 10:54:07
    log.Print("60 s after the TIME line");
    log.SetFileOutput(false);
  }
  EXPECT_EQ(Read("X.L00"),
            "17/12/2019 10:52:07 ***START <B>\n"
            " 59000ms at 59 s\n"
            "17/12/2019 10:53:07 ****TIME <B>\n"
            "  1000ms at 60 s\n"
            " 59999ms 59.999 s after the TIME line\n"
            "17/12/2019 10:54:07 ****TIME <B>\n"
            "     1ms 60 s after the TIME line\n");
}

TEST_F(LogLines, TimeLineWhenTheClockWasSetBackOrNoStartLine) {
  {
    // Without a start line the stamp is the construction time.
    CLog log("\\X", "B", 1, 1024000, 5, false, true);
    VQAdvanceClock(60000);
    log.Print("a minute after construction");
    SYSTEMTIME earlier{};
    earlier.wYear = 2019;
    earlier.wMonth = 12;
    earlier.wDay = 17;
    earlier.wHour = 9;
    // Moves the local time alone, from 10:53:07 back to 09:00:00. A step backwards brings a TIME
    // line at once, but the stopwatch follows the tick count, so the message reads 0 ms.
    VQDriveLocalTime(&earlier);
    log.Print("clock set back");
    log.SetFileOutput(false);
  }
  EXPECT_EQ(Read("X.L00"),
            "17/12/2019 10:53:07 ****TIME <B>\n"
            " 60000ms a minute after construction\n"
            "17/12/2019 09:00:00 ****TIME <B>\n"
            "     0ms clock set back\n");
}

TEST_F(LogLines, EmptyBannerWritesNoStartNoTimeAndEmptyStop) {
  {
    // A START line is asked for and two minutes pass, yet the empty banner suppresses both START
    // and TIME. The STOP line is still written, with empty brackets.
    CLog log("\\X", "", 1, 1024000, 5, true, true);
    VQAdvanceClock(120000);
    log.Print("two minutes later");
  }
  EXPECT_EQ(Read("X.L00"),
            "120000ms two minutes later\n"
            "17/12/2019 10:54:07 ****STOP <>\n");
}

TEST_F(LogLines, StartTextReplacesTheStartLine) {
  CLog log("\\X", "B", 0, 1024000, 5, false, true);
  log.startText.Assign("Custom start 100%");
  // Changing the base name begins a new file, and startText heads it although the constructor was
  // told to write no START line. The text is not used as a format, so its "%" comes out as it is.
  log.SetBaseName("\\Y");
  log.Print("moved");
  log.Stop();
  EXPECT_EQ(Read("Y.L00"), "Custom start 100%\nmoved\n17/12/2019 10:52:07 ****STOP <B>\n");
  EXPECT_EQ(Read("X.L00"), "");
}

TEST_F(LogLines, ErrorLineIsDatedAndLeavesTheStopwatch) {
  CLog log("\\X", "B", 1, 1024000, 5, false, true);
  log.Print("first");
  VQAdvanceClock(5);
  log.PrintError(120, "setup", "Example %s", "message");
  VQAdvanceClock(7);
  log.PrintError(-3, nullptr, "no source");
  // Error lines neither show nor restart the stopwatch, so this message counts from "first": 5 + 7
  // = 12 ms.
  log.Print("second");
  log.SetFileOutput(false);
  EXPECT_EQ(Read("X.L00"),
            "     0ms first\n"
            "17/12/2019 10:52:07 ***ERROR line 120 in <setup> Example message\n"
            "17/12/2019 10:52:07 ***ERROR line -3 in <> no source\n"
            "    12ms second\n");
}

TEST_F(LogLines, FrameRenderings) {
  const uint8_t frame[] = {0x02, 0x31, 0x32, 0x03};
  // The edges of the printable range: 0x20 to 0x7D are shown as characters, while 0x1F and 0x7E on
  // either side go into brackets as hex.
  const uint8_t edges[] = {'A', 0x7E, '}', ' ', 0x1F, 0x7D};
  // Kind 2 mixes quoted text and bracketed hex, 0 and 3 give hex throughout, and 1 gives either,
  // depending on the frame. A negative number is left out, others have at least two digits. A null
  // prefix leaves no gap but an empty one leaves its space, and a negative count is taken as 0.
  struct Case {
    const char* prefix;
    const uint8_t* bytes;
    int count;
    int number;
    int kind;
    const char* expected;
  } cases[] = {
      {"COM1", frame, 4, 3, 2, "    12ms COM1 Len 004 TX 03 [02]\"12\"[03]"},
      {"COM1", frame, 4, 3, 1, "    12ms COM1 Len 004 TX 03 [02]\"12\"[03]"},
      {"COM1", frame, 4, 3, 3, "    12ms COM1 Len 004 TX 03 [02 31 32 03]"},
      {"COM1", frame, 4, 3, 0, "    12ms COM1 Len 004 TX 03 [02 31 32 03]"},
      {nullptr, frame, 4, -1, 2, "    12ms Len 004 TX [02]\"12\"[03]"},
      {"", frame + 1, 2, 123, 1, "    12ms  Len 002 TX 123 \"12\""},
      {nullptr, edges, 6, 0, 2, "    12ms Len 006 TX 00 \"A\"[7E]\"} \"[1F]\"}\""},
      {nullptr, edges, 6, 0, 1, "    12ms Len 006 TX 00 [41 7E 7D 20 1F 7D]"},
      {nullptr, nullptr, 0, 1, 2, "    12ms Len 000 TX 01 "},
      {nullptr, frame, -5, 1, 2, "    12ms Len 000 TX 01 "},
  };
  CLog log("\\X", "B", 1, 1024000, 5, false, true);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    VQAdvanceClock(12);
    log.TraceFrame("TX", c.prefix, c.bytes, c.count, c.number, c.kind);
    expected.push_back(c.expected);
  }
  log.SetFileOutput(false);
  EXPECT_EQ(Lines(Read("X.L00")), expected);
}

TEST_F(LogLines, EventLines) {
  // Kind 5 prints its first number as six hex digits, the others in decimal padded to six places;
  // 1234567 is wider and is not cut. Kinds and actions outside 0 to 14 become "*UNK".
  struct Case {
    int kind;
    int action;
    int first;
    int second;
    const char* expected;
  } cases[] = {
      {5, 5, 0xA1F3, 1, "17/12/2019 10:52:07,VQID,ADD ,00A1F3,     1,\"Example message\""},
      {1, 2, 3, 12, "17/12/2019 10:52:07,PUMP,STRT,     3,    12,\"Example message\""},
      {0, 0, -1, -22, "17/12/2019 10:52:07,SRVC,INIT,    -1,   -22,\"Example message\""},
      {14, 14, 1234567, 0, "17/12/2019 10:52:07,USER,RSET,1234567,     0,\"Example message\""},
      {10, 13, 0, 0, "17/12/2019 10:52:07,POS ,MEM ,     0,     0,\"Example message\""},
      {15, 0, 0, 0, "17/12/2019 10:52:07,*UNK,INIT,     0,     0,\"Example message\""},
      {-1, 15, 0, 0, "17/12/2019 10:52:07,*UNK,*UNK,     0,     0,\"Example message\""},
      {2, -1, 0, 0, "17/12/2019 10:52:07,TANK,*UNK,     0,     0,\"Example message\""},
  };
  CLog log("\\X", "B", 1, 1024000, 5, false, true);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    log.LogEvent(c.kind, c.action, c.first, c.second, "Example %s", "message");
    expected.push_back(c.expected);
  }
  // The event line has no mode prefix and leaves the stopwatch running.
  VQAdvanceClock(40);
  log.Print("after the events");
  expected.push_back("    40ms after the events");
  log.SetFileOutput(false);
  EXPECT_EQ(Lines(Read("X.L00")), expected);
}

TEST_F(LogLines, OverlongTextsAreCut) {
  CLog log("\\X", "B", 3, 1024000, 5, false, true);
  std::string huge(5000, 'x');
  log.Print("%s", huge.c_str());
  log.Print("next");
  log.LogEvent(1, 1, 0, 0, "%s", std::string(100, 'e').c_str());
  std::vector<uint8_t> frame(2000, 0x01);
  // As hex, 2000 bytes need about 6000 characters, so the line ends inside the dump and its
  // closing bracket is lost.
  log.TraceFrame("RX", nullptr, frame.data(), static_cast<int>(frame.size()), 1, 2);
  log.PrintError(1, "src", "%s", huge.c_str());
  // PrintRaw adds no line end to a text that fits, but a cut one still gets it: "raw after" must
  // start a line of its own.
  log.PrintRaw("%s", huge.c_str());
  log.PrintRaw("raw after\n");
  log.SetFileOutput(false);

  std::vector<std::string> lines = Lines(Read("X.L00"));
  ASSERT_EQ(lines.size(), 7u);
  const std::string stamp = "17/12/2019 10:52:07 ";
  // The limit of 4094 characters includes the prefix, so 4094 - 29 = 4065 of the message remain.
  // An event's text has its own limit of 80.
  EXPECT_EQ(lines[0], stamp + "     0ms " + std::string(4094 - 29, 'x'));
  EXPECT_EQ(lines[1], stamp + "     0ms next");
  EXPECT_EQ(lines[2], "17/12/2019 10:52:07,PUMP,TERM,     0,     0,\"" + std::string(80, 'e') + "\"");
  const std::string frameStart = stamp + "     0ms Len 2000 RX 01 [01 01 01";
  EXPECT_EQ(lines[3].size(), 4094u);
  EXPECT_EQ(lines[3].substr(0, frameStart.size()), frameStart);
  const std::string errorStart = stamp + "***ERROR line 1 in <src> ";
  EXPECT_EQ(lines[4], errorStart + std::string(4094 - errorStart.size(), 'x'));
  EXPECT_EQ(lines[5], std::string(4094, 'x'));
  EXPECT_EQ(lines[6], "raw after");
}

TEST_F(LogLines, PrintLevelGate) {
  struct Case {
    uint8_t logLevel;
    uint8_t messageLevel;
    bool printed;
  } cases[] = {{1, 1, true}, {1, 2, false}, {2, 2, true}, {5, 1, true},
               {5, 5, true}, {5, 6, false}, {0, 1, false}, {0, 0, true}};
  CLog log("\\X", "B", 0, 1024000, 5, false, true);
  std::string expected;
  for (const Case& c : cases) {
    log.level = c.logLevel;
    // A message goes out when its level is not above the log's. The level is read at each call, so
    // it can change between two lines.
    log.PrintLevel(c.messageLevel, "log %d message %d", c.logLevel, c.messageLevel);
    if (c.printed) expected += "log " + std::to_string(c.logLevel) + " message " + std::to_string(c.messageLevel) + "\n";
  }
  log.SetFileOutput(false);
  EXPECT_EQ(Read("X.L00"), expected);
}

TEST_F(LogLines, SecondStopAndPrintAfterStopWriteNothing) {
  CLog log("\\X", "B", 1, 1024000, 5, true, true);
  log.Stop();
  const std::string once = "17/12/2019 10:52:07 ***START <B>\n17/12/2019 10:52:07 ****STOP <B>\n";
  EXPECT_EQ(Read("X.L00"), once);
  VQAdvanceClock(1000);
  log.Stop();
  log.Print("after stop");
  log.PrintError(1, "x", "after stop");
  log.LogEvent(1, 1, 1, 1, "after stop");
  log.PrintLevel(1, "after stop");
  EXPECT_EQ(Read("X.L00"), once);
  EXPECT_FALSE(log.FileOutput());
  // Turning the file output on again writes no START line; the next message does go out.
  log.SetFileOutput(true);
  log.Print("back on");
  log.SetFileOutput(false);
  // The message dropped after Stop did not restart the stopwatch: this one still counts the 1000
  // ms from construction, not 0.
  EXPECT_EQ(Read("X.L00"), once + "  1000ms back on\n");
}

// A file that cannot be opened is skipped silently, and the next text tries again.
TEST_F(LogLines, UnopenableFileIsSkippedAndTriedAgain) {
  // The folder does not exist yet, so the START line is lost as well. It is not made up for once
  // the file can be opened.
  CLog log("\\Later\\X", "B", 0, 1024000, 5, true, true);
  log.Print("lost");
  MakeDir("Later");
  log.Print("kept");
  log.Stop();
  EXPECT_EQ(Read("Later/X.L00"), "kept\n17/12/2019 10:52:07 ****STOP <B>\n");
}

// A socket line receives every written text, the STOP line excepted; the hook works also with
// every other output off.
class CapturingLog : public CLog {
 public:
  // The START line is written while the base is being constructed, before socketOutput is set and
  // before SendLine can reach this class, so sent does not contain it.
  CapturingLog() : CLog("\\S", "B", 1, 1024000, 5, true, true) {}
  void SendLine(const char* text) override { sent.push_back(text); }
  std::vector<std::string> sent;
};

TEST_F(LogLines, SocketOutputGetsEveryWrittenText) {
  CapturingLog log;
  log.socketOutput = true;
  log.SetFileOutput(false);
  log.Print("one");
  log.PrintRaw("raw %d\n", 2);
  log.LogEvent(3, 3, 1, 2, "ev");
  log.Stop();
  log.Print("after stop");
  EXPECT_EQ(log.sent, (std::vector<std::string>{"     0ms one\n", "raw 2\n",
                                                "17/12/2019 10:52:07,HOSE,STOP,     1,     2,\"ev\"\n"}));
  EXPECT_EQ(log.Query(), 0);
  log.Notify();
  EXPECT_EQ(Read("S.L00"), "17/12/2019 10:52:07 ***START <B>\n");
}

TEST_F(LogLines, DesktopScreenOutputPrintsEveryWrittenText) {
  testing::internal::CaptureStdout();
  {
    CLog log("\\X", "B", 0, 1024000, 5, false, true);
    log.screenOutput = true;
    log.Print("on screen %d", 1);
    log.SetFileOutput(false);
    log.Print("screen only");
  }
  // The log is destroyed before the capture ends, so this also shows that with file output off no
  // STOP line reaches the screen.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "on screen 1\nscreen only\n");
  EXPECT_EQ(Read("X.L00"), "on screen 1\n");
}

// Without keep open, and while a directory is set, the file is closed after every line: a file
// removed between two lines is simply begun again.
TEST_F(LogLines, FileClosedAfterEveryLineUnlessKeptOpen) {
  MakeDir("Dir");
  struct Case {
    bool keepOpen;
    const char* directory;
    const char* file;
  } cases[] = {{false, nullptr, "X.L00"}, {true, "\\Dir", "Dir/X.L00"}, {false, "\\Dir", "Dir/X.L00"}};
  for (const Case& c : cases) {
    CLog log("\\X", "B", 0, 1024000, 5, false, c.keepOpen);
    if (c.directory != nullptr) log.SetPath(CStr(c.directory), 1024000, 5);
    log.Print("first");
    // A file still held open would take the next line under its removed name, and nothing could be
    // read back. Finding "second" alone proves it was closed and made anew.
    fs::remove(Host(c.file));
    log.Print("second");
    EXPECT_EQ(Read(c.file), "second\n") << c.file << " keep open " << c.keepOpen;
    // Must come before the removal, or the log's destruction would put a STOP line into a new file
    // of that name, which the last two cases share.
    log.SetFileOutput(false);
    fs::remove(Host(c.file));
  }
}

}  // namespace
