// Helpers shared by the packed-block decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pack_detail {

inline uint32_t be24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// Bytes a decoder may write: the block's unpacked size, cut to the caller's
// capacity.
inline size_t output_limit(const uint8_t* block, size_t capacity) {
  size_t size = be24(block + 2);
  return size < capacity ? size : capacity;
}

// Zeroes what a stream that ended early left unwritten.
inline void zero_rest(uint8_t* out, size_t written, size_t limit) {
  if (written < limit) std::memset(out + written, 0, limit - written);
}

}  // namespace pack_detail
