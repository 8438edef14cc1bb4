// VQSetupCheck: the listing of a script as the board splits it, a warning for each trap, and
// the program's exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SetupCheck.h"
#include "vqkit/Child.h"
#include "vqkit/Files.h"
#include "vqkit/TempDir.h"

namespace {

// What one check yields: the count that CheckSetupScript returned, and the whole text it wrote,
// with the closing count line.
struct Result {
  int warnings;
  std::string listing;
};

// Declared ahead, as is RunProgram, because Check calls both before they are defined.
Result CheckInProcess(const std::string& script);

int RunProgram(const std::vector<std::string>& arguments, std::string* output, std::string* errors);

// The checker on script, in this process; the program, run on the same script as a file,
// must print the same listing byte for byte and exit with 1 for warnings, 0 without (under
// Wine the Windows program: see ProgramToRun).
Result Check(const std::string& script) {
  Result r = CheckInProcess(script);
  // A writable array, since mkstemp puts the name it picks in place of the six X characters.
  char path[] = "/tmp/setupcheck-scp-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value. The
  // early return still hands the caller the in-process result to compare.
  if (fd < 0) return r;
  // The script is written by its size, so zero bytes inside it reach the file; the UTF-16 cases
  // depend on that.
  EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  std::string out, err;
  const int code = RunProgram({path}, &out, &err);
  // Removed only after the program has ended, since it opens the script by this name.
  unlink(path);
  EXPECT_EQ(out, r.listing) << "the program's listing differs from the checker's";
  // The exit code tells whether there are warnings, not how many: a script with four warnings
  // still exits with 1.
  EXPECT_EQ(code, r.warnings > 0 ? 1 : 0) << err;
  return r;
}

// Feeds the checker through unnamed temporary files, because it reads and writes C streams. Sizes
// are passed along at both ends instead of relying on a closing zero, so binary scripts survive
// unchanged.
Result CheckInProcess(const std::string& script) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(script.data(), 1, script.size(), in);
  // After the write the stream stands at its end; without going back the checker would see an
  // empty script. C also demands a reposition between writing and reading the same stream.
  rewind(in);
  // The checker has to finish here before out is rewound and read below.
  Result r{CheckSetupScript(in, out), ""};
  rewind(out);
  char chunk[4096];
  // The number of bytes the last read gave. Only these are appended, as the final chunk seldom
  // fills the buffer; zero ends the loop.
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, out)) > 0) r.listing.append(chunk, n);
  fclose(in);
  fclose(out);
  return r;
}

// One script with its expected result. The listing leaves out the last line, which the test builds
// from warnings, so the two numbers cannot disagree.
struct TrapCase {
  const char* script;
  int warnings;
  const char* listing;
};

// Compares the complete listing, so a change to any warning text, to the line-number column or to
// the brackets around words has to be made here too.
TEST(SetupCheck, EachTrapIsWarned) {
  const TrapCase cases[] = {
      {"copy \\Hard Disk\\*.dll \\Windows\n", 1,
       "    1  copy [\\Hard] [Disk\\*.dll]  (ignored: [\\Windows])\n"
       "       warning: unquoted path split at a space into [\\Hard] and [Disk\\*.dll]: the board copies "
       "[\\Hard] into the folder [Disk\\*.dll] and ignores [\\Windows]; enclose a path that holds a space in "
       "double quotes: copy \"\\Hard Disk\\*.dll\" \\Windows\n"},
      {"md \\Program Files\n", 1,
       "    1  md [\\Program]  (ignored: [Files])\n"
       "       warning: unquoted path split at a space into [\\Program] and [Files]: the board makes the "
       "folder [\\Program] and ignores [Files]; enclose a path that holds a space in double quotes: md "
       "\"\\Program Files\"\n"},
      {"exec \\Windows\\setup.exe \\Hard\n", 1,
       "    1  exec [\\Windows\\setup.exe] [\\Hard]\n"
       "       warning: unquoted path split at a space into [\\Hard]: the board runs [\\Windows\\setup.exe] "
       "with the command line [\\Hard]; enclose a path that holds a space in double quotes\n"},
      {"set DHCP 1\nsave now\n", 1,
       "    1  set [DHCP] [1]\n"
       "       warning: set DHCP [1]: any value but yes switches DHCP off; write set DHCP yes or set DHCP no\n"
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
       "       warning: exec without a command line: the board does not start the program; give its "
       "arguments as one quoted word, or a quoted space for none: exec \"\\Hard Disk\\tool.exe\" \" \"\n"},
      {"del\ncopy \\A\\x\nrem \"\n", 4,
       "    1  del\n"
       "       warning: missing pattern after del: the board does nothing with this line\n"
       "    2  copy [\\A\\x]\n"
       "       warning: missing destination folder after copy: the board does nothing with this line\n"
       "    3  rem\n"
       "       warning: double quote left open at the end of the line: the board takes nothing from it\n"
       "       warning: missing comment after rem: the board does nothing with this line\n"},
      {"md\t\\New\nrem a\tb\n", 3,
       "    1  md\\t\\New\n"
       "       warning: tab inside the word [md\\t\\New]: only spaces separate words\n"
       "       warning: unknown command [md\\t\\New]: the board skips this line\n"
       "    2  rem [a\\tb]\n"
       "       warning: tab inside the word [a\\tb]: only spaces separate words\n"},
  };
  for (const TrapCase& c : cases) {
    // Adds the script to each failure message in this round, since the expectations below are
    // shared by the whole table.
    SCOPED_TRACE(c.script);
    const Result r = Check(c.script);
    EXPECT_EQ(r.warnings, c.warnings);
    EXPECT_EQ(r.listing, std::string(c.listing) + std::to_string(c.warnings) + " warning(s)\n");
  }
}

// A line over 99 characters is two lines to the board; exactly 99 leaves only an empty line.
TEST(SetupCheck, LongLinesAreShownAsTheBoardRunsThem) {
  // "rem " and 95 letters make 99 characters, the most one line may hold. The "rem b" joined to it
  // starts at the 100th, so it is listed as "1+", a command of its own. The second line stops at
  // 99: what remains is only its line end, shown as the empty "2+" and not warned about, which
  // leaves the total at 1.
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

// Holds the forms that must stay quiet: commands, parameter names and yes in either case, lines
// ending in CR LF, an empty line, and a get after the save. In the exec line a doubled quote
// inside a quoted word stands for one quote character, so ""x y"" is listed as "x y"; of the three
// quotes at the end, two make a character and the last closes the word.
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
  // The size counts the bytes: "rem " is four, then 01, E9, x and the line end make 8. Bytes
  // outside plain text are written as \x and two hex digits and are no reason for a warning.
  const Result r = Check(std::string("rem \x01\xE9x\n", 8));
  EXPECT_EQ(r.listing, "    1  rem [\\x01\\xE9x]\nno warnings\n");
}

// Runs the program with the arguments; its exit code, its standard output and error.
int RunProgram(const std::vector<std::string>& arguments, std::string* output, std::string* errors) {
  const vqkit::RunResult run = vqkit::RunProgram(vqkit::Bin("VQSetupCheck"), arguments);
  // A null pointer means the caller does not want that stream. Otherwise the string is replaced,
  // not added to, so one string can serve several runs.
  if (output != nullptr) *output = run.output;
  if (errors != nullptr) *errors = run.errors;
  return run.exitCode;
}

// Runs the program on one argument; output holds what it wrote to both streams.
int RunChecker(const std::string& argument, std::string* output) {
  std::string out, err;
  const int code = RunProgram({argument}, &out, &err);
  // Standard output comes first, then the error text. A test that compares the whole string
  // therefore also proves that nothing went to the error stream.
  if (output != nullptr) *output = out + err;
  return code;
}

// Covers the three exit codes: 0 for a script without warnings, 1 for one with a trap, 2 when the
// script cannot be read. On 2 the reason is told in words as well.
TEST(SetupCheck, ExitCodes) {
  vqkit::CTempDir folder("setupcheck");
  const std::string dir = folder.Path();
  ASSERT_FALSE(dir.empty());
  const std::string clean = dir + "/clean.scp", traps = dir + "/traps.scp";
  ASSERT_TRUE(vqkit::WriteFile(clean, "rem ok\n"));
  ASSERT_TRUE(vqkit::WriteFile(traps, "copy \\Hard Disk\\*.dll \\Windows\n"));
  std::string out;
  EXPECT_EQ(RunChecker(clean, &out), 0);
  EXPECT_EQ(out, "    1  rem [ok]\nno warnings\n");
  EXPECT_EQ(RunChecker(traps, &out), 1);
  EXPECT_NE(out.find("1 warning(s)"), std::string::npos);
  EXPECT_EQ(RunChecker(std::string(dir) + "/missing.scp", &out), 2);
  EXPECT_NE(out.find("cannot read"), std::string::npos);
  EXPECT_EQ(RunChecker(dir, &out), 2);  // a folder is not a script
}

// A scratch folder for script files, removed with everything in it.
class ScriptFiles {
 public:
  // Numbers the files s0.scp, s1.scp and so on, so a later script never overwrites an earlier one.
  // The returned path is good only while this object lives, since the folder goes with it.
  std::string Write(const std::string& content) {
    const std::string path = dir_.Path("s" + std::to_string(written_++) + ".scp");
    vqkit::WriteFile(path, content);
    return path;
  }

 private:
  vqkit::CTempDir dir_{"setupcheck-files"};
  int written_ = 0;
};

// The warning lines of a listing, without their lead.
std::vector<std::string> WarningLines(const std::string& listing) {
  std::vector<std::string> warnings;
  // Must match the start of a warning line exactly, seven spaces included. Listed commands and the
  // closing "1 warning(s)" do not start like this and are passed over.
  const std::string lead = "       warning: ";
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    // Text after the last line end still counts as a line.
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    // A line shorter than the lead simply compares unequal, because compare clips the length to
    // what is there.
    if (line.compare(0, lead.size(), lead) == 0) warnings.push_back(line.substr(lead.size()));
    at = end + 1;
  }
  return warnings;
}

// A script and its expected warnings, without the lead. They are compared as a whole list, so
// order and number matter as much as the words.
struct Trap {
  const char* script;
  std::vector<std::string> warnings;
};

// Each trap that technicians hit, with what the board does and how to write it instead.
TEST(SetupCheck, TrapsAreWarnedWithTheBoardsDoingAndTheLineToWrite) {
  const Trap traps[] = {
      {"exec vqhost load VQServer\n",
       {"the board runs [vqhost] with the command line [load] only and ignores [VQServer]; quote the whole "
        "command line: exec vqhost \"load VQServer\""}},
      {"exec \\Windows\\VQExtract.exe VERSION \\NDFlash\\v.ini\n",
       {"the board runs [\\Windows\\VQExtract.exe] with the command line [VERSION] only and ignores "
        "[\\NDFlash\\v.ini]; quote the whole command line: exec \\Windows\\VQExtract.exe \"VERSION "
        "\\NDFlash\\v.ini\""}},
      // Quotes around an argument are the program's: doubled inside the one quoted word.
      {"exec \\Windows\\VQExtract.exe VERSION \"\\Hard Disk\\v.ini\"\n",
       {"the board runs [\\Windows\\VQExtract.exe] with the command line [VERSION] only and ignores "
        "[\\Hard Disk\\v.ini]; quote the whole command line: exec \\Windows\\VQExtract.exe \"VERSION "
        "\"\"\\Hard Disk\\v.ini\"\"\""}},
      {"exec \\Windows\\VQExtract.exe VERSION \\Hard Disk\\v.ini\n",
       {"the board runs [\\Windows\\VQExtract.exe] with the command line [VERSION] only and ignores "
        "[\\Hard] [Disk\\v.ini]; quote the whole command line: exec \\Windows\\VQExtract.exe \"VERSION "
        "\"\"\\Hard Disk\\v.ini\"\"\""}},
      {"exec prog \"VERSION \\Hard Disk\\v.ini\"\n",
       {"the program gets [\\Hard] and [Disk\\v.ini] as two arguments, since its command line splits at "
        "spaces as well; put a path that holds a space in doubled double quotes inside the command line: "
        "exec prog \"VERSION \"\"\\Hard Disk\\v.ini\"\"\""}},
      {"exec \\Hard Disk\\setup.exe /quiet\n",
       {"unquoted path split at a space into [\\Hard] and [Disk\\setup.exe]: the board runs [\\Hard] with "
        "the command line [Disk\\setup.exe] and ignores [/quiet]; enclose a path that holds a space in "
        "double quotes: exec \"\\Hard Disk\\setup.exe\" \"/quiet\""}},
      {"exec \\Hard Disk\\Tools\\My Setup.exe\n",
       {"unquoted path split at a space into [\\Hard] and [Disk\\Tools\\My]: the board runs [\\Hard] with "
        "the command line [Disk\\Tools\\My] and ignores [Setup.exe]; enclose a path that holds a space in "
        "double quotes: exec \"\\Hard Disk\\Tools\\My Setup.exe\" \" \""}},
      {"exec prog \"\"\n",
       {"the board runs [prog] with one empty argument (two double quotes in a row stand for one double "
        "quote character); to run it without arguments give a command line of one space: exec prog \" \""}},
      {"copy \\Windows\\My Files.txt \\Temp\n",
       {"unquoted path split at a space into [\\Windows\\My] and [Files.txt]: the board copies "
        "[\\Windows\\My] into the folder [Files.txt] and ignores [\\Temp]; enclose a path that holds a "
        "space in double quotes: copy \"\\Windows\\My Files.txt\" \\Temp"}},
      {"copy \"\\Hard Disk\\a.txt\" \\NDFlash\\My Dir\n",
       {"unquoted path split at a space into [\\NDFlash\\My] and [Dir]: the board copies [\\Hard Disk\\a.txt] "
        "into the folder [\\NDFlash\\My] and ignores [Dir]; enclose a path that holds a space in double "
        "quotes: copy \"\\Hard Disk\\a.txt\" \"\\NDFlash\\My Dir\""}},
      {"del \\Temp\\a.txt \\Temp\\b.txt\n",
       {"del takes only its pattern: the board deletes [\\Temp\\a.txt] and ignores [\\Temp\\b.txt]; "
        "enclose a path that holds a space in double quotes"}},
      {"copy \"\\Hard Disk\\a.txt\" \\NDFlash\\P5\\a.txt\n",
       {"the destination [\\NDFlash\\P5\\a.txt] names a file, not a folder: the board copies the file to "
        "[\\NDFlash\\P5\\a.txt\\a.txt], so nothing is copied unless a folder of that name exists; copy "
        "takes the folder to copy into and keeps each file's name: copy \"\\Hard Disk\\a.txt\" "
        "\\NDFlash\\P5"}},
      {"copy \"\\Hard Disk\\*.TXT\" \\notes.txt\n",
       {"the destination [\\notes.txt] names a file, not a folder: the board copies each file to "
        "[\\notes.txt\\<name>], so nothing is copied unless a folder of that name exists; copy takes the "
        "folder to copy into and keeps each file's name: copy \"\\Hard Disk\\*.TXT\" \\"}},
      {"copy \"\\Hard Disk\\*.txt\" \\NDFlash\\*.txt\n",
       {"the destination [\\NDFlash\\*.txt] holds a wild card: the board copies each file to "
        "[\\NDFlash\\*.txt\\<name>], a path it cannot make, so no file is copied; give the folder to copy "
        "into"}},
      {"copy \"\\Hard Disk/sub/s.txt\" \\Temp\n",
       {"forward slash in the source [\\Hard Disk/sub/s.txt]: the board looks for [s.txt] in "
        "[\\Hard Disk/sub] but copies [\\s.txt] (it takes the folder only up to the last backslash), so it "
        "copies the wrong file or none; write backslashes: copy \"\\Hard Disk\\sub\\s.txt\" \\Temp"}},
      {"del \"\\Hard Disk/sub/*.txt\"\n",
       {"forward slash in the pattern [\\Hard Disk/sub/*.txt]: the board looks for [*.txt] in "
        "[\\Hard Disk/sub] but deletes the files of the names it finds in [\\] (it takes the folder only up "
        "to the last backslash), so it deletes the wrong file or none; write backslashes: del "
        "\"\\Hard Disk\\sub\\*.txt\""}},
      {"set IP 10.0.0.300\nsave now\n",
       {"the board's save refuses the IP address [10.0.0.300] (four numbers 0 to 255 joined by dots, without "
        "leading zeros): the next save fails and writes none of the network settings"}},
      {"set DNS 010.0.0.1\nsave now\n",
       {"the board's save refuses the DNS address [010.0.0.1] (four numbers 0 to 255 joined by dots, without "
        "leading zeros): the next save fails and writes none of the network settings"}},
      {"set SUBNETMASK 255.0.255.0\nsave now\n",
       {"the board's save refuses the subnet mask [255.0.255.0] (four numbers 0 to 255 joined by dots, "
        "without leading zeros, whose bits are ones then zeros, as 255.255.255.0): the next save fails and "
        "writes none of the network settings"}},
      {"set BoardName \"My Board\"\nsave now\n",
       {"the board's save refuses the board name [My Board] (1 to 15 letters, digits and hyphens, not "
        "starting or ending with a hyphen): the next save writes the addresses but not the board name, and "
        "reports failure"}},
      {"set BoardName ABCDEFGHIJKLMNOPQRSTUVW\nsave now\n",
       {"the board's save refuses the board name [ABCDEFGHIJKLMNOPQRSTUVW] (1 to 15 letters, digits and "
        "hyphens, not starting or ending with a hyphen): the next save writes the addresses but not the "
        "board name, and reports failure"}},
      {"set BoardName Pump Seven\nsave now\n",
       {"set takes one value: the board sets [BoardName] to [Pump] and ignores [Seven]; a board name cannot "
        "hold a space"}},
      {"set DHCP on\nsave now\n",
       {"set DHCP [on]: any value but yes switches DHCP off; write set DHCP yes or set DHCP no"}},
      {"copy \"\\Hard Disk\\a.txt \\Temp\n",
       {"double quote left open in [\\Hard Disk\\a.txt \\Temp]: the board takes the rest of the line, "
        "spaces and all, as this one word; close the quote",
        "missing destination folder after copy: the board does nothing with this line"}},
      {"rem \"Done\n",
       {"double quote left open in [Done]: the board takes the rest of the line, spaces and all, as this one "
        "word; close the quote"}},
  };
  // Declared outside the loop so that the scripts share one folder, which is removed when the test
  // ends.
  ScriptFiles files;
  for (const Trap& trap : traps) {
    SCOPED_TRACE(trap.script);
    std::string out;
    EXPECT_EQ(RunChecker(files.Write(trap.script), &out), 1);
    EXPECT_EQ(WarningLines(out), trap.warnings) << out;
    // The total the program prints must agree with the number of warning lines found in its
    // output.
    EXPECT_NE(out.find(std::to_string(trap.warnings.size()) + " warning(s)\n"), std::string::npos) << out;
  }
}

// A suggested line that would itself be too long for the board says so.
TEST(SetupCheck, ASuggestionTooLongForTheBoardSaysSo) {
  // "\Hard Disk\" is 11 characters, so with 66 letters and ".ini" the path has 81. The line adds
  // 17 and comes to 98. The suggestion needs four more quotes and comes to 102, past the limit of
  // 99, though the line it is meant to replace fits.
  const std::string path = "\\Hard Disk\\" + std::string(66, 'v') + ".ini";
  const std::string line = "exec p VERSION \"" + path + "\"";  // 98 characters: one piece
  // Guards the arithmetic: if the line passed 99 characters, the checker would split it and this
  // test would be about something else.
  ASSERT_EQ(line.size(), 98u);
  const Result r = Check(line + "\n");
  EXPECT_EQ(WarningLines(r.listing),
            std::vector<std::string>{"the board runs [p] with the command line [VERSION] only and ignores [" + path +
                                     "]; quote the whole command line: exec p \"VERSION \"\"" + path +
                                     "\"\"\" (102 characters: more than the 99 the board reads as one line; "
                                     "shorten the paths)"});
}

// Scripts that do what they say: no warning, exit code 0.
TEST(SetupCheck, SoundScriptsExitZero) {
  const char* scripts[] = {
      "set DHCP no\nsave now\n",
      "set DHCP yes\nsave now\n",
      "set dhcp NO\nset DHCP Yes\nsave now\n",
      "exec vqhost \"load VQServer\"\n",
      "exec \\Windows\\VQExtract.exe \"VERSION \"\"\\Hard Disk\\Versions.ini\"\"\"\n",
      "exec \"\\Hard Disk\\setup.exe\" \" \"\n",
      "exec prog \"a \"\"\"\" b\"\n",  // an empty argument between two others is meant
      "copy \\Windows\\a.txt Backup\\Dir\n",
      "copy \"\\Hard Disk\\*.*\" \\NDFlash\\v1.2\n",
      "copy \"\\Hard Disk\\*.txt\" \\NDFlash\\Text\n",
      "copy \"\\Hard Disk/sub\\s.txt\" \\Temp\n",
      "copy \"\\Hard Disk\\a.txt\" \\NDFlash\\b.txt\n",
      "md \\NDFlash/New\n",
      "del \"\\Hard Disk\\old\\*.txt\"\n",
      "set BoardName ABCDEFGHIJKLMNO\nset BoardName pump-7\nset IP 0.0.0.0\nset SUBNETMASK 255.255.255.255\n"
      "set DNS 8.8.8.8\nset TFTP 10.0.0.1\nsave now\n",
      "rem Done with the setup\n",
      "\n\n",
  };
  ScriptFiles files;
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    std::string out;
    EXPECT_EQ(RunChecker(files.Write(script), &out), 0);
    // The closing line is 12 characters with its line end. The size is tested first: on a shorter
    // text the subtraction would wrap round to a huge position and compare would throw.
    EXPECT_TRUE(out.size() >= 12 && out.compare(out.size() - 12, 12, "no warnings\n") == 0) << out;
  }
  std::string out;
  // The sample pen drive's script must stay free of warnings too, so an edit to that sample can
  // make this test fail.
  EXPECT_EQ(RunChecker(std::string(VQ_SOURCE_DIR) + "/sim/board/samples/pen-drive/VQSetup.scp", &out), 0) << out;
}

// Text the board reads byte by byte: the encoding is named, not only its effect on a word.
TEST(SetupCheck, EncodingsAreNamed) {
  // Uses std::string, not const char*, because several of these scripts hold zero bytes, at which
  // a C string would end.
  struct Case {
    std::string script;
    std::string listing;
  };
  // Makes UTF-16 from plain ASCII by giving each character a zero byte, before it when big, after
  // it when not: 'r' becomes 00 72 or 72 00. Characters beyond ASCII would come out wrong.
  auto wide = [](const std::string& text, bool big) {
    std::string out;
    for (char c : text) {
      if (big) out += '\0';
      out += c;
      if (!big) out += '\0';
    }
    return out;
  };
  // The common end of the four UTF-16 warnings. It starts with the bracket that closes
  // "(little-endian" or "(big-endian" in each case.
  const std::string utf16 =
      "): the board reads it byte by byte and cuts every line at its first zero byte, so it runs none of its "
      "commands; save the script as plain text (ANSI or ASCII)\n";
  const Case cases[] = {
      {"\xEF\xBB\xBFrem hello\r\nrem world\r\n",
       "    1  \\xEF\\xBB\\xBFrem  (ignored: [hello])\n"
       "       warning: the script starts with a UTF-8 byte-order mark (bytes EF BB BF): the board takes it as "
       "part of the first word, [\\xEF\\xBB\\xBFrem], which is no command, and skips the line; save the "
       "script as plain text without a byte-order mark (ANSI or ASCII)\n"
       "    2  rem [world]\n"
       "1 warning(s)\n"},
      // The rest of a marked line is still checked as it reads without the mark.
      {"\xEF\xBB\xBF" "exec vqhost load VQServer\n",
       "    1  \\xEF\\xBB\\xBF" "exec  (ignored: [vqhost] [load] [VQServer])\n"
       "       warning: the script starts with a UTF-8 byte-order mark (bytes EF BB BF): the board takes it as "
       "part of the first word, [\\xEF\\xBB\\xBF" "exec], which is no command, and skips the line; save the "
       "script as plain text without a byte-order mark (ANSI or ASCII)\n"
       "       warning: the board runs [vqhost] with the command line [load] only and ignores [VQServer]; quote "
       "the whole command line: exec vqhost \"load VQServer\"\n"
       "2 warning(s)\n"},
      {wide("rem hi\r\nmd \\x\r\n", false),
       "    1  r\n       warning: the script is UTF-16 text (little-endian" + utf16 +
           "    2  (empty line)\n    3  (empty line)\n1 warning(s)\n"},
      {"\xFF\xFE" + wide("rem hi\r\n", false),
       "    1  \\xFF\\xFEr\n       warning: the script is UTF-16 text (little-endian, with a byte-order mark" +
           utf16 + "    2  (empty line)\n1 warning(s)\n"},
      {"\xFE\xFF" + wide("rem hi\n", true),
       "    1  \\xFE\\xFF\n       warning: the script is UTF-16 text (big-endian, with a byte-order mark" + utf16 +
           "1 warning(s)\n"},
      {wide("rem hi\n", true),
       "    1  (empty line)\n       warning: the script is UTF-16 text (big-endian" + utf16 + "1 warning(s)\n"},
      {std::string("rem a\0b\nrem c\n", 14),
       "    1  rem [a]\n       warning: zero byte in this line: the board reads the line only up to it\n"
       "    2  rem [c]\n1 warning(s)\n"},
  };
  for (const Case& c : cases) {
    // Names the case by its listing, which is readable text, where the script may hold zero bytes.
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(Check(c.script).listing, c.listing);
  }
}

// Help that was asked for goes to standard output with exit code 0. The same usage text after a
// wrong call goes to the error stream with 2, so a caller reading the listing never takes it for
// one.
TEST(SetupCheck, HelpAndFilesThatCannotBeRead) {
  std::string out, err;
  for (const char* help : {"--help", "-h", "/?"}) {
    EXPECT_EQ(RunProgram({help}, &out, &err), 0) << help;
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the usage line.
    EXPECT_EQ(out.rfind("usage: VQSetupCheck <script>\n", 0), 0u) << out;
    EXPECT_NE(out.find("Exit code 0: no warnings, 1: warnings, 2: the script cannot be read.\n"), std::string::npos);
    EXPECT_EQ(err, "");
  }
  EXPECT_EQ(RunProgram({}, &out, &err), 2);
  EXPECT_EQ(err.rfind("usage: VQSetupCheck <script>\n", 0), 0u) << err;
  // Two scripts are refused outright: neither is checked, and standard output stays empty.
  EXPECT_EQ(RunProgram({"a.scp", "b.scp"}, &out, &err), 2);
  EXPECT_EQ(out, "");

  ScriptFiles files;
  // Writing an empty script first makes sure that the folder exists, so the one thing absent is
  // the file. The expected message depends on this, as it speaks of the file and carries error 2.
  const std::string missing = files.Write("") + ".none";
  EXPECT_EQ(RunProgram({missing}, &out, &err), 2);
  EXPECT_EQ(err, "VQSetupCheck: cannot read " + missing + ": The system cannot find the file specified. (error 2)\n");
  EXPECT_EQ(out, "");
  // A folder has its own message, without an error number, but shares exit code 2 with the missing
  // file.
  EXPECT_EQ(RunProgram({"/tmp"}, &out, &err), 2);
  EXPECT_EQ(err, "VQSetupCheck: cannot read /tmp: It is a folder, not a file.\n");
}

}  // namespace
