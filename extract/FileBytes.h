// The bytes that the export writes for the characters of a server text: the low byte of each
// character, and a space for each one whose low byte is a control code (0x00-0x1F, 0x7F).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <windows.h>

inline bool IsControlByte(WCHAR c) {
  const unsigned low = static_cast<unsigned>(c) & 0xFFu;
  return low < 0x20u || low == 0x7Fu;
}

// The bytes of text[0, count) into out[0, count); true when a control code was among them.
// Four characters at a time where the machine stores them low byte first, one at a time below
// four and elsewhere.
inline bool FileBytes(const WCHAR* text, size_t count, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (count >= 4) {
      constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
      constexpr uint64_t kTop = 0x8000800080008000ull;
      uint64_t controls = 0;
      // The four characters from at; the last four overlap the ones before when count is not
      // a multiple of four, which writes those bytes again, the same.
      auto four = [&](size_t at) {
        uint64_t units;
        std::memcpy(&units, text + at, sizeof units);
        uint64_t low = units & kLow;  // each 16-bit lane holds its character's low byte
        // Bit 15 of a lane: low byte at least 0x20, and low byte not 0x7F (no lane carries
        // into the next: every sum stays below 0x10000).
        const uint64_t printable =
            (low + 0x7FE07FE07FE07FE0ull) & ((low ^ 0x007F007F007F007Full) + 0x7FFF7FFF7FFF7FFFull) & kTop;
        const uint64_t control = printable ^ kTop;
        controls |= control;
        const uint64_t spread = (control >> 15) * 0xFFu;  // 0x00FF in the lanes of control codes
        low = (low & ~spread) | (spread & 0x0020002000200020ull);
        uint64_t packed = (low | (low >> 8)) & 0x0000FFFF0000FFFFull;
        packed |= packed >> 16;
        const uint32_t bytes = static_cast<uint32_t>(packed);
        std::memcpy(out + at, &bytes, sizeof bytes);
      };
      size_t at = 0;
      for (; at + 4 <= count; at += 4) four(at);
      if (at < count) four(count - 4);
      return controls != 0;
    }
  }
  bool controls = false;
  for (size_t i = 0; i < count; ++i) {
    const WCHAR c = text[i];
    if (IsControlByte(c)) {
      out[i] = ' ';
      controls = true;
    } else {
      out[i] = static_cast<char>(static_cast<unsigned>(c) & 0xFFu);
    }
  }
  return controls;
}
