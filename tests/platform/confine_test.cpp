// Device paths stay beneath the device root: symbolic links (absolute or relative, at any
// depth, as the last component, as "Hard Disk" itself) and ".." resolve as if the root were
// the top of the file system, for every file call. A folder outside the root stands for the
// host: whatever route a path takes, nothing there is read, made or changed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "PlatformTestSupport.h"
#include "vq/fileid.h"
#include "vq/testing.h"
#include "vq/devpath.h"

using vqtest::N;
using vqtest::W;

namespace {

// Every entry below folder: relative name, type and mode, and a file's bytes or a link's target.
std::string g_snapshotTop;
std::map<std::string, std::string>* g_snapshot = nullptr;

int SnapshotEntry(const char* path, const struct stat* st, int, struct FTW*) {
  std::string name = std::string(path).substr(g_snapshotTop.size());
  std::string what = std::to_string(st->st_mode) + ":";
  if (S_ISREG(st->st_mode)) {
    FILE* f = fopen(path, "rb");
    char buffer[256];
    size_t n = f != nullptr ? fread(buffer, 1, sizeof buffer, f) : 0;
    if (f != nullptr) fclose(f);
    what.append(buffer, n);
  } else if (S_ISLNK(st->st_mode)) {
    char target[256];
    ssize_t n = readlink(path, target, sizeof target);
    if (n > 0) what.append(target, static_cast<size_t>(n));
  }
  (*g_snapshot)[name] = what;
  return 0;
}

std::string Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  g_snapshotTop = folder;
  g_snapshot = &entries;
  nftw(folder.c_str(), SnapshotEntry, 16, FTW_PHYS);
  g_snapshot = nullptr;
  std::string text;
  for (const auto& [name, what] : entries) text += name + "=" + what + "\n";
  return text;
}

std::string ReadAll(HANDLE h) {
  std::string text;
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// A device root and, beside it, a folder that stands for the host ("outside"): a file
// secret.txt ("secret") and an empty folder sub. Under the root, at the same path as the
// outside folder has on the host, a mirror holds secret.txt ("inside") and sub: every link
// that leads to the outside folder resolves to the mirror when links are followed beneath the
// root, so each call shows that it went there, and not only that it failed.
class ConfineTest : public vqtest::DeviceRootTest {
 public:
  using DeviceRootTest::Host;
  using DeviceRootTest::MakeDir;
  using DeviceRootTest::MakeFile;
  using DeviceRootTest::ReadHost;
  using DeviceRootTest::kMissing;

 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    outsideDir_ = std::make_unique<vqkit::CTempDir>("vqconfine-outside");
    outside_ = outsideDir_->Path();
    ASSERT_FALSE(outside_.empty());
    FillOutside();
  }
  void TearDown() override {
    unsetenv("VQ_BOARD");
    outsideDir_.reset();
    DeviceRootTest::TearDown();
  }
  void FillOutside() {
    WriteHostFile(outside_ + "/secret.txt", "secret-host");
    ASSERT_EQ(mkdir((outside_ + "/sub").c_str(), 0777), 0);
  }
  // Empties the root and makes the mirror again.
  void FreshRoot() {
    nftw(root_.c_str(), vqtest::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    ASSERT_EQ(mkdir(root_.c_str(), 0777), 0);
    std::string mirror = Mirror();
    std::string made = root_;
    for (size_t at = 1; at <= outside_.size(); ++at) {
      if (at == outside_.size() || outside_[at] == '/') {
        made = root_ + outside_.substr(0, at);
        mkdir(made.c_str(), 0777);
      }
    }
    WriteHostFile(mirror + "/secret.txt", "inside");
    ASSERT_EQ(mkdir((mirror + "/sub").c_str(), 0777), 0);
    MakeFile("inside.txt", "own");
  }

 public:
  static void WriteHostFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
  }
  void Link(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(symlink(target.c_str(), Host(relative).c_str()), 0) << relative;
  }
  // The mirror's host path, and its device path.
  std::string Mirror() const { return root_ + outside_; }
  std::string MirrorDevice() const {
    std::string device = outside_;
    for (char& c : device) {
      if (c == '/') c = '\\';
    }
    return device;
  }
  std::string ReadMirror(const std::string& name) const {
    std::string text = ReadHost(outside_.substr(1) + "/" + name, kMissing);
    return text;
  }

  std::unique_ptr<vqkit::CTempDir> outsideDir_;
  std::string outside_;
};

// A route: links made under a fresh root, then the device path of secret.txt and of the
// folder that holds it, both leading to the outside folder if links were followed on the host.
struct Route {
  const char* name;
  void (*make)(ConfineTest&);
  std::string (*file)(const ConfineTest&);
  std::string (*folder)(const ConfineTest&);
};

// An operation on a route: what it reports, with the mirror's state where it changes it. The
// same text is expected on every route, as on the plain path to the mirror.
struct Operation {
  const char* name;
  std::string (*run)(ConfineTest&, const std::string& file, const std::string& folder);
  const char* expected;
};

std::string Yes(BOOL ok) { return ok ? "ok" : "failed " + std::to_string(GetLastError()); }

const Route kRoutes[] = {
    {"plain path to the mirror", [](ConfineTest&) {},
     [](const ConfineTest& t) { return t.MirrorDevice() + "\\secret.txt"; },
     [](const ConfineTest& t) { return t.MirrorDevice(); }},
    {"absolute link as a middle component",
     [](ConfineTest& t) {
       t.MakeDir("Hard Disk");
       t.Link(t.outside_, "Hard Disk/link");
     },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\link\\secret.txt"); },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\link"); }},
    {"Hard Disk itself a link", [](ConfineTest& t) { t.Link(t.outside_, "Hard Disk"); },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\secret.txt"); },
     [](const ConfineTest&) { return std::string("\\Hard Disk"); }},
    {"link as the last component",
     [](ConfineTest& t) {
       t.MakeDir("Hard Disk");
       t.Link(t.outside_ + "/secret.txt", "Hard Disk/x.txt");
       t.Link(t.outside_, "Hard Disk/folder");
     },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\x.txt"); },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\folder"); }},
    {"relative link climbing with ..",
     [](ConfineTest& t) {
       t.MakeDir("Hard Disk");
       t.MakeDir("Hard Disk/deep");
       t.Link("../../../../../../../../.." + t.outside_, "Hard Disk/deep/up");
     },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\deep\\up\\secret.txt"); },
     [](const ConfineTest&) { return std::string("\\Hard Disk\\deep\\up"); }},
    {"chain of links, relative then absolute",
     [](ConfineTest& t) {
       t.Link("b", "a");
       t.Link(t.outside_, "b");
     },
     [](const ConfineTest&) { return std::string("\\a\\secret.txt"); },
     [](const ConfineTest&) { return std::string("\\a"); }},
    {"link to / then the host path",
     [](ConfineTest& t) { t.Link("/", "top"); },
     [](const ConfineTest& t) { return "\\top" + t.MirrorDevice() + "\\secret.txt"; },
     [](const ConfineTest& t) { return "\\top" + t.MirrorDevice(); }},
    {"link matched without regard to case",
     [](ConfineTest& t) {
       t.MakeDir("Hard Disk");
       t.Link(t.outside_, "Hard Disk/Link");
     },
     [](const ConfineTest&) { return std::string("\\HARD DISK\\lINK\\SECRET.TXT"); },
     [](const ConfineTest&) { return std::string("\\hard disk\\LINK"); }},
    {".. past the root", [](ConfineTest&) {},
     [](const ConfineTest& t) { return "\\..\\..\\.." + t.MirrorDevice() + "\\secret.txt"; },
     [](const ConfineTest& t) { return "\\..\\..\\.." + t.MirrorDevice(); }},
    {"link with .. past the root in its middle",
     [](ConfineTest& t) {
       t.MakeDir("A");
       t.Link("/../../A/../.." + t.outside_, "A/l");
     },
     [](const ConfineTest&) { return std::string("\\A\\l\\secret.txt"); },
     [](const ConfineTest&) { return std::string("\\A\\l"); }},
};

const Operation kOperations[] = {
    {"CreateFile read",
     [](ConfineTest&, const std::string& file, const std::string&) {
       HANDLE h = CreateFileW(W(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
       if (h == INVALID_HANDLE_VALUE) return Yes(FALSE);
       std::string text = ReadAll(h);
       CloseHandle(h);
       return text;
     },
     "inside"},
    {"CreateFile truncate and write",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       HANDLE h = CreateFileW(W(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
       if (h == INVALID_HANDLE_VALUE) return Yes(FALSE);
       DWORD put = 0;
       WriteFile(h, "new", 3, &put, nullptr);
       CloseHandle(h);
       return t.ReadMirror("secret.txt");
     },
     "new"},
    {"CreateFile new file in the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       HANDLE h = CreateFileW(W(folder + "\\made.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
       if (h == INVALID_HANDLE_VALUE) return Yes(FALSE);
       CloseHandle(h);
       return "made " + t.ReadMirror("made.txt");
     },
     "made "},
    {"stream read",
     [](ConfineTest&, const std::string& file, const std::string&) {
       FILE* f = VQOpenStream(file.c_str(), "r");
       if (f == nullptr) return Yes(FALSE);
       char line[32] = {};
       if (fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
       fclose(f);
       return std::string(line);
     },
     "inside"},
    {"stream append",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       FILE* f = VQOpenStream(file.c_str(), "a");
       if (f == nullptr) return Yes(FALSE);
       fputs("+", f);
       fclose(f);
       return t.ReadMirror("secret.txt");
     },
     "inside+"},
    {"private file in the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string result = Yes(VQCreatePrivateFile((folder + "\\private").c_str()));
       return result + " " + t.ReadMirror("private");
     },
     "ok "},
    {"find in the folder",
     [](ConfineTest&, const std::string&, const std::string& folder) {
       WIN32_FIND_DATAW data;
       HANDLE h = FindFirstFileW(W(folder + "\\*").c_str(), &data);
       if (h == INVALID_HANDLE_VALUE) return Yes(FALSE);
       std::string names;
       do {
         names += N(data.cFileName) + "/" + std::to_string(data.nFileSizeLow) + " ";
       } while (FindNextFileW(h, &data));
       FindClose(h);
       return names;
     },
     "secret.txt/6 sub/0 "},
    {"copy from the file",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       std::string result = Yes(CopyFileW(W(file).c_str(), u"\\copied.txt", FALSE));
       return result + " " + t.ReadHost("copied.txt", ConfineTest::kMissing);
     },
     "ok inside"},
    {"copy onto the file",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       std::string result = Yes(CopyFileW(u"\\inside.txt", W(file).c_str(), FALSE));
       return result + " " + t.ReadMirror("secret.txt");
     },
     "ok own"},
    {"copy into the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string result = Yes(CopyFileW(u"\\inside.txt", W(folder + "\\c.txt").c_str(), TRUE));
       return result + " " + t.ReadMirror("c.txt");
     },
     "ok own"},
    {"delete in the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string result = Yes(DeleteFileW(W(folder + "\\secret.txt").c_str()));
       return result + " " + t.ReadMirror("secret.txt");
     },
     "ok <missing>"},
    {"move out of the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string result = Yes(MoveFileW(W(folder + "\\secret.txt").c_str(), u"\\moved.txt"));
       return result + " " + t.ReadHost("moved.txt", ConfineTest::kMissing);
     },
     "ok inside"},
    {"move into the folder",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string result = Yes(MoveFileW(u"\\inside.txt", W(folder + "\\moved.txt").c_str()));
       return result + " " + t.ReadMirror("moved.txt");
     },
     "ok own"},
    {"make and remove folders",
     [](ConfineTest& t, const std::string&, const std::string& folder) {
       std::string made = Yes(CreateDirectoryW(W(folder + "\\new").c_str(), nullptr));
       std::string there = t.ReadMirror("new") == ConfineTest::kMissing ? "absent" : "there";
       std::string removed = Yes(RemoveDirectoryW(W(folder + "\\sub").c_str()));
       return made + " " + there + " " + removed + " " + t.ReadMirror("sub");
     },
     "ok there ok <missing>"},
    {"attributes",
     [](ConfineTest& t, const std::string& file, const std::string& folder) {
       chmod((t.Mirror() + "/secret.txt").c_str(), 0444);
       DWORD a = GetFileAttributesW(W(file).c_str());
       DWORD b = GetFileAttributesW(W(folder + "\\sub").c_str());
       return std::to_string(a) + " " + std::to_string(b);
     },
     "1 16"},
    {"identity",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       VQFileIdentity id{};
       if (!VQGetFileIdentity(file.c_str(), &id)) return Yes(FALSE);
       struct stat st;
       stat((t.Mirror() + "/secret.txt").c_str(), &st);
       return std::string(id.file == st.st_ino ? "the mirror" : "another file");
     },
     "the mirror"},
    {"path text",
     [](ConfineTest& t, const std::string& file, const std::string&) {
       char out[4096];
       if (VQMapPath(file.c_str(), out, sizeof out) < 0) return Yes(FALSE);
       return std::string(out) == t.Mirror() + "/secret.txt" ? std::string("the mirror") : std::string(out);
     },
     "the mirror"},
    {"OpenInRoot",
     [](ConfineTest&, const std::string& file, const std::string&) {
       int fd = VQOpenInRoot(file.c_str(), O_RDONLY | O_CLOEXEC, 0);
       if (fd < 0) return "errno " + std::to_string(errno);
       char buffer[16] = {};
       ssize_t n = read(fd, buffer, sizeof buffer - 1);
       close(fd);
       return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
     },
     "inside"},
};

}  // namespace

TEST_F(ConfineTest, EveryCallOnEveryRouteStaysBeneathTheRoot) {
  const std::string before = Snapshot(outside_);
  ASSERT_NE(before.find("secret"), std::string::npos);
  for (const Route& route : kRoutes) {
    for (const Operation& op : kOperations) {
      FreshRoot();
      route.make(*this);
      const std::string file = route.file(*this);
      const std::string folder = route.folder(*this);
      EXPECT_EQ(op.run(*this, file, folder), op.expected) << route.name << ": " << op.name;
      EXPECT_EQ(Snapshot(outside_), before) << route.name << ": " << op.name;
    }
  }
}

// The links themselves are what delete, move and folder removal act on: the link goes, what it
// leads to stays.
TEST_F(ConfineTest, DeleteAndMoveActOnALinkNotOnWhatItLeadsTo) {
  const std::string before = Snapshot(outside_);
  FreshRoot();
  Link(outside_ + "/secret.txt", "file-link");
  Link(outside_, "folder-link");
  EXPECT_FALSE(RemoveDirectoryW(u"\\folder-link"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(MoveFileW(u"\\folder-link", u"\\moved-link"));
  EXPECT_TRUE(DeleteFileW(u"\\file-link"));
  EXPECT_TRUE(DeleteFileW(u"\\moved-link"));
  EXPECT_FALSE(HostExists("moved-link"));
  EXPECT_EQ(ReadMirror("secret.txt"), "inside");
  EXPECT_EQ(Snapshot(outside_), before);
}

// A search reports what a link in the folder leads to beneath the root, never the host's file;
// a link that leads nowhere beneath the root is reported as itself.
TEST_F(ConfineTest, SearchReportsWhatALinkLeadsToBeneathTheRoot) {
  FreshRoot();
  MakeDir("dir");
  Link(outside_ + "/secret.txt", "dir/x.txt");
  Link(outside_ + "/absent.txt", "dir/y.txt");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\dir\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string found;
  do {
    found += N(data.cFileName) + "/" + std::to_string(data.nFileSizeLow) + " ";
  } while (FindNextFileW(h, &data));
  FindClose(h);
  const std::string linkSize = std::to_string(outside_.size() + strlen("/absent.txt"));
  EXPECT_EQ(found, "x.txt/6 y.txt/" + linkSize + " ");
}

TEST_F(ConfineTest, LinkLoopsAndTooManyLinksFail) {
  FreshRoot();
  Link("loop2", "loop1");
  Link("loop1", "loop2");
  Link("self", "self");
  // A chain of 40 links resolves; 41 are too many.
  MakeFile("end.txt", "end");
  Link("end.txt", "c0");
  for (int i = 1; i <= 40; ++i) Link("c" + std::to_string(i - 1), "c" + std::to_string(i));
  struct Case {
    const char16_t* path;
    DWORD error;  // 0: opens
  } cases[] = {
      {u"\\loop1", ERROR_INVALID_NAME},
      {u"\\loop2\\x", ERROR_INVALID_NAME},
      {u"\\self", ERROR_INVALID_NAME},
      {u"\\c39", 0},
      {u"\\c40", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    HANDLE h = CreateFileW(c.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.error == 0) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << N(c.path);
      EXPECT_EQ(ReadAll(h), "end");
      CloseHandle(h);
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << N(c.path);
      EXPECT_EQ(GetLastError(), c.error) << N(c.path);
    }
  }
  // Creating through a looping link fails too, and makes nothing.
  EXPECT_EQ(VQOpenStream("\\loop1", "w"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(ConfineTest, OpenInRootFollowsOrKeepsTheLastLinkAsAsked) {
  FreshRoot();
  Link(outside_ + "/secret.txt", "x.txt");
  struct stat mirror, got;
  ASSERT_EQ(stat((Mirror() + "/secret.txt").c_str(), &mirror), 0);
  int fd = VQOpenInRoot("\\x.txt", O_PATH | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &got), 0);
  EXPECT_EQ(got.st_ino, mirror.st_ino);
  close(fd);
  // With O_NOFOLLOW: a plain open refuses the link, an O_PATH open gives the link itself.
  EXPECT_EQ(VQOpenInRoot("\\x.txt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0), -1);
  EXPECT_EQ(errno, ELOOP);
  fd = VQOpenInRoot("\\x.txt", O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstatat(fd, "", &got, AT_EMPTY_PATH), 0);
  EXPECT_TRUE(S_ISLNK(got.st_mode));
  close(fd);
  // A new file through a dangling link lands beneath the root.
  Link(outside_ + "/new.txt", "dangling");
  fd = VQOpenInRoot("\\dangling", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ReadMirror("new.txt"), "");
  EXPECT_EQ(access((outside_ + "/new.txt").c_str(), F_OK), -1);
  EXPECT_EQ(VQOpenInRoot(nullptr, O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Another thread keeps swapping the name between a file under the root and a link that leads
// out: every open gets the file, or fails; none reads the outside.
TEST_F(ConfineTest, ALinkSwappedInDuringTheOpenNeverLeadsOut) {
  FreshRoot();
  MakeFile("real.txt", "real");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string name = Host("flip.txt");
    const std::string link = Host("flip.link");
    const std::string file = Host("flip.file");
    while (!stop.load()) {
      unlink(link.c_str());
      symlink((outside_ + "/secret.txt").c_str(), link.c_str());
      rename(link.c_str(), name.c_str());
      FILE* f = fopen(file.c_str(), "w");
      if (f != nullptr) {
        fputs("file", f);
        fclose(f);
      }
      rename(file.c_str(), name.c_str());
    }
  });
  std::map<std::string, int> seen;
  for (int i = 0; i < 3000; ++i) {
    FILE* f = VQOpenStream("\\flip.txt", "r");
    if (f == nullptr) {
      ++seen["failed"];
      continue;
    }
    char line[16] = {};
    if (fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
    fclose(f);
    ++seen[line];
  }
  stop.store(true);
  swapper.join();
  EXPECT_EQ(seen.count("secret-host"), 0u);
  for (const auto& [what, n] : seen) {
    EXPECT_TRUE(what == "file" || what == "inside" || what == "" || what == "failed") << what << " " << n;
  }
}

// Inside the board every path is a board path: "/x" and "x" name "\x" under the root.
TEST_F(ConfineTest, InsideTheBoardNoPathIsAHostPath) {
  FreshRoot();
  const std::string before = Snapshot(outside_);
  const std::string hostFile = outside_ + "/secret.txt";
  setenv("VQ_BOARD", "1", 1);
  FILE* f = VQOpenStream(hostFile.c_str(), "r");
  std::string read;
  if (f != nullptr) {
    char line[16] = {};
    if (fgets(line, sizeof line, f) != nullptr) read = line;
    fclose(f);
  }
  EXPECT_EQ(read, "inside");
  EXPECT_TRUE(CopyFileW(u"inside.txt", W(outside_ + "/copy.txt").c_str(), FALSE));
  EXPECT_EQ(ReadMirror("copy.txt"), "own");
  std::string relative = (outside_ + "/sub").substr(1);
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  EXPECT_TRUE(RemoveDirectoryW(W(relative).c_str()));  // "tmp\...\sub": the mirror's
  EXPECT_EQ(ReadMirror("sub"), kMissing);
  char out[4096];
  ASSERT_GT(VQMapPath("/etc/passwd", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/etc/passwd");
  ASSERT_GT(VQMapPath("NDFlash\\x", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/NDFlash/x");
  unsetenv("VQ_BOARD");
  EXPECT_EQ(Snapshot(outside_), before);

  // Outside the board a path without a backslash is the host's own.
  f = VQOpenStream(hostFile.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[16] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  EXPECT_STREQ(line, "secret-host");
}

// As on the board: a file this process holds open, or a read-only one, is not deleted.
TEST_F(ConfineTest, OpenAndReadOnlyFilesAreNotDeleted) {
  FreshRoot();
  struct Case {
    const char* how;
    DWORD error;
  } cases[] = {
      {"handle", ERROR_SHARING_VIOLATION},
      {"stream", ERROR_SHARING_VIOLATION},
      {"read-only", ERROR_ACCESS_DENIED},
      {"hard link of an open file", ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    MakeFile("victim.txt", "keep");
    std::string how = c.how;
    HANDLE h = INVALID_HANDLE_VALUE;
    FILE* f = nullptr;
    std::u16string target = u"\\victim.txt";
    if (how == "handle") {
      h = CreateFileW(u"\\VICTIM.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
    } else if (how == "stream") {
      f = VQOpenStream("\\victim.txt", "a");
      ASSERT_NE(f, nullptr);
    } else if (how == "read-only") {
      chmod(Host("victim.txt").c_str(), 0444);
    } else {
      ASSERT_EQ(link(Host("victim.txt").c_str(), Host("second.txt").c_str()), 0);
      f = VQOpenStream("\\victim.txt", "r");
      ASSERT_NE(f, nullptr);
      target = u"\\second.txt";
    }
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(target.c_str())) << c.how;
    EXPECT_EQ(GetLastError(), c.error) << c.how;
    EXPECT_EQ(ReadHost("victim.txt", kMissing), "keep") << c.how;
    // Once closed (or writable again) it goes.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (f != nullptr) fclose(f);
    chmod(Host("victim.txt").c_str(), 0644);
    EXPECT_TRUE(DeleteFileW(target.c_str())) << c.how;
    unlink(Host("victim.txt").c_str());
  }
  // Two opens of one file: it stays open until both are closed.
  MakeFile("twice.txt", "2");
  FILE* a = VQOpenStream("\\twice.txt", "r");
  FILE* b = VQOpenStream("\\twice.txt", "r");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  fclose(a);
  EXPECT_FALSE(DeleteFileW(u"\\twice.txt"));
  fclose(b);
  EXPECT_TRUE(DeleteFileW(u"\\twice.txt"));
}
