// VQExtract IMPORT of files that hold nothing to import: missing, in a missing folder, a
// folder, unreadable, empty, or a text that is no configuration. Each prints its line, creates
// nothing, writes nothing into the server and exits with -1; the export of an empty station
// is nothing to do (0), and a file that may only be read imports as any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e_support.h"

namespace {

// A copy of the built VQExtract with the libraries it loads, in a folder of its own that every
// user may enter (bin/ and lib/, the layout its run path $ORIGIN/../lib expects): the build
// folder may lie where only root may go (a checkout under /root). Empty when the copy failed;
// problem then says why.
std::string CopyForEveryone(const e2e::CTempDir& place, std::string& problem) {
  namespace fs = std::filesystem;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  std::error_code ec;
  const fs::path top = place.Path();
  const fs::path lib = fs::path(VQ_BIN_DIR).parent_path() / "lib";
  fs::create_directory(top / "bin", ec);
  if (!ec) fs::create_directory(top / "lib", ec);
  if (!ec) fs::copy_file(fs::path(VQ_BIN_DIR) / "VQExtract", top / "bin" / "VQExtract", ec);
  for (fs::directory_iterator it(lib, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".so") {
      fs::copy_file(it->path(), top / "lib" / it->path().filename(), ec);
    }
  }
  for (const fs::path& p : {top, top / "bin", top / "lib"}) {
    if (!ec) fs::permissions(p, open, ec);
  }
  if (ec) {
    problem = "cannot copy VQExtract and " + lib.string() + " to " + top.string() + ": " +
              ec.message();
    return "";
  }
  return (top / "bin" / "VQExtract").string();
}

// Runs VQExtract as a user without privileges, so that file permissions hold: as it is, or,
// when the test runs as root, a copy of it (CopyForEveryone) as "nobody" through setpriv (dir
// is opened to others for that). exitCode -2 when neither is possible (errors says why).
e2e::RunResult RunUnprivileged(const e2e::CTempDir& dir, const std::vector<std::string>& args) {
  if (geteuid() != 0) return e2e::RunExtract(dir, args);
  e2e::RunResult none;
  none.exitCode = -2;
  const char setpriv[] = "/usr/bin/setpriv";
  if (access(setpriv, X_OK) != 0) {
    none.errors = "root, and no setpriv to run as another user";
    return none;
  }
  const e2e::CTempDir place;
  const std::string program = CopyForEveryone(place, none.errors);
  if (program.empty()) return none;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return e2e::RunProgram(setpriv, all, {"VQ_ROOT=" + dir.Path()});
}

int ServerWrites(const e2e::CServer& server) {
  return e2e::CountOf(server.Log(), ": Set") - e2e::CountOf(server.Log(), ": SetClientType(");
}

std::string NoConfiguration(const std::string& file) {
  return "\nThe file " + file + " holds no configuration: neither a section that the import "
         "recognises nor the [Application] section of an export.\n";
}

TEST(ExtractImportFiles, AFileWithNothingToImportEndsTheRunWithMinusOne) {
  e2e::CTempDir dir;
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("folder.ini")));
  ASSERT_TRUE(e2e::WriteFile(dir.Path("empty.ini"), ""));
  const std::string prose = "Dear user,\r\nthis is a letter = not a station.\r\n";
  ASSERT_TRUE(e2e::WriteFile(dir.Path("letter.ini"), prose));
  // Sections, but none with a number the import knows, and no [Application].
  const std::string other = "\r\n[General]\r\nName=x\r\n\r\n[pump01]\r\nNumber=1\r\n";
  ASSERT_TRUE(e2e::WriteFile(dir.Path("other.ini"), other));

  struct Case {
    std::string file;
    std::string console;  // after the logon lines
    std::string content;  // what the file holds afterwards ("" also for none)
  };
  const std::string missing = dir.Path("missing.ini");
  const std::string noFolder = dir.Path("no-folder/missing.ini");
  const Case cases[] = {
      {missing, "Cannot read the file " + missing +
                    " - The system cannot find the file specified. (error 2)\n", ""},
      {noFolder, "Cannot read the file " + noFolder +
                     " - The system cannot find the path specified. (error 3)\n", ""},
      {dir.Path("folder.ini"),
       "Cannot read the file " + dir.Path("folder.ini") + " - It is a folder, not a file.\n", ""},
      {dir.Path("empty.ini"), NoConfiguration(dir.Path("empty.ini")), ""},
      {dir.Path("letter.ini"), NoConfiguration(dir.Path("letter.ini")), prose},
      {dir.Path("other.ini"), "." + NoConfiguration(dir.Path("other.ini")), other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::RunResult run = e2e::RunExtract(dir, {"IMPORT", c.file, server.Address()});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "import") + c.console);
    EXPECT_EQ(e2e::ReadFile(c.file), c.content);
  }
  EXPECT_FALSE(e2e::Exists(missing));
  EXPECT_FALSE(e2e::Exists(dir.Path("no-folder")));
  EXPECT_EQ(ServerWrites(server), 0) << server.Log();
}

TEST(ExtractImportFiles, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  e2e::CTempDir dir;
  const std::string file = dir.Path("locked.ini");
  ASSERT_TRUE(e2e::WriteFile(file, "\r\n[Grade01]\r\nNumber=1\r\n"));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  e2e::CServer server(dir, e2e::StationHeader());
  ASSERT_TRUE(server.Running()) << server.Problem();
  e2e::RunResult run = RunUnprivileged(dir, {"import", file, server.Address()});
  if (run.exitCode == -2) GTEST_SKIP() << run.errors;
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.output, e2e::ConsoleStart(server.Address(), "import") + "Cannot read the file " +
                            file + " - Access is denied. (error 5)\n");
  EXPECT_EQ(ServerWrites(server), 0) << server.Log();
}

TEST(ExtractImportFiles, AnEmptyStationAndAReadOnlyFileImportAsUsual) {
  e2e::CTempDir dir;
  e2e::CServer source(dir, e2e::StationHeader() + "\n[grade 1]\nNumber = 1\n");
  e2e::CServer empty(dir, e2e::StationHeader());
  ASSERT_TRUE(source.Running()) << source.Problem();
  ASSERT_TRUE(empty.Running()) << empty.Problem();
  const std::string nothing = dir.Path("nothing.ini");
  const std::string grade = dir.Path("grade.ini");
  ASSERT_EQ(e2e::RunExtract(dir, {"export", nothing, empty.Address()}).exitCode, 0);
  ASSERT_EQ(e2e::RunExtract(dir, {"export", grade, source.Address()}).exitCode, 0);
  // Readable by everyone, writable by no one: the import must not need write access.
  std::filesystem::permissions(grade, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);

  e2e::RunResult run = e2e::RunExtract(dir, {"import", nothing, empty.Address()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, e2e::ConsoleStart(empty.Address(), "import") + "\nAll done.\n");

  run = RunUnprivileged(dir, {"import", grade, empty.Address()});
  if (run.exitCode == -2) run = e2e::RunExtract(dir, {"import", grade, empty.Address()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, e2e::ConsoleStart(empty.Address(), "import") +
                            "\n  Grades .  1 Grade imported successfully.\n\nAll done.\n");
  EXPECT_NE(e2e::StateRecord(empty.State(), "grade 1"), "");
}

}  // namespace
