// CIniFile against the class as it was when every lookup reopened and rescanned the file
// (CLegacyIniFile, kept in this folder for this test only). Two folders hold the same file;
// random sequences of reads, walks and writes run on one handle of each class, and between
// the calls a second handle, or another writer of the bytes themselves, changes both files in
// the same way. Every result, the stream state and the files' bytes must agree after every
// step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CIniFile.h"
#include "CStr.h"
#include "LegacyIniFile.h"
#include "vqkit/Files.h"
#include "vqkit/DeviceRootTest.h"

namespace fs = std::filesystem;

namespace {

std::string Text(CStr& s) { return s.Length() > 0 ? std::string(s.Narrow()) : std::string(); }

using vqkit::ReadFile;
using vqkit::WriteFile;

// Section names, keys and values drawn from small pools, so that lookups hit as often as they
// miss, with the file syntax's corners: case, blanks, tabs, remarks after the bracket, names
// that begin another name, empty and quoted values, a ']' in a name, long lines.
const char* const kSections[] = {"Pump01", "pump01", "Pump1", "Tank01", "Application", "A]B",
                                 "Client001", "Port", "Empty", "Gone"};
const char* const kKeys[] = {"Name", "NameX", "Number", "Price1", "Enabled", "Type", "Gone"};
const char* const kValues[] = {"", "1", "Pump 1", "\"quoted\"", "\"", "12.34567", "yes", "-7",
                               "a value that is somewhat longer than the others"};

template <class T, size_t N>
const T& Pick(std::mt19937& rng, const T (&pool)[N]) {
  return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int Below(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

std::string RandomLine(std::mt19937& rng) {
  switch (Below(rng, 14)) {
    case 0: return std::string("[") + Pick(rng, kSections) + "]\r\n";
    case 1: return std::string("  [") + Pick(rng, kSections) + "] remark\r\n";
    case 2: return std::string("\t[") + Pick(rng, kSections) + "]\r\n";
    case 3: return "\r\n";
    case 4: return "   \r\n";
    case 5: return std::string(Pick(rng, kKeys)) + " = " + Pick(rng, kValues) + "  \r\n";
    case 6: return std::string(" ") + Pick(rng, kKeys) + "=" + Pick(rng, kValues) + "\n";
    case 7: return "a remark without equals\r\n";
    case 8: return std::string(Pick(rng, kKeys)) + "=" + std::string(1000 + Below(rng, 60), 'x') + "[" +
                   Pick(rng, kSections) + "]=1\r\n";
    case 9: return std::string("[") + Pick(rng, kSections) + "\r\n";  // no closing bracket
    default: return std::string(Pick(rng, kKeys)) + "=" + Pick(rng, kValues) + "\r\n";
  }
}

std::string RandomFile(std::mt19937& rng) {
  std::string text;
  int lines = Below(rng, 40);
  for (int i = 0; i < lines; ++i) text += RandomLine(rng);
  if (Below(rng, 4) == 0 && !text.empty()) text.resize(text.size() - 2);  // last line without end
  return text;
}

// One handle of either class with the outcome of each call written down as text.
template <class Ini>
class Side {
 public:
  Side(const fs::path& file, bool keepOpen) : file_(file), ini_(new Ini(file.c_str(), keepOpen)) {}

  // Runs operation op with the chosen names and returns what a caller can see of it.
  std::string Run(int op, const char* section, const char* key, const char* value, int n) {
    std::ostringstream seen;
    CStr out;
    switch (op) {
      case 0: ini_->SetSection(section); break;
      case 1: seen << ini_->ReadString(key, out) << ":" << Text(out); break;
      case 2: seen << ini_->ReadInt(key); break;
      case 3: seen << ini_->ReadDecimal(key); break;
      case 4: seen << ini_->ReadBool(key); break;
      case 5: seen << ini_->KeyExists(key); break;
      case 6: seen << ini_->FindSection(CStr(section)) << ini_->FindKey(key); break;
      case 7: {
        // The walk, mostly one step on from the last, sometimes anywhere.
        walk_ = Below(rng_, 5) == 0 ? n : walk_ + 1;
        bool found = ini_->GetSectionName(walk_, out);
        seen << walk_ << found << ":" << Text(out);
        if (!found) walk_ = 0;
        break;
      }
      case 8: {
        CStr v(value);
        seen << ini_->WriteString(key, v);
        break;
      }
      case 9: seen << ini_->Close(); break;
      case 10: seen << ini_->Open(); break;
    }
    seen << " open=" << ini_->IsOpen();
    return seen.str();
  }
  void Seed(unsigned seed) { rng_.seed(seed); }
  Ini& Handle() { return *ini_; }

 private:
  fs::path file_;
  std::unique_ptr<Ini> ini_;
  std::mt19937 rng_;
  int walk_ = 0;
};

class IniFileDiffTest : public vqkit::CDeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CDeviceRootTest::SetUp());
    dir_ = root_;
    fs::create_directories(dir_ / "old");
    fs::create_directories(dir_ / "new");
  }
  fs::path Old() const { return dir_ / "old" / "x.ini"; }
  fs::path New() const { return dir_ / "new" / "x.ini"; }

  // A change made between two calls of the handles under test, the same in both folders: a
  // second handle's WriteString, bytes changed in place at the same size, a new file renamed
  // over the name, a cut or an added tail.
  void ChangeOutside(std::mt19937& rng) {
    int kind = Below(rng, 5);
    const char* section = Pick(rng, kSections);
    const char* key = Pick(rng, kKeys);
    const char* value = Pick(rng, kValues);
    std::string bytes = ReadFile(Old());
    std::string replacement = RandomFile(rng);
    size_t at = bytes.empty() ? 0 : static_cast<size_t>(Below(rng, static_cast<int>(bytes.size())));
    char byte = "=[ \nab1"[Below(rng, 7)];
    for (const fs::path& path : {Old(), New()}) {
      switch (kind) {
        case 0: {
          CLegacyIniFile other(path.c_str(), true);
          other.SetSection(section);
          CStr v(value);
          other.WriteString(key, v);
          break;
        }
        case 1: {
          std::string changed = bytes;
          if (!changed.empty()) changed[at] = byte;
          // In place, so that the file keeps its identity but for the change time.
          FILE* f = std::fopen(path.c_str(), "r+b");
          ASSERT_NE(f, nullptr);
          std::fwrite(changed.data(), 1, changed.size(), f);
          std::fclose(f);
          break;
        }
        case 2: {
          fs::path temporary = path.string() + ".new";
          WriteFile(temporary, replacement);
          fs::rename(temporary, path);
          break;
        }
        case 3: fs::resize_file(path, at); break;
        default: {
          std::ofstream out(path, std::ios::binary | std::ios::app);
          out << "[Tail]\r\nName=tail\r\n";
        }
      }
    }
  }

  // Runs steps random operations on a handle of each class over the same file.
  void RunSequence(unsigned seed, bool keepOpen, int steps, int changeEvery, int settleEvery) {
    std::mt19937 rng(seed);
    std::string initial = RandomFile(rng);
    WriteFile(Old(), initial);
    WriteFile(New(), initial);
    Side<CLegacyIniFile> before(Old(), keepOpen);
    Side<CIniFile> after(New(), keepOpen);
    before.Seed(seed);
    after.Seed(seed);
    std::vector<std::string> trail;
    for (int step = 0; step < steps; ++step) {
      int op = Below(rng, 11);
      const char* section = Pick(rng, kSections);
      const char* key = Pick(rng, kKeys);
      const char* value = Pick(rng, kValues);
      int n = Below(rng, 14) - 1;
      std::string a = before.Run(op, section, key, value, n);
      std::string b = after.Run(op, section, key, value, n);
      trail.push_back(std::to_string(op) + " " + section + " " + key + " -> " + a);
      ASSERT_EQ(a, b) << "seed " << seed << " step " << step << "\n" << Trail(trail);
      ASSERT_EQ(ReadFile(Old()), ReadFile(New())) << "seed " << seed << " step " << step << "\n" << Trail(trail);
      if (Below(rng, changeEvery) == 0) {
        ChangeOutside(rng);
        trail.push_back("(changed outside)");
      }
      // Now and then the file is left alone long enough for its change time to vouch for the
      // copy, so that the copy is used and not only taken again.
      if (settleEvery > 0 && Below(rng, settleEvery) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        trail.push_back("(settled)");
      }
    }
  }

  static std::string Trail(const std::vector<std::string>& trail) {
    std::string text;
    size_t from = trail.size() > 30 ? trail.size() - 30 : 0;
    for (size_t i = from; i < trail.size(); ++i) text += "  " + trail[i] + "\n";
    return text;
  }

  fs::path dir_;
};

TEST_F(IniFileDiffTest, RandomSequencesWithOutsideChangesMatchTheRescanningClass) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    for (bool keepOpen : {true, false}) {
      RunSequence(seed * 2 + (keepOpen ? 1 : 0), keepOpen, 150, 4, 0);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(IniFileDiffTest, SettledFilesMatchTooWhenTheCopyIsUsed) {
  for (unsigned seed = 1000; seed < 1002; ++seed) {
    for (bool keepOpen : {true, false}) {
      RunSequence(seed * 2 + (keepOpen ? 1 : 0), keepOpen, 50, 6, 6);
      if (HasFatalFailure()) return;
    }
  }
}

// The appending writer builds the same file, also when lookups come between its lines (which
// its callers do not do, but which must not write anything else either).
TEST_F(IniFileDiffTest, AppendingWriterBuildsTheSameFile) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    fs::remove(Old());
    fs::remove(New());
    {
      CLegacyIniFile before(Old().c_str(), true);
      CIniFile after(New().c_str(), true);
      bool mixed = seed % 4 == 0;
      for (int step = 0; step < 60; ++step) {
        const char* section = Pick(rng, kSections);
        const char* key = Pick(rng, kKeys);
        CStr value(Pick(rng, kValues));
        if (Below(rng, 3) == 0) {
          before.SetSection(section);
          after.SetSection(section);
        }
        if (mixed && Below(rng, 8) == 0) {
          CStr out1, out2;
          int n = 1 + Below(rng, 3);
          ASSERT_EQ(before.GetSectionName(n, out1), after.GetSectionName(n, out2)) << seed << " " << step;
          ASSERT_EQ(Text(out1), Text(out2));
        }
        ASSERT_EQ(before.AppendString(key, value), after.AppendString(key, value)) << seed << " " << step;
        ASSERT_EQ(before.IsOpen(), after.IsOpen());
      }
      ASSERT_EQ(before.Close(), after.Close());
    }
    ASSERT_EQ(ReadFile(Old()), ReadFile(New())) << "seed " << seed;
  }
}

// Read system calls of this process so far (Linux), or -1.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string word;
  long value = -1;
  while (io >> word) {
    if (word == "syscr:" && io >> value) return value;
  }
  return -1;
}

// What the copy saves: an unchanged, settled file is not read again for each lookup, and a
// change to it, even at the same size within one time-stamp step, is seen at the next lookup.
TEST_F(IniFileDiffTest, CopyIsTakenAgainOnlyWhenTheFileChanged) {
  WriteFile(New(), "[S]\r\nA=1\r\n[T]\r\nB=2\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  CIniFile ini(New().c_str(), false);
  ini.SetSection("S");
  ASSERT_EQ(ini.ReadInt("A"), 1);
  long before = ReadCalls();
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  for (int i = 0; i < 100; ++i) {
    ini.SetSection(i % 2 == 0 ? "S" : "T");
    ASSERT_EQ(ini.ReadInt(i % 2 == 0 ? "A" : "B"), i % 2 == 0 ? 1 : 2);
  }
  EXPECT_LT(ReadCalls() - before, 10) << "the file was read again although it did not change";

  ini.SetSection("S");
  WriteFile(New(), "[S]\r\nA=3\r\n[T]\r\nB=2\r\n");
  EXPECT_EQ(ini.ReadInt("A"), 3);
  WriteFile(New(), "[S]\r\nA=4\r\n[T]\r\nB=2\r\n");
  EXPECT_EQ(ini.ReadInt("A"), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ini.ReadInt("A"), 4);
  fs::path other = New().string() + ".other";
  WriteFile(other, "[S]\r\nA=5\r\n[T]\r\nB=2\r\n");
  fs::rename(other, New());
  EXPECT_EQ(ini.ReadInt("A"), 5);
  fs::remove(New());
  EXPECT_EQ(ini.ReadInt("A"), 0);
  EXPECT_FALSE(fs::exists(New()));
}

}  // namespace
