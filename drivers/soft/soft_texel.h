// Texel addressing shared by the reference pixel loop and the fast span
// loops, so both pick the same texel for every coordinate.
#pragma once

#include <cstdint>

namespace soft {

// The largest integer not above f (f within the int32 range).
inline int32_t FloorInt(float f) {
  int32_t i = static_cast<int32_t>(f);
  return f < static_cast<float>(i) ? i - 1 : i;
}

// A texel index inside 0..n-1: wrapped (a power-of-two size by mask) or
// clamped to the edge.
inline int32_t Wrap(int32_t i, int32_t n, bool wrap) {
  if (static_cast<uint32_t>(i) < static_cast<uint32_t>(n)) return i;
  if (wrap) {
    if ((n & (n - 1)) == 0) return i & (n - 1);
    i %= n;
    return i < 0 ? i + n : i;
  }
  return i < 0 ? 0 : n - 1;
}

}  // namespace soft
