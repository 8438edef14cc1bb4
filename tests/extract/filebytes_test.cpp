// FileBytes, the bytes the export writes for a server text, against the same rule applied one
// character at a time: the low byte of each character, a space for a control code.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FileBytes.h"

namespace {

struct Narrowed {
  std::string bytes;
  bool controls = false;
};

Narrowed OneByOne(const std::u16string& text) {
  Narrowed out;
  for (char16_t c : text) {
    const unsigned low = c & 0xFFu;
    const bool control = low < 0x20u || low == 0x7Fu;
    out.bytes.push_back(control ? ' ' : static_cast<char>(low));
    out.controls = out.controls || control;
  }
  return out;
}

// FileBytes of text, from a buffer of exactly its length (so that a sanitizer build sees a
// read past it) into one with guard bytes on both sides (which must stay as they were).
Narrowed Fast(const std::u16string& text) {
  std::vector<WCHAR> in(text.begin(), text.end());
  constexpr size_t kGuard = 16;
  std::string out(text.size() + 2 * kGuard, '\x5A');
  Narrowed result;
  result.controls = FileBytes(in.data(), in.size(), out.data() + kGuard);
  EXPECT_EQ(out.substr(0, kGuard), std::string(kGuard, '\x5A')) << "written before the text";
  EXPECT_EQ(out.substr(kGuard + text.size()), std::string(kGuard, '\x5A')) << "written after the text";
  result.bytes = out.substr(kGuard, text.size());
  return result;
}

void ExpectSame(const std::u16string& text, const std::string& label) {
  const Narrowed want = OneByOne(text);
  const Narrowed got = Fast(text);
  EXPECT_EQ(got.bytes, want.bytes) << label;
  EXPECT_EQ(got.controls, want.controls) << label;
}

// Characters at every place of texts of every length up to 13 (the four-at-a-time steps, their
// overlapping last step and the one-by-one path below four), among printable ones: every
// character in texts of one step and of one step with an overlapping one, in the others the
// first 384 and a spread of the rest.
TEST(FileBytes, EveryCharacterAtEveryPlace) {
  for (size_t length = 1; length <= 13; ++length) {
    const bool every = length == 4 || length == 5;
    for (size_t at = 0; at < length; ++at) {
      for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (!every && c >= 0x180 && c % 251 != 0) continue;
        std::u16string text(length, u'a');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'A' + i);
        text[at] = static_cast<char16_t>(c);
        ExpectSame(text, "length " + std::to_string(length) + " at " + std::to_string(at) + " U+" +
                             std::to_string(c));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(FileBytes, CornerTexts) {
  const struct {
    const char* label;
    std::u16string text;
  } cases[] = {
      {"empty", u""},
      {"one control", u"\n"},
      {"the edges of the control range", std::u16string{0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x00}},
      {"controls in the low byte of wide characters", std::u16string{0x010A, 0x0D0D, 0x7F7F, 0xFF1F, 0x0120}},
      {"unpaired and paired surrogates", std::u16string{0xD800, u'x', 0xDC0A, 0xD83D, 0xDE00, 0xDFFF}},
      {"characters no code page shows", std::u16string{0xFFFE, 0xFFFF, 0x20AC, 0x4E2D, 0x0100}},
      {"all controls", std::u16string(11, u'\t')},
      {"embedded zeros", std::u16string{u'a', 0, u'b', 0, u'c', 0, u'd', 0, u'e'}},
      {"plain", u"Client 123 AB-123-CD"},
      {"longest line value", std::u16string(1019, u'x') + u"\r"},
      {"longest text", std::u16string(32734, u'\u00E9')},
  };
  for (const auto& c : cases) ExpectSame(c.text, c.label);
}

TEST(FileBytes, RandomTexts) {
  std::mt19937 rng(20261219);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = rng() % 70;
    std::u16string text(length, u' ');
    const unsigned mix = rng() % 4;
    for (char16_t& c : text) {
      switch (mix) {
        case 0: c = static_cast<char16_t>(rng() & 0xFFFF); break;                 // anything
        case 1: c = static_cast<char16_t>(0x20 + rng() % 0x5F); break;            // printable ASCII
        case 2: c = static_cast<char16_t>(rng() % 8 == 0 ? rng() % 0x20 : 0x41);  // a few controls
                break;
        default: c = static_cast<char16_t>((rng() % 0x100) << 8 | (rng() % 2 ? 0x0A : 0x7F));  // wide controls
      }
    }
    ExpectSame(text, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace
