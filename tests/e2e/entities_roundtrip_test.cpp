// The whole configuration of the sample station: exported, imported into an empty server and
// exported again. The second file is the first but for what the file carries one way only
// (listed below), a third round changes nothing more, and the second server holds every field
// that the file carries, as the file carries it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities_support.h"

namespace {

using Fields = std::map<std::string, std::string>;
using Records = std::map<std::string, Fields>;  // "hose 14" -> its fields

// The server's state text as records; the [station] record is left out.
Records ParseState(const std::string& state) {
  Records records;
  Fields* current = nullptr;
  size_t pos = 0;
  while (pos < state.size()) {
    size_t end = state.find('\n', pos);
    if (end == std::string::npos) end = state.size();
    std::string line = state.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string head = line.substr(1, line.find(']') - 1);
      current = head == "station" ? nullptr : &records[head];
      continue;
    }
    size_t eq = line.find(" = ");
    if (current != nullptr && eq != std::string::npos) {
      (*current)[line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  return records;
}

std::string Kind(const std::string& head) { return head.substr(0, head.find(' ')); }

// A real as the import gets it back: written with the given decimals, read with four.
double ThroughFile(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  double x = strtod(text, nullptr);
  double scaled = x >= 0 ? std::floor(x * 10000 + 0.5) : std::ceil(x * 10000 - 0.5);
  return scaled / 10000;
}

int Decimals(const std::string& kind, const std::string& field) {
  if (kind == "client" && field == "ExpirationDate") return 5;
  if (kind == "client" && field == "Odometer") return 1;
  return 3;
}

bool IsReal(const std::string& kind, const std::string& field) {
  static const std::map<std::string, std::vector<std::string>> reals = {
      {"grade", {"Price1", "Price2", "Price3", "Price4", "Price5", "Price6", "Price7", "Price8"}},
      {"tank", {"Capacity", "Diameter"}},
      {"hose", {"Price1", "Price2"}},
      {"product", {"Price1", "Price2"}},
      {"client", {"LimitValue", "ExpirationDate", "Odometer"}},
  };
  auto it = reals.find(kind);
  if (it == reals.end()) return false;
  for (const std::string& f : it->second)
    if (f == field) return true;
  return false;
}

// Fields the file does not carry back: the server keeps them at their defaults on import.
bool NotCarried(const std::string& kind, const std::string& field) {
  if (kind == "port" && (field == "PanID" || field == "Channels" || field == "KeyA" ||
                         field == "KeyB"))
    return true;
  if ((kind == "port" || kind == "zigbee") &&
      (field == "HardwareVersion" || field == "BootVersion" || field == "FirmwareVersion"))
    return true;
  if ((kind == "tank" || kind == "hose") && field.rfind("Real", 0) == 0) return true;
  return false;
}

// What the second server must hold for one field of a record of the first.
std::string Expected(const std::string& kind, const std::string& field, const std::string& a,
                     const Fields& record) {
  if (a == "null") return "\"<null>\"";
  if (kind == "client" && field == "Factor" && a == "0") return "1";
  if (!IsReal(kind, field)) return a;
  double value = strtod(a.c_str(), nullptr);
  if (kind == "hose" && value <= 0.1) return "0";
  if (kind == "grade") {
    // Levels are written when not 0 and read back up to the first one missing or not above 0.
    int level = field.back() - '0';
    for (int l = 1; l <= level; ++l) {
      double p = strtod(record.at("Price" + std::to_string(l)).c_str(), nullptr);
      if (p == 0 || ThroughFile(p, 3) <= 0) return "0";
    }
  }
  char text[64];
  snprintf(text, sizeof text, "%.17g", ThroughFile(value, Decimals(kind, field)));
  return text;
}

bool SameValue(const std::string& kind, const std::string& field, const std::string& expected,
               const std::string& actual) {
  if (!IsReal(kind, field)) return expected == actual;
  return strtod(expected.c_str(), nullptr) == strtod(actual.c_str(), nullptr);
}

// The identifiers of hoses that the import takes: per pump, hose numbers 1, 2, ... up to the
// first gap, at most 8.
std::map<std::string, std::string> ImportedHoses(const Records& a) {
  std::map<std::string, std::map<int, std::string>> byPump;  // pump -> number -> hose head
  for (const auto& [head, fields] : a) {
    if (Kind(head) != "hose") continue;
    byPump[fields.at("PumpID")][std::stoi(fields.at("Number"))] = head;
  }
  std::map<std::string, std::string> imported;  // hose head -> its number
  for (const auto& [pump, hoses] : byPump) {
    for (int h = 1; h <= 8 && hoses.count(h) != 0; ++h) imported[hoses.at(h)] = std::to_string(h);
  }
  return imported;
}

// Replaces every value of key in the file by value.
std::string SetEvery(std::string text, const std::string& key, const std::string& value) {
  const std::string needle = "\r\n" + key + "=";
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    size_t begin = at + needle.size();
    size_t end = text.find("\r\n", begin);
    text.replace(begin, end - begin, value);
  }
  return text;
}

// Replaces the one occurrence of old by replacement; a missing or repeated old fails the test.
void ReplaceOnce(std::string& text, const std::string& old, const std::string& replacement) {
  size_t at = text.find(old);
  ASSERT_NE(at, std::string::npos) << old;
  ASSERT_EQ(text.find(old, at + 1), std::string::npos) << old;
  text.replace(at, old.size(), replacement);
}

std::string Sample() {
  return e2e::ReadFile(std::string(VQ_SOURCE_DIR) + "/sim/server/stations/sample.station");
}

TEST(EntitiesRoundTrip, SampleStationSurvivesExportImportExport) {
  const std::string sample = Sample();
  ASSERT_FALSE(sample.empty());
  e2e::CTempDir dir;
  e2e::CServer a(dir, sample);
  e2e::CServer b(dir, entities::Station(""));
  e2e::CServer c(dir, entities::Station(""));
  ASSERT_TRUE(a.Running() && b.Running() && c.Running())
      << a.Problem() << b.Problem() << c.Problem();

  const std::string first = dir.Path("first.ini");
  const std::string second = dir.Path("second.ini");
  const std::string third = dir.Path("third.ini");
  e2e::RunResult run = e2e::RunExtract(dir, {"export", first, a.Address(), "/PAM"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  run = e2e::RunExtract(dir, {"import", first, b.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Ports 5 and 6 have a second section each; the tank gauges find no tanks 5 and 6.
  EXPECT_TRUE(run.output.ends_with(
      "\n\n  6 Ports imported successfully.\n  3 Grades imported successfully.\n"
      "  3 Tanks imported successfully.\n  2 ZigBee devices imported successfully.\n"
      "  2 Pumps imported successfully.\n  2 Sensors imported successfully.\n"
      "  2 Products imported successfully.\n  2 Attendants imported successfully.\n"
      "  6 Cards imported successfully.\n\nAll done.\n"))
      << run.output;
  run = e2e::RunExtract(dir, {"export", second, b.Address(), "/PAM"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // What the file carries one way only: the second server's own version, the ports' network
  // settings and the firmware versions (never written back), a grade price after a missing
  // level, hoses after a gap or beyond the eighth, a factor of 0, dates with five decimals.
  std::string expected = e2e::MaskDate(e2e::ReadFile(first));
  ReplaceOnce(expected, "ServerVersion=VQServer 4.12.3 (stand-in)\r\n",
              "ServerVersion=VQServer 1.0 (stand-in)\r\n");
  expected = SetEvery(expected, "FirmwareVersion", "");
  expected = SetEvery(expected, "PanID", "0x0000");
  expected = SetEvery(expected, "Channels", "");
  expected = SetEvery(expected, "KeyA", "0x0000000000000000");
  expected = SetEvery(expected, "KeyB", "0x0000000000000000");
  ReplaceOnce(expected, "Price01=1.499\r\nPrice03=1.399\r\n", "Price01=1.499\r\n");
  ReplaceOnce(expected,
              "Hose4ID=14\r\nHose4Tank=2\r\nHose4PhysicalNumber=4\r\nHose4Reader=2\r\n"
              "Hose4Price1=1.235\r\nHose4Enabled=0\r\n",
              "");
  ReplaceOnce(expected,
              "Hose9ID=29\r\nHose9Tank=3\r\nHose9PhysicalNumber=9\r\nHose9Reader=0\r\n"
              "Hose9Price1=1.499\r\nHose9Enabled=1\r\n",
              "");
  ReplaceOnce(expected, "Factor=0\r\n", "Factor=1\r\n");
  ReplaceOnce(expected, "ExpirationDate=45658.12346\r\n", "ExpirationDate=45658.12350\r\n");
  ReplaceOnce(expected, "ExpirationDate=45838.99999\r\n", "ExpirationDate=45839.00000\r\n");
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(second)), expected);

  // A second round changes nothing more.
  run = e2e::RunExtract(dir, {"import", second, c.Address()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  run = e2e::RunExtract(dir, {"export", third, c.Address(), "/PAM"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(e2e::MaskDate(e2e::ReadFile(third)), e2e::MaskDate(e2e::ReadFile(second)));
  EXPECT_EQ(c.State(), b.State());

  // Field by field, the second server holds what the first held, as the file carries it.
  const Records first_records = ParseState(a.State());
  const Records second_records = ParseState(b.State());
  const std::map<std::string, std::string> hoses = ImportedHoses(first_records);
  for (const auto& [head, fields] : first_records) {
    const std::string kind = Kind(head);
    auto found = second_records.find(head);
    if (kind == "hose" && hoses.count(head) == 0) {
      EXPECT_EQ(found, second_records.end()) << head << " is past a gap or the eighth hose";
      continue;
    }
    ASSERT_NE(found, second_records.end()) << head;
    for (const auto& [field, value] : fields) {
      const std::string actual = found->second.at(field);
      if (NotCarried(kind, field)) {
        EXPECT_TRUE(actual == "0" || actual == "\"\"" || actual == "0x0000000000000000" ||
                    actual == "0x00000000")
            << head << " " << field << " = " << actual;
        continue;
      }
      std::string want = kind == "hose" && field == "Number" ? hoses.at(head)
                                                             : Expected(kind, field, value, fields);
      EXPECT_TRUE(SameValue(kind, field, want, actual))
          << head << " " << field << ": first " << value << ", expected " << want << ", got "
          << actual;
    }
  }
  for (const auto& [head, fields] : second_records) {
    EXPECT_NE(first_records.count(head), 0u) << head << " was not in the first server";
  }
}

}  // namespace
