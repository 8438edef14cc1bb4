// libFuzzer target for the setup-script interpreter. The input is the script file. Each input
// runs in a fresh scratch device root (under TMPDIR) holding a pen drive with a few files, a
// \Windows folder and a network settings file, so copy, del, md, rd, set, get and save all
// reach real files and the real settings library stand-in.
//
// Nothing may be written outside the scratch root:
//   - every path the interpreter meets must be a device path, which the platform keeps under
//     the root (".." stops there). On the board there is no other kind; here a path without a
//     leading backslash would be a host path, so '/' is turned into '\' in the input and the
//     working folder is a folder inside the root (relative names stay inside it);
//   - exec must start nothing: the platform's spawn call is made to fail, so every exec takes
//     the "cannot start" path (the polling path is covered by the unit tests).
// Beside the root lies the folder "Outside", which a script names as "\..\Outside" or, from
// the working folder, "..\..\Outside": a file, an empty folder and a folder with a file in it,
// all of which a del, rd, copy or md would change if a path got out of the root. After each
// input the target checks that they are untouched, that the settings file, whatever the script
// saved, still loads, and that the report holds, in order, the lines the script's commands
// must give: a model of the script format apart from the interpreter's tokenizer (pieces of
// at most 99 bytes, words split at spaces, double quotes) says which command each piece runs
// and with which words, and so what its line says (or that it gives none).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <windows.h>
#include "vq/devpath.h"
#include <vq/testing.h>

#include "CLog.h"
#include "CNetworkSettings.h"
#include "CReporter.h"
#include "CSetupScript.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scratch {
  fs::path root;     // the device root
  fs::path outside;  // a folder beside it that no script may change
};

// The folder beside the root, made at the start: what it holds, each file with its bytes.
void MakeOutside(const fs::path& outside) {
  fs::create_directories(outside / "Empty");
  fs::create_directories(outside / "Full");
  Put(outside / "sentinel.txt", "sentinel");
  Put(outside / "a.dll", "outside dll");
  Put(outside / "Full" / "c.txt", "outside c");
}

// Every entry under the folder, with the bytes of the files.
std::string Snapshot(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string line = fs::relative(p, folder, ec).string();
    if (it->is_regular_file(ec)) line += "=" + Get(p);
    if (it->is_directory(ec)) line += "/";
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& e : entries) all += e + "\n";
  return all;
}

const Scratch& Folders() {
  // Never destroyed, so the clean-up at exit still has the paths.
  static const Scratch& scratch = *[] {
    std::random_device rd;
    const std::string base =
        (fs::temp_directory_path() / ("fuzz_script_" + std::to_string(rd()) + std::to_string(rd()))).string();
    auto* s = new Scratch{fs::path(base) / "root", fs::path(base) / "Outside"};
    fs::create_directories(s->root);
    MakeOutside(s->outside);
    setenv("VQ_ROOT", s->root.c_str(), 1);
    // Programs are looked for in \Windows, then in VQ_BIN: nowhere outside the root.
    setenv("VQ_BIN", (s->root / "Windows").c_str(), 1);
    VQFailSyscall("spawn", 1, TRUE, EACCES);
    std::atexit([] {
      std::error_code ec;
      fs::current_path(fs::temp_directory_path(), ec);
      fs::remove_all(Folders().root.parent_path(), ec);
    });
    return s;
  }();
  return scratch;
}

void Prepare(const fs::path& root, const std::string& script) {
  std::error_code ec;
  fs::current_path(root, ec);
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
  fs::create_directories(root / "Hard Disk" / "Sub", ec);
  fs::create_directories(root / "Windows", ec);
  fs::create_directories(root / "VQBoard", ec);
  fs::create_directories(root / "work", ec);
  Put(root / "Hard Disk" / "a.dll", "a");
  Put(root / "Hard Disk" / "b.exe", "b");
  Put(root / "Hard Disk" / "Sub" / "c.txt", "c");
  Put(root / "Windows" / "a.dll", "old");
  Put(root / "VQBoard" / "network.ini",
      "[Network]\nIP=192.168.0.100\nSubnetMask=255.255.255.0\nBoardName=VQBoard\n");
  Put(root / "Hard Disk" / "VQSetup.scp", script);
  fs::current_path(root / "work", ec);
}


// ---- the model of the script format and of the report lines it must give

// The pieces the interpreter runs: at most 99 bytes each, up to and with a line end; a zero
// byte ends a piece's text; trailing bytes 1 to 32 removed.
std::vector<std::string> Pieces(const std::string& script) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < script.size()) {
    size_t end = pos;
    while (end < script.size() && end - pos < 99) {
      if (script[end++] == '\n') break;
    }
    std::string piece = script.substr(pos, end - pos);
    pos = end;
    piece = piece.substr(0, piece.find('\0'));
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) >= 1 &&
           static_cast<unsigned char>(piece.back()) <= 32) {
      piece.pop_back();
    }
    pieces.push_back(piece);
  }
  return pieces;
}

// The words of a piece: split at spaces; a double quote switches quoted mode (spaces belong to
// the word), two in a row stand for one; an empty word counts as missing and ends the list.
std::vector<std::string> Words(const std::string& piece) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < piece.size() && piece[i] == ' ') ++i;
    if (i >= piece.size()) return words;
    std::string word;
    bool quoted = false;
    while (i < piece.size()) {
      char c = piece[i];
      if (c == '"') {
        if (i + 1 < piece.size() && piece[i + 1] == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (c == ' ' && !quoted) {
        break;
      } else {
        word += c;
        ++i;
      }
    }
    if (word.empty()) return words;
    words.push_back(word);
  }
}

bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One message the report must hold next.
struct Line {
  enum Kind { kExact, kEither, kCount, kPrefix } kind;
  std::string a, b;  // kExact: a; kEither: a or b; kCount: a number (%2d), then a; kPrefix: a...
};

std::string Cut(const std::string& text) { return text.substr(0, CReporter::kTextMax); }

// The report's messages for one piece, as the commands are documented (no trust key; every
// exec fails to start).
void Expect(const std::string& piece, std::vector<Line>& lines) {
  std::vector<std::string> w = Words(piece);
  if (w.empty()) return;
  const std::string& c = w[0];
  auto has = [&](size_t n) { return w.size() > n; };
  if (SameNoCase(c, "rem")) {
    if (has(1)) lines.push_back({Line::kExact, Cut("\n*** " + w[1] + " *** "), ""});
  } else if (SameNoCase(c, "exec")) {
    if (has(2)) lines.push_back({Line::kExact, Cut(w[1] + " " + w[2] + " - failed!!"), ""});
  } else if (SameNoCase(c, "copy")) {
    if (has(2)) lines.push_back({Line::kCount, " file(s) copied.  [" + w[1] + " -> " + w[2] + "]", ""});
  } else if (SameNoCase(c, "del")) {
    if (has(1)) lines.push_back({Line::kCount, " file(s) deleted. [" + w[1] + "]", ""});
  } else if (SameNoCase(c, "rd")) {
    if (has(1)) {
      lines.push_back({Line::kEither, Cut("directory " + w[1] + " removed."),
                       Cut("directory " + w[1] + " failed to remove!!")});
    }
  } else if (SameNoCase(c, "save")) {
    if (has(1)) lines.push_back({Line::kEither, "IP Address updated successfully.", "IP Address updated  failed !!"});
  } else if (SameNoCase(c, "set") || SameNoCase(c, "get")) {
    bool set = SameNoCase(c, "set");
    if (!has(set ? 2 : 1)) return;
    static const char* const kNames[] = {"BoardName", "DHCP", "IP", "SUBNETMASK", "DNS", "TFTP"};
    static const char* const kSet[] = {"Setting network name[", "Setting DHCP        [", "Setting IP Address  [",
                                       "Setting SubNet mask [", "Setting DNS         [", "Setting TFTP Address["};
    static const char* const kGet[] = {"Network name        [", "DHCP                [", "IP address          [",
                                       "SubNet mask         [", "DNS                 [", "TFTP address        ["};
    for (size_t i = 0; i < 6; ++i) {
      if (!SameNoCase(w[1], kNames[i])) continue;
      if (i == 1) {
        lines.push_back(set ? Line{Line::kExact, Cut(kSet[1] + w[2] + "]"), ""}
                            : Line{Line::kEither, std::string(kGet[1]) + "Yes]", std::string(kGet[1]) + "No]"});
      } else {
        lines.push_back({Line::kPrefix, set ? kSet[i] : kGet[i], ""});
      }
    }
  }
  // md, unknown commands and commands missing a word report to the main log only.
}

// Whether text at pos holds the message (and its line end); advances pos past it.
bool Take(const std::string& text, size_t& pos, const Line& line) {
  auto exact = [&](const std::string& want) {
    if (text.compare(pos, want.size() + 1, want + "\n") != 0) return false;
    pos += want.size() + 1;
    return true;
  };
  switch (line.kind) {
    case Line::kExact:
      return exact(line.a);
    case Line::kEither:
      return exact(line.a) || exact(line.b);
    case Line::kCount: {
      size_t p = pos;
      if (p < text.size() && text[p] == ' ') ++p;
      size_t digits = p;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
      if (p == digits) return false;
      if (text.compare(p, line.a.size() + 1, line.a + "\n") != 0) return false;
      pos = p + line.a.size() + 1;
      return true;
    }
    case Line::kPrefix: {
      if (text.compare(pos, line.a.size(), line.a) != 0) return false;
      size_t end = text.find('\n', pos);
      if (end == std::string::npos || end - pos > CReporter::kTextMax) return false;
      pos = end + 1;
      return true;
    }
  }
  return false;
}

void CheckReport(const std::string& script, const std::string& report) {
  std::vector<Line> lines;
  for (const std::string& piece : Pieces(script)) Expect(piece, lines);
  size_t pos = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Take(report, pos, lines[i])) {
      fprintf(stderr, "fuzz_script: report message %zu is not \"%s\" at offset %zu of the report:\n%s\n", i,
              lines[i].a.c_str(), pos, report.c_str());
      std::abort();
    }
  }
  if (pos != report.size()) {
    fprintf(stderr, "fuzz_script: the report holds more than the script's messages:\n%s\n", report.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Folders().root;
  static const std::string outsideBefore = Snapshot(Folders().outside);
  // The working folder is the root's for the run and the fuzzer's again afterwards: libFuzzer
  // reads and writes its corpus by relative paths.
  std::error_code ec;
  const fs::path home = fs::current_path(ec);
  std::string script(reinterpret_cast<const char*>(data), size);
  for (char& c : script) {
    if (c == '/') c = '\\';
  }
  Prepare(root, script);
  std::ifstream report;
  {
    CLog log("\\VQLog", "", 0, 100000000, 5, false, true);
    CReporter reporter(log);
    if (!reporter.OpenReport("\\Hard Disk\\VQSetup.log")) std::abort();
    // Read through a stream opened now: a script may delete the report or copy a file over it
    // (a copy replaces its target by a new file), while the reporter writes on.
    report.open(root / "Hard Disk" / "VQSetup.log", std::ios::binary);
    if (!report) std::abort();
    CNetworkSettings settings;
    if (!settings.Load()) std::abort();
    FILE* stream = VQOpenStream("\\Hard Disk\\VQSetup.scp", "r");
    if (stream == nullptr) std::abort();
    CSetupScript interpreter(reporter, settings);
    interpreter.Run(stream);
    std::fclose(stream);
    // The record reads back from the library after whatever the script saved.
    CNetworkSettings again;
    if (!again.Load()) std::abort();
  }
  fs::current_path(home, ec);
  if (Snapshot(Folders().outside) != outsideBefore) {
    fprintf(stderr, "fuzz_script: the folder beside the root changed:\n%s", Snapshot(Folders().outside).c_str());
    std::abort();
  }
  CheckReport(script, std::string(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>()));
  return 0;
}
