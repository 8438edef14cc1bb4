// The service registry reader: what a section gives, and every way a section is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Registry.h"
#include "e2e_support.h"

namespace {

struct Read {
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
};

// The folder lasts just for this call, so the services and problems are gathered in the returned
// object before the file is removed. A failed write is recorded as a test failure, and the read
// still runs.
Read ReadText(const std::string& text) {
  e2e::CTempDir dir;
  Read r;
  EXPECT_TRUE(e2e::WriteFile(dir.Path("services.ini"), text));
  ReadRegistry(dir.Path("services.ini"), r.services, r.problems);
  return r;
}

// One text mixes a byte order mark, CRLF and LF line ends, spaces around a key, an upper-case key
// and both comment signs, so a change to any of these rules shows here.
TEST(Registry, ReadsEveryKey) {
  Read r = ReadText(
      "\xEF\xBB\xBF; board services\r\n"
      "[VQServer]\r\n"
      "  prefix = vqs \r\n"
      "Instance=2\r\n"
      "Program=vqserver\r\n"
      "Arguments=--state \\VQBoard\\station.station ; not a comment\r\n"
      "ReadyFile=\\VQBoard\\run\\VQServer.ready\r\n"
      "ReadyTimeout=250\r\n"
      "StopTimeout=0x10\r\n"
      "LOAD=1\r\n"
      "# another comment\r\n"
      "[VQLog]\n"
      "Prefix=VQL\n"
      "Library=libVQLog.so\n"
      "Context=0xFFFFFFFF00000001\n");
  // The message is evaluated just when the check fails, so the first problem is not looked up in
  // an empty list.
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  ASSERT_EQ(r.services.size(), 2u);
  const ServiceConfig& s = r.services[0];
  EXPECT_EQ(s.name, "VQServer");
  EXPECT_EQ(s.prefix, "vqs");
  // The prefix is kept as written, "vqs", while the device name puts it in upper case and adds the
  // instance: vqs and 2 give VQS2:.
  EXPECT_EQ(s.DeviceName(), "VQS2:");
  EXPECT_EQ(s.program, "vqserver");
  // A semicolon starts a comment at the start of a line, but inside a value it belongs to the
  // value.
  EXPECT_EQ(s.arguments, "--state \\VQBoard\\station.station ; not a comment");
  EXPECT_EQ(s.readyFile, "\\VQBoard\\run\\VQServer.ready");
  EXPECT_EQ(s.readyTimeoutMs, 250u);
  // Numbers may be hexadecimal: 0x10 is read as 16.
  EXPECT_EQ(s.stopTimeoutMs, 16u);
  EXPECT_TRUE(s.loadAtStart);
  const ServiceConfig& l = r.services[1];
  // This section names no Instance, and the device name then ends in 1.
  EXPECT_EQ(l.DeviceName(), "VQL1:");
  EXPECT_EQ(l.library, "libVQLog.so");
  // The value needs more than 32 bits, so a reader that goes through a 32-bit number fails here.
  EXPECT_EQ(l.context, static_cast<uintptr_t>(0xFFFFFFFF00000001ull));
  EXPECT_FALSE(l.loadAtStart);
  // The section leaves StopTimeout out, so this pins its default.
  EXPECT_EQ(l.stopTimeoutMs, 3000u);
}

TEST(Registry, RefusesSectionsThatCannotWork) {
  struct Case {
    const char* section;
    const char* problem;
  };
  const Case cases[] = {
      {"[A]\nPrefix=AB\nLibrary=x\n", "[A] skipped: Prefix must be three letters or digits"},
      {"[A]\nPrefix=A-B\nLibrary=x\n", "[A] skipped: Prefix must be three letters or digits"},
      {"[A]\nPrefix=AAA\n", "[A] skipped: give either Library or Program"},
      {"[A]\nPrefix=AAA\nLibrary=x\nProgram=y\n", "[A] skipped: give either Library or Program"},
      {"[A]\nPrefix=AAA\nLibrary=x\nInstance=10\n", "[A] skipped: bad Instance \"10\""},
      {"[A]\nPrefix=AAA\nLibrary=x\nLoad=yes\n", "[A] skipped: bad Load \"yes\""},
      {"[A]\nPrefix=AAA\nLibrary=x\nContext=12x\n", "[A] skipped: bad Context \"12x\""},
      {"[A]\nPrefix=AAA\nLibrary=x\nReadyTimeout=-1\n", "[A] skipped: bad ReadyTimeout \"-1\""},
      {"[A]\nPrefix=AAA\nLibrary=x\nColour=red\n", "[A] skipped: unknown key \"Colour\""},
      {"[A]\nPrefix=AAA\nLibrary\n", "[A] skipped: line 3 has no '='"},
      {"[A\nPrefix=AAA\nLibrary=x\n", "[A] skipped: bad section header on line 1"},
      {"[]\nPrefix=AAA\nLibrary=x\n", "[] skipped: bad section header on line 1"},
      {"Prefix=AAA\n", "line 1 outside any section ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    // A good section after the bad one is still read.
    Read r = ReadText(std::string(c.section) + "[Good]\nPrefix=GOO\nLibrary=g.so\n");
    // Exactly one problem per refused section: the keys below a bad header such as "[A" must not
    // be reported again as lines outside a section.
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], c.problem);
    ASSERT_EQ(r.services.size(), 1u);
    EXPECT_EQ(r.services[0].name, "Good");
  }
  // Section names are compared without regard to case, so [a] repeats [A]; the first one stays.
  Read twice = ReadText("[A]\nPrefix=AAA\nLibrary=x\n[a]\nPrefix=BBB\nLibrary=y\n");
  ASSERT_EQ(twice.services.size(), 1u);
  EXPECT_EQ(twice.problems.at(0), "[a] skipped: section repeated");
}

TEST(Registry, MissingFileAndEndlessLines) {
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
  ReadRegistry("/nonexistent/services.ini", services, problems);
  EXPECT_TRUE(services.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "cannot read /nonexistent/services.ini");
  // A line far beyond any sensible length is cut, not grown without bound, and the file goes on.
  Read r = ReadText("[A]\nPrefix=AAA\nLibrary=x\nArguments=" + std::string(100000, 'a') + "\n[B]\nPrefix=BBB\nProgram=p\n");
  // The rest of the cut line has to be skipped up to its line end, or [B] would not be found as a
  // section.
  ASSERT_EQ(r.services.size(), 2u);
  EXPECT_LT(r.services[0].arguments.size(), 10000u);
  EXPECT_EQ(r.services[1].program, "p");
}

}  // namespace
