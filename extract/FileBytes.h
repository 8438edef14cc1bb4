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
      // Each 16-bit lane of the result holds its character's low byte.
      auto lowBytes = [text](size_t at) {
        uint64_t units;
        std::memcpy(&units, text + at, sizeof units);
        return units & kLow;
      };
      // Bit 15 of the lanes whose low byte is below 0x20 or 0x7F (no lane carries into the
      // next: every sum stays below 0x10000).
      auto controlLanes = [](uint64_t low) {
        return ~((low + 0x7FE07FE07FE07FE0ull) & ((low ^ 0x007F007F007F007Full) + 0x7FFF7FFF7FFF7FFFull)) & kTop;
      };
      auto put = [out](size_t at, uint64_t low) {
        uint64_t packed = (low | (low >> 8)) & 0x0000FFFF0000FFFFull;
        packed |= packed >> 16;
        const uint32_t bytes = static_cast<uint32_t>(packed);
        std::memcpy(out + at, &bytes, sizeof bytes);
      };
      // Four characters at a time; the last four overlap the ones before when count is not a
      // multiple of four, which writes those bytes again, the same.
      const size_t last = count - 4;
      uint64_t controls = 0;
      for (size_t at = 0;; at += 4) {
        if (at > last) at = last;
        const uint64_t low = lowBytes(at);
        controls |= controlLanes(low);
        put(at, low);
        if (at == last) break;
      }
      if (controls == 0) return false;
      // Again, with a space for each control code.
      for (size_t at = 0;; at += 4) {
        if (at > last) at = last;
        uint64_t low = lowBytes(at);
        const uint64_t spread = (controlLanes(low) >> 15) * 0xFFu;  // 0x00FF in those lanes
        low ^= (low ^ 0x0020002000200020ull) & spread;
        put(at, low);
        if (at == last) break;
      }
      return true;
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
