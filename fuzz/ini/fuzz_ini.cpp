// libFuzzer target for CIniFile. The input is the INI file, optionally followed by two 0 bytes
// and a tail that gives a few section and key names, a value and some switches. The names
// walked in the file and the key names on its lines are used too, so a plain INI file is a
// useful seed. The target drives the section walk and, chosen by the tail (without one, by a
// hash of the text), every reader, the in-place writer, the appending writer or all three,
// and checks what it can know for sure: every read (ReadString, KeyExists, and the converted
// reads ReadInt, ReadDecimal and ReadBool) gives what a small model of the file, written
// from the format's rules apart from the reader, says it must ("1,024" reads as 1024, a
// decimal is rounded at its fourth place, "Sim" is true); a value written with WriteString
// under plain names reads back and leaves every other value as it was; and AppendString
// produces exactly the text it documents. Each lookup costs a status call and
// a few allocations, so the checks that repeat a lookup already made are spread over the
// inputs (each input runs some of them, every one runs on some inputs) rather than all run
// on each.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "CIniFile.h"
#include "CStr.h"

namespace fs = std::filesystem;

namespace {

// The scratch folder: memory-backed (/dev/shm) where there is one, since every input writes,
// rewrites and reads its files many times and a disk file system makes each of those cost a
// journal entry; otherwise the temporary folder (TMPDIR). Set VQ_FUZZ_SCRATCH to choose
// another. The folder, of its own (named by the process), is also the device root; it is
// removed when the run ends through exit(), and the files in it after every input.
fs::path ScratchBase() {
  if (const char* chosen = std::getenv("VQ_FUZZ_SCRATCH"); chosen != nullptr && *chosen != '\0') return chosen;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) {
    fs::path probe = fs::path("/dev/shm") / ("fuzz_ini_probe_" + std::to_string(::getpid()));
    if (fs::create_directory(probe, ec)) {
      fs::remove(probe, ec);
      return "/dev/shm";
    }
  }
  return fs::temp_directory_path();
}

// libFuzzer may end the process without running atexit handlers, so a scratch folder can
// outlive its run: folders of runs whose process is gone are removed at start-up.
void RemoveStaleFolders(const fs::path& base) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("fuzz_ini_", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + 9, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
  }
}

const fs::path& WorkDir() {
  static const fs::path dir = [] {
    fs::path base = ScratchBase();
    RemoveStaleFolders(base);
    fs::path d = base / ("fuzz_ini_" + std::to_string(::getpid()));
    fs::create_directories(d);
    setenv("VQ_ROOT", d.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return d;
  }();
  return dir;
}

// The input's file: one file, made once and rewritten in place for every input (cut to
// nothing, then written whole), which costs two calls where making and removing a file costs
// four with their path lookups. Every input's CIniFile objects are new, so none of them has a
// copy of an earlier input's file.
void PutFile(const fs::path& path, const std::string& bytes) {
  static const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

std::string GetFile(const fs::path& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  std::fclose(f);
  return bytes;
}

// Names are handed over as 0-terminated narrow text: an embedded 0 byte ends them.
std::string Name(FuzzedDataProvider& in, size_t maxLength) {
  std::string s = in.ConsumeRandomLengthString(maxLength);
  return s.substr(0, s.find('\0'));
}

// FNV-1a: picks the checks for an input without a tail, the same every time it runs.
uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

bool HasAny(const std::string& s, const char* chars) { return s.find_first_of(chars) != std::string::npos; }

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Names and values for which the file format can hold what is written, unambiguously.
bool PlainSection(const std::string& s) {
  return !s.empty() && s.size() <= 77 && !HasAny(s, "]\r\n");
}
bool PlainKey(const std::string& k) {
  return !k.empty() && k.size() <= 40 && k[0] != '[' && !HasAny(k, " =\r\n");
}
bool PlainValue(const std::string& v) {
  if (v.size() > 200 || HasAny(v, "\r\n")) return false;
  if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) return false;
  return !(v.size() >= 1 && v.front() == '"' && v.back() == '"');
}

// Up to three key names as they stand on the file's lines (text before "=", blanks cut).
void HarvestKeys(const std::string& content, std::vector<std::string>& keys) {
  size_t found = 0;
  for (size_t start = 0; start < content.size() && found < 3;) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    size_t first = line.find_first_not_of(' ');
    if (eq == std::string::npos || first >= eq) continue;
    std::string key = line.substr(first, eq - first);
    key = key.substr(0, key.find_last_not_of(' ') + 1);
    key = key.substr(0, key.find('\0'));
    if (!key.empty() && key.size() <= 48) {
      keys.push_back(key);
      ++found;
    }
  }
}

// Drops repeated names, keeping the first of each: reading the same pair twice tests nothing
// the first read did not.
void Unique(std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& n : names) {
    bool seen = false;
    for (const std::string& k : kept) seen = seen || k == n;
    if (!seen) kept.push_back(n);
  }
  names.swap(kept);
}

// The first non-empty name, or the first one.
const std::string& Pick(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (!n.empty()) return n;
  }
  return names.front();
}


// ---- a model of the file for the readers, written from the format's rules apart from the
// reader: what ReadString, ReadInt, ReadDecimal and ReadBool must give for a pair.

// The file's lines as the 1024-byte line reader sees them: up to and with '\n', at most 1023
// bytes each.
std::vector<std::string> ModelLines(const std::string& content) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < content.size();) {
    size_t n = 0;
    while (pos + n < content.size() && n < 1023) {
      if (content[pos + n++] == '\n') break;
    }
    lines.push_back(content.substr(pos, n));
    pos += n;
  }
  return lines;
}

size_t SkipSpaces(const std::string& s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// The value of key in section, or nothing when the pair is absent: the first header line
// that begins (after spaces, letter case ignored, up to a 0 byte) with "[section]", then the
// lines up to the next one that begins with '[': empty lines skipped, the first one whose
// text begins with the key, spaces and '=' gives the value (after spaces, to a 0 byte or the
// line's end, without trailing CR, LF and spaces; a value in double quotes without them).
bool ModelRead(const std::vector<std::string>& lines, const std::string& section, const std::string& key,
               std::string& value) {
  value.clear();
  if (section.empty() || section.size() > 77 || key.empty()) return false;
  const std::string header = "[" + section + "]";
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    std::string text = lines[i].substr(0, lines[i].find('\0'));
    size_t p = SkipSpaces(text, 0);
    if (p < text.size() && text[p] == '[' && SameNoCase(text.substr(p, header.size()), header)) break;
  }
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t p = SkipSpaces(line, 0);
    char first = p < line.size() ? line[p] : '\0';
    if (first == '\r' || first == '\n') continue;
    if (first == '[') return false;
    std::string text = line.substr(0, line.find('\0'));
    if (!SameNoCase(text.substr(p, key.size()), key)) continue;
    size_t after = SkipSpaces(text, p + key.size());
    if (after >= text.size() || text[after] != '=') continue;
    value = text.substr(SkipSpaces(text, after + 1));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (!value.empty() && value.front() == '"' && value.back() == '"') {
      value = value.size() == 1 ? std::string() : value.substr(1, value.size() - 2);
    }
    return true;
  }
  return false;
}

// ReadInt: spaces and commas skipped, '+' and '-' set the sign (the last one counts), digits
// add up (modulo 2^32), anything else ends the number: "1,024" is 1024.
int32_t ModelInt(const std::string& v) {
  uint32_t n = 0;
  bool negative = false;
  for (char c : v) {
    if (c == ' ' || c == ',') continue;
    if (c == '+' || c == '-') {
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      n = n * 10u + static_cast<uint32_t>(c - '0');
    } else {
      break;
    }
  }
  return static_cast<int32_t>(negative ? 0u - n : n);
}

// ReadDecimal: spaces and commas skipped; a sign only before the first nonzero digit (a
// second '-' ends the number); one decimal point; the decimal value correctly rounded to a
// double, then rounded half away from zero at the fourth decimal.
double ModelDecimal(const std::string& v) {
  std::string number;
  bool negative = false, nonZero = false, point = false;
  for (char c : v) {
    if (c == ' ' || c == ',') continue;
    if (c == '+') {
      if (nonZero) break;
      negative = false;
    } else if (c == '-') {
      if (nonZero || negative) break;
      negative = true;
    } else if (c == '.') {
      if (point) break;
      point = true;
      number += '.';
    } else if (c >= '0' && c <= '9') {
      nonZero = nonZero || c != '0';
      number += c;
    } else {
      break;
    }
  }
  double x = 0.0;
  if (number.find_first_of("0123456789") != std::string::npos) x = std::strtod(number.c_str(), nullptr);
  if (negative) x = -x;
  double r = x >= 0.0 ? std::floor(x * 10000.0 + 0.5) : std::ceil(x * 10000.0 - 0.5);
  int64_t count = 0;
  if (std::isnan(r)) {
    count = 0;
  } else if (r >= 9223372036854775808.0) {
    count = INT64_MAX;
  } else if (r < -9223372036854775808.0) {
    count = INT64_MIN;
  } else {
    count = static_cast<int64_t>(r);
  }
  return static_cast<double>(count) / 10000.0;
}

// ReadBool: Y, YES, S, SIM, 1 or TRUE in any letter case.
bool ModelBool(const std::string& v) {
  for (const char* word : {"Y", "YES", "S", "SIM", "1", "TRUE"}) {
    if (SameNoCase(v, word)) return true;
  }
  return false;
}

[[noreturn]] void Mismatch(const char* what, const std::string& section, const std::string& key,
                           const std::string& got, const std::string& want) {
  fprintf(stderr, "fuzz_ini: %s of [%s] %s: \"%s\", the model says \"%s\"\n", what, section.c_str(), key.c_str(),
          got.c_str(), want.c_str());
  std::abort();
}

// The value of every section and key pair, in order.
std::vector<std::string> Snapshot(CIniFile& ini, const std::vector<std::string>& sections,
                                  const std::vector<std::string>& keys) {
  std::vector<std::string> values;
  for (const std::string& s : sections) {
    ini.SetSection(s.c_str());
    for (const std::string& k : keys) {
      CStr out;
      ini.ReadString(k.c_str(), out);
      values.emplace_back(out.Narrow(), static_cast<size_t>(out.Length()));
    }
  }
  return values;
}

// Every reader on every pair, each result compared with the model's (lines: the file's, as
// ModelLines gives them). KeyExists goes over the same lookup as ReadString, so it asks about
// every other pair only (which ones, chosen by salt, differs from input to input); it must
// agree with the model. The converting readers add only a conversion to ReadString: one of
// them per section, in turn, on a key of its own, is enough.
void DriveReaders(CIniFile& ini, const std::vector<std::string>& lines, const std::vector<std::string>& sections,
                  const std::vector<std::string>& keys, uint32_t salt) {
  size_t pair = salt;
  for (const std::string& s : sections) {
    ini.SetSection(s.c_str());
    ini.FindSection(CStr(s.c_str()));
    ini.FindKey(keys.front().c_str());
    std::string want;
    for (const std::string& k : keys) {
      CStr out;
      int32_t length = ini.ReadString(k.c_str(), out);
      if (length != out.Length()) std::abort();
      const bool present = ModelRead(lines, s, k, want);
      const std::string got(out.Narrow(), static_cast<size_t>(out.Length()));
      if (got != want) Mismatch("ReadString", s, k, got, want);
      if (pair++ % 2 == 0 && ini.KeyExists(k.c_str()) != present) {
        Mismatch("KeyExists", s, k, present ? "absent" : "present", present ? "present" : "absent");
      }
    }
    const std::string& k = keys[pair % keys.size()];
    ModelRead(lines, s, k, want);
    switch (pair % 3) {
      case 0: {
        int32_t got = ini.ReadInt(k.c_str());
        if (got != ModelInt(want)) Mismatch("ReadInt", s, k, std::to_string(got), std::to_string(ModelInt(want)));
        break;
      }
      case 1: {
        double got = ini.ReadDecimal(k.c_str());
        if (got != ModelDecimal(want)) {
          Mismatch("ReadDecimal", s, k, std::to_string(got), std::to_string(ModelDecimal(want)));
        }
        break;
      }
      default:
        if (ini.ReadBool(k.c_str()) != ModelBool(want)) Mismatch("ReadBool", s, k, "", want);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = WorkDir();
  const fs::path file = dir / "fuzz.ini";
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(std::string(2, '\0'));
  const std::string content = input.substr(0, split);
  const std::string tail = split == std::string::npos ? std::string() : input.substr(split + 2);
  FuzzedDataProvider in(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());

  std::vector<std::string> sections, keys;
  for (int i = 0; i < 3; ++i) sections.push_back(Name(in, 100));
  for (int i = 0; i < 3; ++i) keys.push_back(Name(in, 48));
  std::string value = Name(in, 220);
  const bool keepOpen = in.ConsumeBool();
  // Which checks this input runs, after the walk: the readers, the in-place writer or the
  // appending writer, or (for an input without a tail, such as a plain INI seed) all three.
  // One family per input makes each execution cheaper without leaving any family out. An
  // input without a tail (a plain INI file, as the seeds are, and most of what the mutations
  // make of them) runs the family that a hash of its text picks, and one in eight of them
  // runs all three, so that every seed meets every family.
  const uint32_t hash = Hash(content);
  const int family = tail.empty() ? (hash % 8 == 7 ? 3 : static_cast<int>(hash % 3))
                                  : in.ConsumeIntegralInRange<int>(0, 3);
  const int walkBound = 24 - in.ConsumeIntegralInRange<int>(0, 24);
  HarvestKeys(content, keys);
  Unique(keys);
  PutFile(file, content);
  // The readers go over each distinct section name once; the appending writer below takes the
  // names as they came, repeats included.
  std::vector<std::string> readSections;

  {
    CIniFile ini(file.c_str(), keepOpen);
    // The walk, forwards, once backwards and past the end; the names it finds are read too.
    CStr name;
    for (int n = 1; n <= walkBound; ++n) {
      if (!ini.GetSectionName(n, name)) break;
      if (n <= 4 && name.Length() <= 100) sections.push_back(std::string(name.Narrow(), static_cast<size_t>(name.Length())));
    }
    ini.GetSectionName(walkBound / 2, name);
    ini.GetSectionName(walkBound + 1, name);
    readSections = sections;
    Unique(readSections);
    if (family == 0 || family == 3) DriveReaders(ini, ModelLines(content), readSections, keys, hash);
  }

  // WriteString on the file itself: a key that may exist, a key that does not, a section that
  // does not. With plain names and value, the key reads back as written and every other key
  // of every section reads as before. Reading every pair costs a lookup each, so one input in
  // four reads them all after every write; the others read them after the last write of a
  // run of checked writes, against what each of those writes must have left: the values
  // from before, with every pair that names a written key (in any letter case) reading as
  // its read-back did.
  if (family == 1 || family == 3) {
    const std::string someSection = Pick(readSections), someKey = Pick(keys);
    const std::pair<std::string, std::string> writes[] = {
        {someSection, someKey}, {someSection, "FzKey"}, {"FzSection", someKey}};
    const bool everyWrite = (hash >> 10) % 4 == 0;
    // What every pair reads as the checked writes so far left the file; none after a write
    // that was not checked. unread: a checked write came since the pairs were last read.
    std::vector<std::string> known;
    bool haveKnown = false, unread = false;
    auto checkPairs = [&](CIniFile& ini) {
      std::vector<std::string> now = Snapshot(ini, readSections, keys);
      if (now != known) std::abort();
      unread = false;
    };
    // Each write through an object of its own, as separate runs of a program make them, or
    // (every other input) all through one, which then reads the file its own writes left.
    const bool oneObject = (hash >> 12) % 2 == 0;
    std::unique_ptr<CIniFile> object;
    for (const auto& [section, key] : writes) {
      if (!oneObject || !object) object = std::make_unique<CIniFile>(file.c_str(), true);
      CIniFile& ini = *object;
      const bool plain = PlainSection(section) && PlainKey(key) && PlainValue(value);
      if (!plain && unread) checkPairs(ini);
      if (plain && !haveKnown) {
        known = Snapshot(ini, readSections, keys);
        haveKnown = true;
      }
      ini.SetSection(section.c_str());
      CStr v(value.c_str());
      int32_t written = ini.WriteString(key.c_str(), v);
      if (ini.IsOpen()) std::abort();
      if (written != 0 && written != v.Length()) std::abort();
      if (!plain) {
        haveKnown = false;
        continue;
      }
      if (written != v.Length()) std::abort();
      CStr back;
      ini.ReadString(key.c_str(), back);
      if (std::string(back.Narrow(), static_cast<size_t>(back.Length())) != value) std::abort();
      size_t i = 0;
      for (const std::string& s : readSections) {
        for (const std::string& k : keys) {
          if (SameNoCase(s, section) && SameNoCase(k, key)) known[i] = value;
          ++i;
        }
      }
      unread = true;
      if (everyWrite) checkPairs(ini);
    }
    if (unread) checkPairs(*object);
    // The readers on the file as the writes left it, in the input's own mode, for every other
    // input: the reads above already went over every pair of it.
    if ((hash >> 9) % 2 == 0) {
      CIniFile ini(file.c_str(), keepOpen);
      DriveReaders(ini, ModelLines(GetFile(file)), readSections, keys, hash >> 1);
    }
  }

  // AppendString builds a second file (a device path) from the names, in the order given.
  if (family == 2 || family == 3) {
    const fs::path built = dir / "built.ini";
    // Every other input builds it where there is no file yet (the writer creates it), the
    // others over what an earlier input built (the writer cuts it first); the file is left
    // as it is when no key was given, since the writer then opens nothing.
    std::string expected, last;
    if ((hash >> 8) % 2 == 0) {
      std::error_code ec;
      fs::remove(built, ec);
    } else {
      bool anyKey = false;
      for (size_t i = 0; i < sections.size() && i < 6; ++i) anyKey = anyKey || !keys[i % keys.size()].empty();
      if (!anyKey) expected = GetFile(built);
    }
    {
      CIniFile ini("\\built.ini", true);
      for (size_t i = 0; i < sections.size() && i < 6; ++i) {
        const std::string& section = sections[i];
        const std::string& key = keys[i % keys.size()];
        ini.SetSection(section.c_str());
        CStr v(value.c_str());
        int32_t written = ini.AppendString(key.c_str(), v);
        const bool changes = !SameNoCase(section, last);
        const bool fits = !key.empty() && (!changes || (!section.empty() && section.size() <= 77));
        if (written != (fits ? v.Length() : 0)) std::abort();
        if (!fits) continue;
        if (changes) {
          expected += "\r\n[" + section + "]\r\n";
          last = section;
        }
        expected += key + "=" + value + "\r\n";
      }
    }
    if (GetFile(built) != expected) std::abort();
  }
  return 0;
}
