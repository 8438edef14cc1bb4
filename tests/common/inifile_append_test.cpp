// The appending writer's narrow AppendString (the export's way of writing every line) against
// the class as it was before (its AppendString of a CStr): the same file byte for byte and the
// same results, over random runs of lines of every short length, long lines that cross the
// writer's buffer, section changes (also in case only), closes between lines, and lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "CIniFile.h"
#include "CStr.h"
#include "LegacyIniFile.h"
#include "vqkit/DeviceRootTest.h"
#include "vqkit/Files.h"

namespace fs = std::filesystem;

namespace {

const char* const kSections[] = {"Client001", "client001", "Client002", "Client010", "Pump01",
                                 "PUMP01",    "Pump1",     "Tank01",    "A]B",       "\xC4rea"};
const char* const kKeys[] = {"K",         "Name",          "Number",  "Enabled",
                             "ShortName", "ExpirationDate", "VQOdoSerialNo", "AVeryLongKeyNameForOneLine"};

template <class T, size_t N>
const T& Pick(std::mt19937& rng, const T (&pool)[N]) {
  return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int Below(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// A value of length bytes (none 0) in a buffer of exactly that size, so that a sanitizer build
// sees any read past it.
std::unique_ptr<char[]> Value(std::mt19937& rng, size_t length) {
  std::unique_ptr<char[]> value(new char[length > 0 ? length : 1]);
  const bool wide = Below(rng, 3) == 0;
  for (size_t i = 0; i < length; ++i) {
    value[i] = static_cast<char>(wide ? 1 + Below(rng, 255) : 0x20 + Below(rng, 0x5F));
  }
  return value;
}

size_t ValueLength(std::mt19937& rng) {
  switch (Below(rng, 8)) {
    case 0: return 400 + static_cast<size_t>(Below(rng, 4000));  // fills the buffer in a few lines
    case 1: return 16000 + static_cast<size_t>(Below(rng, 1000));  // about the buffer's size
    default: return static_cast<size_t>(Below(rng, 41));         // every short length
  }
}

class IniFileAppendTest : public vqkit::CDeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CDeviceRootTest::SetUp());
    fs::create_directories(fs::path(root_) / "old");
    fs::create_directories(fs::path(root_) / "new");
  }
  std::string Old() const { return (fs::path(root_) / "old" / "x.ini").string(); }
  std::string New() const { return (fs::path(root_) / "new" / "x.ini").string(); }
};

TEST_F(IniFileAppendTest, NarrowLinesBuildTheSameFileAsTheClassBefore) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    fs::remove(Old());
    fs::remove(New());
    {
      CLegacyIniFile before(Old().c_str(), true);
      CIniFile after(New().c_str(), true);
      const bool lookups = seed % 3 == 0;
      const bool closes = seed % 4 == 0;
      for (int step = 0; step < 200; ++step) {
        if (Below(rng, 4) == 0) {
          const char* section = Pick(rng, kSections);
          before.SetSection(section);
          after.SetSection(section);
        }
        if (lookups && Below(rng, 10) == 0) {
          CStr out1, out2;
          const int n = 1 + Below(rng, 3);
          ASSERT_EQ(before.GetSectionName(n, out1), after.GetSectionName(n, out2)) << seed << " " << step;
        }
        if (closes && Below(rng, 25) == 0) {
          ASSERT_EQ(before.Close(), after.Close()) << seed << " " << step;
        }
        const char* key = Pick(rng, kKeys);
        const size_t length = ValueLength(rng);
        std::unique_ptr<char[]> value = Value(rng, length);
        CStr wide(std::string(value.get(), length).c_str());
        const int32_t want = before.AppendString(key, wide);
        const int32_t got = Below(rng, 2) == 0 ? after.AppendString(key, value.get(), length)
                                               : after.AppendString(key, std::strlen(key), value.get(), length);
        ASSERT_EQ(got, want) << seed << " " << step << " length " << length;
        ASSERT_EQ(after.IsOpen(), before.IsOpen()) << seed << " " << step;
      }
      ASSERT_EQ(before.Close(), after.Close());
    }
    ASSERT_EQ(vqkit::ReadFile(New()), vqkit::ReadFile(Old())) << "seed " << seed;
  }
}

// Every short value length after a line of the same section, where a line goes straight into
// the writer's buffer, and as a section's first line: the file holds exactly the value.
TEST_F(IniFileAppendTest, EveryShortLengthComesOutWhole) {
  std::string expected;
  {
    CIniFile ini(New().c_str(), true);
    for (size_t length = 0; length <= 40; ++length) {
      const std::string section = "S" + std::to_string(length);
      ini.SetSection(section.c_str());
      for (const char* key : {"First", "K", "LongerKeyName01"}) {
        std::unique_ptr<char[]> value(new char[length > 0 ? length : 1]);
        for (size_t i = 0; i < length; ++i) value[i] = static_cast<char>('a' + (i * 7 + length) % 26);
        ASSERT_EQ(ini.AppendString(key, value.get(), length), static_cast<int32_t>(length)) << length;
        if (std::strcmp(key, "First") == 0) expected += "\r\n[" + section + "]\r\n";
        expected += std::string(key) + "=" + std::string(value.get(), length) + "\r\n";
      }
    }
    // A key that is empty or absent writes nothing, in the section as anywhere.
    ASSERT_EQ(ini.AppendString("", "x", 1), 0);
    ASSERT_EQ(ini.AppendString(nullptr, "x", 1), 0);
    ASSERT_EQ(ini.AppendString("", 0, "x", 1), 0);
    ASSERT_TRUE(ini.Close());
  }
  EXPECT_EQ(vqkit::ReadFile(New()), expected);
}

}  // namespace
