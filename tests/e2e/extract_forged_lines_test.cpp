// VQExtract export of server texts that would otherwise start lines of their own in the file:
// line breaks, control characters, characters above U+00FF whose low byte is a line feed or
// "[", and a text long enough to run past the reader's 1,024-byte line buffer. Exported and
// imported again, they create no record and change no field but the text itself, and the
// export's console names every text it changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Texts as the station file writes them (escapes \r \n \t \uXXXX).
const char kForgedSection[] =
    "Bob\\r\\n\\r\\n[Attendant07]\\r\\nNumber=7\\r\\nName=Mallory\\r\\nPassword=7777\\r\\n"
    "Type=1\\r\\nEnabled=1";

// A name without a line break that puts "[Attendant08]", "Number=8" and "Type=1" at the
// starts of the 1,023-byte pieces in which the reader takes its line "Name=...".
std::string LongName() {
  auto piece = [](const std::string& text) { return text + std::string(1023 - text.size(), ' '); };
  return std::string(1018, 'x') + piece("[Attendant08]") + piece("Number=8") + piece("Type=1") +
         "Password=8888";
}

std::string Station() {
  return e2e::StationHeader() +
         "\n[attendant 1]\nNumber = 1\nName = \"Alice\"\nShortName = \"" + kForgedSection +
         "\"\nPassword = \"1111\"\nType = 1\n"
         "\n[attendant 2]\nNumber = 2\nName = \"Alice\\r\\nPassword=0000\"\n"
         "Password = \"2222\"\nType = 1\n"
         "\n[attendant 3]\nNumber = 3\nName = \"" + LongName() + "\"\nPassword = \"3333\"\n"
         "Type = 1\n"
         // U+010A and U+015B: a line feed and a "[" in the low byte.
         "\n[attendant 4]\nNumber = 4\nName = \"Eve\\u010a\\u015bAttendant09]\\u010aNumber=9"
         "\\u010aType=1\"\nTag = \"a\\tb\\u0100c\\u001bd\\u007fe\"\nPassword = \"4444\"\n"
         "Type = 1\n"
         "\n[pump 1]\nNumber = 1\nName = \"Pump 1\\r\\nPhysicalNumber=42\"\nPhysicalNumber = 1\n"
         "Side = 2\nAddress = 3\n";
}

// The record with the line of key replaced by "key = value".
std::string WithField(const std::string& record, const std::string& key,
                      const std::string& value) {
  const std::string start = "\n" + key + " = ";
  size_t at = record.find(start);
  if (at == std::string::npos) return record + "(no " + key + ")";
  size_t end = record.find('\n', at + 1);
  return record.substr(0, at) + start + value + record.substr(end);
}

TEST(ExtractForgedLines, ServerTextsStayTheValueOfTheirOwnKey) {
  e2e::CTempDir dir;
  e2e::CServer source(dir, Station());
  ASSERT_TRUE(source.Running()) << source.Problem();
  const std::string file = dir.Path("station.ini");
  e2e::RunResult exported = e2e::RunExtract(dir, {"export", file, source.Address()});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  const std::string sourceState = source.State();
  source.Stop();

  // The console names each changed text, and nothing else.
  const std::string spaces = " changed in the file: control characters written as spaces.\n";
  for (const char* text : {"[Attendant01] ShortName", "[Attendant02] Name", "[Attendant04] Name",
                           "[Attendant04] Tag", "[Pump01] Name"}) {
    EXPECT_EQ(e2e::CountOf(exported.output, "\n" + std::string(text) + spaces), 1)
        << text << "\n" << exported.output;
  }
  EXPECT_EQ(e2e::CountOf(exported.output,
                         "\n[Attendant03] Name changed in the file: cut to 1016 characters, all "
                         "that its line holds.\n"),
            1) << exported.output;
  EXPECT_EQ(e2e::CountOf(exported.output, " changed in the file: "), 6) << exported.output;

  // Every line of the file ends with CR LF, has no other control byte and fits the reader.
  const std::string text = e2e::ReadFile(file);
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR alone at " << i;
      EXPECT_LE(i + 2 - lineStart, 1023u) << "line at " << lineStart;
      lineStart = i + 2;
      ++i;
      continue;
    }
    ASSERT_FALSE(c < 0x20 || c == 0x7F) << "byte " << int(c) << " at " << i;
  }
  EXPECT_EQ(lineStart, text.size());
  EXPECT_EQ(e2e::CountOf(text, "\r\n["), 6) << text;  // Application, four attendants, a pump

  e2e::CServer target(dir, e2e::StationHeader());
  ASSERT_TRUE(target.Running()) << target.Problem();
  e2e::RunResult imported = e2e::RunImport(dir, target, text, "again.ini");
  EXPECT_EQ(imported.exitCode, 0) << imported.output;
  EXPECT_EQ(imported.output,
            "\n  Pumps .\n  Attendants ....  1 Pump imported successfully.\n"
            "  4 Attendants imported successfully.\n\nAll done.\n");

  const std::string state = target.State();
  for (const char* forged : {"attendant 7", "attendant 8", "attendant 9"})
    EXPECT_EQ(e2e::StateRecord(state, forged), "") << forged;
  // Each record is the source's, but for the text that was changed.
  struct Expected {
    const char* record;
    const char* key;
    std::string value;
  };
  const Expected expected[] = {
      {"attendant 1", "ShortName",
       "\"Bob    [Attendant07]  Number=7  Name=Mallory  Password=7777  Type=1  Enabled=1\""},
      {"attendant 2", "Name", "\"Alice  Password=0000\""},
      {"attendant 3", "Name", "\"" + std::string(1016, 'x') + "\""},
      // U+015B comes back as its low byte, as every character above U+00FF does.
      {"attendant 4", "Name", "\"Eve [Attendant09] Number=9 Type=1\""},
      {"pump 1", "Name", "\"Pump 1  PhysicalNumber=42\""},
  };
  for (const Expected& e : expected) {
    std::string want = WithField(e2e::StateRecord(sourceState, e.record), e.key, e.value);
    if (std::string(e.record) == "attendant 4") want = WithField(want, "Tag", "\"a b c d e\"");
    EXPECT_EQ(e2e::StateRecord(state, e.record), want) << e.record;
  }
}

}  // namespace
