// File watches: every change that could alter what reading the path gives ends the quiet, and
// nothing else does; where a watch cannot see everything, none is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>
#include <vq/devpath.h>
#include <vq/filewatch.h>
#include <vq/testing.h>

#include "PlatformTestSupport.h"

namespace {

class FileWatchTest : public vqtest::DeviceRootTest {
 protected:
  void SetUp() override {
    vqtest::DeviceRootTest::SetUp();
    MakeDir("Dir");
    MakeDir("Other");
    MakeFile("Dir/Data.ini", "[S]\r\nA=1\r\n");
    MakeFile("Other/x.ini", "x");
  }
  void TearDown() override {
    VQCloseFileWatch(watch_);
    watch_ = nullptr;
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    vqtest::DeviceRootTest::TearDown();
  }
  // Opens path as the settings reader does and watches it.
  VQFileWatch* Watch(const char* path) {
    stream_ = VQOpenStream(path, "rbN");
    if (stream_ == nullptr) return nullptr;
    watch_ = VQWatchStreamFile(path, stream_);
    return watch_;
  }

  FILE* stream_ = nullptr;
  VQFileWatch* watch_ = nullptr;
};

struct Change {
  const char* what;
  std::function<void(const FileWatchTest&, const std::string& root)> make;
  bool stillQuiet;
};

void Write(const std::string& path, const char* text, int flags) {
  int fd = open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
  close(fd);
}

TEST_F(FileWatchTest, EveryChangeThatAltersTheReadEndsTheQuietAndNothingElse) {
  const Change changes[] = {
      {"appended to", [](auto&, const std::string& r) { Write(r + "/Dir/Data.ini", "B=2\r\n", O_APPEND); }, false},
      {"overwritten with as many bytes at once",
       [](auto&, const std::string& r) { Write(r + "/Dir/Data.ini", "[S]\r\nA=2\r\n", 0); }, false},
      {"truncated", [](auto&, const std::string& r) { ASSERT_EQ(truncate((r + "/Dir/Data.ini").c_str(), 3), 0); }, false},
      {"access rights changed", [](auto&, const std::string& r) { ASSERT_EQ(chmod((r + "/Dir/Data.ini").c_str(), 0444), 0); }, false},
      {"times set",
       [](auto&, const std::string& r) {
         timespec times[2] = {{1, 0}, {1, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, (r + "/Dir/Data.ini").c_str(), times, 0), 0);
       },
       false},
      {"another file renamed over it",
       [](auto&, const std::string& r) {
         Write(r + "/Dir/new.tmp", "[S]\r\nA=9\r\n", O_CREAT);
         ASSERT_EQ(rename((r + "/Dir/new.tmp").c_str(), (r + "/Dir/Data.ini").c_str()), 0);
       },
       false},
      {"removed", [](auto&, const std::string& r) { ASSERT_EQ(unlink((r + "/Dir/Data.ini").c_str()), 0); }, false},
      {"renamed away",
       [](auto&, const std::string& r) { ASSERT_EQ(rename((r + "/Dir/Data.ini").c_str(), (r + "/Dir/Old.ini").c_str()), 0); },
       false},
      // The path is written "data.ini": a name of exactly that case now wins the lookup.
      {"the name in the path's own case made beside it",
       [](auto&, const std::string& r) { Write(r + "/Dir/data.ini", "[S]\r\nA=7\r\n", O_CREAT); }, false},
      {"its folder renamed",
       [](auto&, const std::string& r) { ASSERT_EQ(rename((r + "/Dir").c_str(), (r + "/Moved").c_str()), 0); }, false},
      {"its folder replaced by a link to another",
       [](auto&, const std::string& r) {
         ASSERT_EQ(rename((r + "/Dir").c_str(), (r + "/Moved").c_str()), 0);
         ASSERT_EQ(symlink("Other", (r + "/Dir").c_str()), 0);
       },
       false},
      {"another file made in its folder",
       [](auto&, const std::string& r) { Write(r + "/Dir/Notes.txt", "n", O_CREAT); }, true},
      {"a file in another folder changed",
       [](auto&, const std::string& r) { Write(r + "/Other/x.ini", "yy", O_APPEND); }, true},
      {"read again",
       [](auto&, const std::string& r) { EXPECT_EQ(vqkit::ReadFile(r + "/Dir/Data.ini"), "[S]\r\nA=1\r\n"); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    TearDown();
    SetUp();
    VQFileWatch* watch = Watch("\\dir\\data.ini");
    ASSERT_NE(watch, nullptr) << "no watch on a plain path of a local file system";
    EXPECT_TRUE(VQFileWatchQuiet(watch));
    change.make(*this, root_);
    EXPECT_EQ(VQFileWatchQuiet(watch) != FALSE, change.stillQuiet);
    // Once ended, the quiet does not come back.
    if (!change.stillQuiet) {
      EXPECT_FALSE(VQFileWatchQuiet(watch));
    }
  }
}

TEST_F(FileWatchTest, NoWatchWhereItCouldMissAChange) {
  ASSERT_EQ(symlink("Dir", Host("Link").c_str()), 0);
  EXPECT_EQ(Watch("\\Link\\Data.ini"), nullptr) << "a link on the way";
  std::fclose(stream_);
  stream_ = nullptr;

  // A stream of another file than the path names.
  stream_ = VQOpenStream("\\Other\\x.ini", "rbN");
  ASSERT_NE(stream_, nullptr);
  EXPECT_EQ(VQWatchStreamFile("\\Dir\\Data.ini", stream_), nullptr);
  EXPECT_EQ(VQWatchStreamFile(nullptr, stream_), nullptr);
  EXPECT_EQ(VQWatchStreamFile("\\Dir\\Data.ini", nullptr), nullptr);
  EXPECT_FALSE(VQFileWatchQuiet(nullptr));
  VQCloseFileWatch(nullptr);
}

// A watch that cannot be set is none, and one that cannot be asked is not quiet: either way
// the caller looks at the file again rather than trust a copy that nothing vouches for.
TEST_F(FileWatchTest, AFailingWatchCallNeverPassesForQuiet) {
  ASSERT_TRUE(VQFailSyscall("watch", 2, FALSE, ENOSPC));  // the second watch of the path
  EXPECT_EQ(Watch("\\Dir\\Data.ini"), nullptr);
  std::fclose(stream_);
  stream_ = nullptr;
  VQFileWatch* watch = Watch("\\Dir\\Data.ini");
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(VQFileWatchQuiet(watch));
  ASSERT_TRUE(VQFailSyscall("watch", 1, FALSE, EIO));
  EXPECT_FALSE(VQFileWatchQuiet(watch));
  ASSERT_TRUE(VQFailSyscall("watch", 0, FALSE, 0));
  EXPECT_FALSE(VQFileWatchQuiet(watch));
}

TEST_F(FileWatchTest, ANativePathIsWatchedToo) {
  std::string host = Host("Dir/Data.ini");
  VQFileWatch* watch = Watch(host.c_str());
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(VQFileWatchQuiet(watch));
  ASSERT_EQ(rename(Host("Dir").c_str(), Host("Moved").c_str()), 0);
  EXPECT_FALSE(VQFileWatchQuiet(watch));
}

}  // namespace

namespace {

// A watch that ends leaves its inotify instance for the next one: what the old watch saw, and
// the end of its watches, must not reach the new one, which still sees every change of its own.
TEST_F(FileWatchTest, AWatchAfterAnotherSeesOnlyItsOwnFile) {
  for (int round = 0; round < 6; ++round) {  // more rounds than instances are kept
    VQFileWatch* old = Watch("\\Dir\\Data.ini");
    ASSERT_NE(old, nullptr) << round;
    Write(Host("Dir/Data.ini"), "[S]\r\nA=2\r\n", O_TRUNC);
    EXPECT_FALSE(VQFileWatchQuiet(old)) << round;
    Write(Host("Dir/Data.ini"), "[S]\r\nA=3\r\n", O_TRUNC);  // an event left unread
    VQCloseFileWatch(old);
    watch_ = nullptr;
    std::fclose(stream_);
    stream_ = nullptr;

    VQFileWatch* next = Watch("\\Other\\x.ini");
    ASSERT_NE(next, nullptr) << round;
    EXPECT_TRUE(VQFileWatchQuiet(next)) << round;
    Write(Host("Dir/Data.ini"), "[S]\r\nA=4\r\n", O_TRUNC);
    EXPECT_TRUE(VQFileWatchQuiet(next)) << round;
    Write(Host("Other/x.ini"), "y", O_TRUNC);
    EXPECT_FALSE(VQFileWatchQuiet(next)) << round;
    VQCloseFileWatch(next);
    watch_ = nullptr;
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

}  // namespace
