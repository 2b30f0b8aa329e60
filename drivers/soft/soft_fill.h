// Stores of one word over many pixels, at the speed of the C library's
// memset (its wide-word fill picks the best stores for the processor at
// run time; short runs stay inline).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include <emmintrin.h>

namespace soft {

static_assert(sizeof(wchar_t) == 4, "the wide-character fill stores 32-bit words");

inline void Fill32(uint32_t* p, size_t n, uint32_t v) {
  if (n >= 64) {
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(v), n);
    return;
  }
  for (; n >= 4; n -= 4, p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_set1_epi32(static_cast<int32_t>(v)));
  while (n--) *p++ = v;
}

inline void Fill16(uint16_t* p, size_t n, uint16_t v) {
  if (n && (reinterpret_cast<uintptr_t>(p) & 2)) {
    *p++ = v;
    --n;
  }
  Fill32(reinterpret_cast<uint32_t*>(p), n / 2, (static_cast<uint32_t>(v) << 16) | v);
  if (n & 1) p[n - 1] = v;
}

}  // namespace soft
