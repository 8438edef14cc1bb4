// Internal: the one little-endian codec of the channels and the wire protocol: integers of 8,
// 16, 32 and 64 bits written low byte first, and a bounded reader whose reads fail (and read
// nothing) past the end. Header-only and free of system headers, so that the services
// channel's host (sim/host) and the wire protocol (wire/) use the same code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vq::channel {

inline void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The same on bytes in place, for codecs that size their buffer first: stores and loads of
// bytes (1..8) at p, which the caller has checked to fit.
// On a little-endian host these are one copy each (one move once bytes is a constant).
inline void StoreLe(uint8_t* p, uint64_t v, size_t bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, bytes);
  } else {
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
inline uint64_t LoadLe(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, bytes);
  } else {
    for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  return v;
}

// Reads size bytes from data; a read that does not fit what is left fails and leaves the
// position where it was.
class CLeReader {
 public:
  CLeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Has(size_t n) const { return size_ - pos_ >= n; }
  size_t Left() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  const uint8_t* Here() const { return data_ + pos_; }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (!Has(1)) return false;
    v = data_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    uint64_t wide = 0;
    if (!Unsigned(2, wide)) return false;
    v = static_cast<uint16_t>(wide);
    return true;
  }
  bool U32(uint32_t& v) {
    uint64_t wide = 0;
    if (!Unsigned(4, wide)) return false;
    v = static_cast<uint32_t>(wide);
    return true;
  }
  bool U64(uint64_t& v) { return Unsigned(8, v); }

 private:
  bool Unsigned(size_t bytes, uint64_t& v) {
    if (!Has(bytes)) return false;
    v = LoadLe(data_ + pos_, bytes);
    pos_ += bytes;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace vq::channel
