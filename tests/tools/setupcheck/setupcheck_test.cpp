// VQSetupCheck: the listing of a script as the board splits it, a warning for each trap, and
// the program's exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "SetupCheck.h"

extern char** environ;

namespace {

struct Result {
  int warnings;
  std::string listing;
};

Result Check(const std::string& script) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(script.data(), 1, script.size(), in);
  rewind(in);
  Result r{CheckSetupScript(in, out), ""};
  rewind(out);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, out)) > 0) r.listing.append(chunk, n);
  fclose(in);
  fclose(out);
  return r;
}

struct TrapCase {
  const char* script;
  int warnings;
  const char* listing;
};

TEST(SetupCheck, EachTrapIsWarned) {
  const TrapCase cases[] = {
      {"copy \\Hard Disk\\*.dll \\Windows\n", 1,
       "    1  copy [\\Hard] [Disk\\*.dll]  (ignored: [\\Windows])\n"
       "       warning: unquoted path split at a space into [\\Hard] and [Disk\\*.dll]: enclose a path "
       "that holds a space in double quotes\n"},
      {"md \\Program Files\n", 1,
       "    1  md [\\Program]  (ignored: [Files])\n"
       "       warning: unquoted path split at a space into [\\Program] and [Files]: enclose a path that "
       "holds a space in double quotes\n"},
      {"exec \\Windows\\setup.exe \\Hard\n", 1,
       "    1  exec [\\Windows\\setup.exe] [\\Hard]\n"
       "       warning: unquoted path split at a space into [\\Hard]: enclose a path that holds a space in "
       "double quotes\n"},
      {"set DHCP 1\nsave now\n", 1,
       "    1  set [DHCP] [1]\n"
       "       warning: set DHCP [1]: any value but yes switches DHCP off\n"
       "    2  save [now]\n"},
      {"set IP 10.0.0.2\nsave now\nset DNS 10.0.0.1\nrem done\nset TFTP 10.0.0.3\n", 1,
       "    1  set [IP] [10.0.0.2]\n"
       "    2  save [now]\n"
       "    3  set [DNS] [10.0.0.1]\n"
       "       warning: set with no later save: this change and those after it never reach the device\n"
       "    4  rem [done]\n"
       "    5  set [TFTP] [10.0.0.3]\n"},
      {"set IP 10.0.0.2\nsave\n", 2,
       "    1  set [IP] [10.0.0.2]\n"
       "       warning: set with no later save: this change and those after it never reach the device\n"
       "    2  save\n"
       "       warning: missing word (any word will do) after save: the board does nothing with this line\n"},
      {"format c:\n", 1,
       "    1  format  (ignored: [c:])\n"
       "       warning: unknown command [format]: the board skips this line\n"},
      {"set Colour blue\nget Size\n", 2,
       "    1  set [Colour] [blue]\n"
       "       warning: unknown parameter [Colour] for set: the board changes nothing\n"
       "    2  get [Size]\n"
       "       warning: unknown parameter [Size] for get: the board shows nothing\n"},
      {"exec \"\\Hard Disk\\tool.exe\"\n", 1,
       "    1  exec [\\Hard Disk\\tool.exe]\n"
       "       warning: exec without a command line: the board does not start the program (give its "
       "arguments, or any word, as a second word)\n"},
      {"del\ncopy \\A\\x\nrem \"\n", 3,
       "    1  del\n"
       "       warning: missing pattern after del: the board does nothing with this line\n"
       "    2  copy [\\A\\x]\n"
       "       warning: missing destination folder after copy: the board does nothing with this line\n"
       "    3  rem\n"
       "       warning: missing comment after rem: the board does nothing with this line\n"},
      {"md\t\\New\nrem a\tb\n", 3,
       "    1  md\\t\\New\n"
       "       warning: tab inside the word [md\\t\\New]: only spaces separate words\n"
       "       warning: unknown command [md\\t\\New]: the board skips this line\n"
       "    2  rem [a\\tb]\n"
       "       warning: tab inside the word [a\\tb]: only spaces separate words\n"},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.script);
    const Result r = Check(c.script);
    EXPECT_EQ(r.warnings, c.warnings);
    EXPECT_EQ(r.listing, std::string(c.listing) + std::to_string(c.warnings) + " warning(s)\n");
  }
}

// A line over 99 characters is two lines to the board; exactly 99 leaves only an empty line.
TEST(SetupCheck, LongLinesAreShownAsTheBoardRunsThem) {
  const std::string first = "rem " + std::string(95, 'a');
  const Result r = Check(first + "rem b\n" + "rem " + std::string(95, 'c') + "\n");
  EXPECT_EQ(r.warnings, 1);
  EXPECT_EQ(r.listing,
            "    1  rem [" + std::string(95, 'a') + "]\n"
            "       warning: line longer than 99 characters: the board runs the part after the 99th "
            "character as a line of its own\n"
            "   1+  rem [b]\n"
            "    2  rem [" + std::string(95, 'c') + "]\n"
            "   2+  (empty line)\n"
            "1 warning(s)\n");
}

TEST(SetupCheck, CleanScriptHasNoWarnings) {
  const Result r = Check(
      "REM \"Setup of pump 7\"\r\n"
      "\r\n"
      "copy \"\\Hard Disk\\*.dll\" \\Windows\r\n"
      "exec \"\\Hard Disk\\setup.exe\" \"/quiet /log \"\"x y\"\"\"\r\n"
      "set dhcp YES\r\n"
      "set BoardName Pump7\r\n"
      "save now\r\n"
      "get IP\r\n");
  EXPECT_EQ(r.warnings, 0);
  EXPECT_EQ(r.listing,
            "    1  REM [Setup of pump 7]\n"
            "    2  (empty line)\n"
            "    3  copy [\\Hard Disk\\*.dll] [\\Windows]\n"
            "    4  exec [\\Hard Disk\\setup.exe] [/quiet /log \"x y\"]\n"
            "    5  set [dhcp] [YES]\n"
            "    6  set [BoardName] [Pump7]\n"
            "    7  save [now]\n"
            "    8  get [IP]\n"
            "no warnings\n");
}

TEST(SetupCheck, OddBytesAreShownNotPassedThrough) {
  const Result r = Check(std::string("rem \x01\xE9x\n", 8));
  EXPECT_EQ(r.listing, "    1  rem [\\x01\\xE9x]\nno warnings\n");
}

// Runs the program with its output in a file; its exit code.
int RunChecker(const std::string& argument, std::string* output) {
  const std::string program = std::string(VQ_BIN_DIR) + "/VQSetupCheck";
  char outPath[] = "/tmp/setupcheck-out-XXXXXX";
  int fd = mkstemp(outPath);
  if (fd < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  std::string arg = argument;
  char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), nullptr};
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (output != nullptr) {
    output->clear();
    if (FILE* f = fopen(outPath, "r")) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) output->append(chunk, n);
      fclose(f);
    }
  }
  unlink(outPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SetupCheck, ExitCodes) {
  char dir[] = "/tmp/setupcheck-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string clean = std::string(dir) + "/clean.scp", traps = std::string(dir) + "/traps.scp";
  FILE* f = fopen(clean.c_str(), "w");
  fputs("rem ok\n", f);
  fclose(f);
  f = fopen(traps.c_str(), "w");
  fputs("copy \\Hard Disk\\*.dll \\Windows\n", f);
  fclose(f);
  std::string out;
  EXPECT_EQ(RunChecker(clean, &out), 0);
  EXPECT_EQ(out, "    1  rem [ok]\nno warnings\n");
  EXPECT_EQ(RunChecker(traps, &out), 1);
  EXPECT_NE(out.find("1 warning(s)"), std::string::npos);
  EXPECT_EQ(RunChecker(std::string(dir) + "/missing.scp", &out), 2);
  EXPECT_NE(out.find("cannot read"), std::string::npos);
  EXPECT_EQ(RunChecker(dir, &out), 2);  // a folder is not a script
  unlink(clean.c_str());
  unlink(traps.c_str());
  rmdir(dir);
}

}  // namespace
