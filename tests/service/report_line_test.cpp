// ReportLine and ReportLineW: the main log always, the report file when asked and open; every
// message cut at 255 characters.
#include "ServiceTestSupport.h"

namespace {

using vqtest::ServiceTest;

// The second line goes to the main log alone, as its first argument is false. In the third, "%2d"
// pads 3 to two places, so the expected text begins with a space.
TEST_F(ServiceTest, ReportLineWritesLogAndReport) {
  reporter_->ReportLine(true, "Driver version      [%s]", "USB 2.10");
  reporter_->ReportLine(false, "config.ini extracted successfully");
  reporter_->ReportLine(true, "%2d file(s) copied.  [%s -> %s]", 3, "a", "b");
  EXPECT_EQ(LogText(),
            "Driver version      [USB 2.10]\n"
            "config.ini extracted successfully\n"
            " 3 file(s) copied.  [a -> b]\n");
  EXPECT_EQ(ReportText(), "Driver version      [USB 2.10]\n 3 file(s) copied.  [a -> b]\n");
}

// The wide call ends up as single bytes in both files: 0x00E9 must come out as the one byte E9,
// not as the two bytes of UTF-8.
TEST_F(ServiceTest, ReportLineWWritesNarrowText) {
  const WCHAR name[] = {u'c', 0x00E9, u'!', 0};  // "cé!": Latin-1 keeps its byte
  reporter_->ReportLineW(true, u"Network name        [%s]", name);
  reporter_->ReportLineW(false, u"copying %s to %s.", u"\\A\\x", u"\\B\\x");
  EXPECT_EQ(LogText(), "Network name        [c\xE9!]\ncopying \\A\\x to \\B\\x.\n");
  EXPECT_EQ(ReportText(), "Network name        [c\xE9!]\n");
}

// The formatted text is 402 characters: two brackets around 400 letters. The cut at 255 keeps "["
// and 254 letters and loses the closing bracket. The line end is added after the cut, so the next
// message still starts on its own line.
TEST_F(ServiceTest, MessagesAreCutAt255Characters) {
  const std::string longText(400, 'x');
  reporter_->ReportLine(true, "[%s]", longText.c_str());
  std::u16string wide(400, u'y');
  reporter_->ReportLineW(true, u"[%s]", wide.c_str());
  const std::string narrowCut = "[" + std::string(254, 'x');
  const std::string wideCut = "[" + std::string(254, 'y');
  EXPECT_EQ(LogText(), narrowCut + "\n" + wideCut + "\n");
  EXPECT_EQ(ReportText(), narrowCut + "\n" + wideCut + "\n");
}

// SetUp has already opened the report, so it has to be closed first. Asking for the report with
// true is then no error: the message just goes to the log alone.
TEST_F(ServiceTest, WithoutReportOnlyTheLogIsWritten) {
  reporter_->CloseReport();
  EXPECT_FALSE(reporter_->ReportOpen());
  reporter_->ReportLine(true, "one");
  reporter_->ReportLineW(true, u"two");
  EXPECT_EQ(LogText(), "one\ntwo\n");
  EXPECT_EQ(ReportText(), "");
  // A report that cannot be created leaves none open.
  EXPECT_FALSE(reporter_->OpenReport("\\No Such Folder\\VQSetup.log"));
  EXPECT_FALSE(reporter_->ReportOpen());
}

TEST_F(ServiceTest, OpeningTheReportEmptiesAnOldOne) {
  reporter_->ReportLine(true, "old");
  // The report from SetUp is still open here; opening it again needs no CloseReport before it.
  ASSERT_TRUE(reporter_->OpenReport("\\Hard Disk\\VQSetup.log"));
  reporter_->ReportLine(true, "new");
  EXPECT_EQ(ReportText(), "new\n");
}

}  // namespace
