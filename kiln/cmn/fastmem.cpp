/*
 * Copies, fills and checksums runs of bytes. A copy or fill uses small moves to bring one address
 * to a boundary, then runs wide blocks, then narrower steps, and ends with a tail of 4, 2 and 1
 * bytes; the destination pointer advances with each piece, so its final value is the result. The
 * copy variants are thin calls into two shared bodies, except memcopy_sse, which has its own
 * streaming loop when SSE2 is available. crc16 stands apart and runs its data through a table
 * worked out at compile time.
 */
#include "kiln/cmn/fastmem.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Keep the compiler from turning these loops back into library calls: each
// variant is meant to run its own block structure.
#if defined(__GNUC__) && !defined(__clang__)
#define KILN_OWN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define KILN_OWN_LOOPS
#endif

namespace {

// Unaligned-safe integer moves.
template <class T>
inline T ld(const uint8_t* p) {
  // A fixed-size memcpy is the defined way to read an integer from any address; dereferencing a
  // cast pointer would break the alignment and aliasing rules.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void st(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// Advances both pointers through the references but knows nothing of the byte count, so the caller
// must subtract sizeof(T) itself.
template <class T>
inline void mv(uint8_t*& d, const uint8_t*& s) {
  st<T>(d, ld<T>(s));
  d += sizeof(T);
  s += sizeof(T);
}

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The tail shared by every copy: 4, 2, 1 bytes.
inline void copytail(uint8_t*& d, const uint8_t*& s, size_t& n) {
  // The low three bits of n select the pieces: 7 moves 4, 2 and 1 bytes, 5 moves 4 and 1. n must
  // be below 8 on entry, because higher bits are ignored and then cleared.
  if (n & 4) mv<uint32_t>(d, s);
  if (n & 2) mv<uint16_t>(d, s);
  if (n & 1) mv<uint8_t>(d, s);
  n = 0;
}

// Moves 1, 2 and 4 bytes until the address `a` is 8-aligned (or n runs out).
inline void align8(uint8_t*& d, const uint8_t*& s, size_t& n, uintptr_t a) {
  // The address is advanced with the moves because each one changes the later tests: an address
  // ending in 5 moves 1 byte to 6, then 2 bytes to 8, and the 4-byte test no longer matches.
  if ((a & 1) && n >= 1) { mv<uint8_t>(d, s); n -= 1; a += 1; }
  if ((a & 2) && n >= 2) { mv<uint16_t>(d, s); n -= 2; a += 2; }
  if ((a & 4) && n >= 4) { mv<uint32_t>(d, s); n -= 4; }
}

// The body of the 64-bit copies: destination to 8, 128-byte blocks, then 32-
// and 8-byte steps, then the tail.
KILN_OWN_LOOPS void* copy64(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  // Alignment takes at most 7 bytes, so 8 or more always reach the boundary; shorter copies go
  // straight to the tail.
  if (n >= 8) align8(d, s, n, addr(d));
  while (n >= 128) {
    for (int i = 0; i < 16; ++i) st<uint64_t>(d + 8 * i, ld<uint64_t>(s + 8 * i));
    d += 128;
    s += 128;
    n -= 128;
  }
  while (n >= 32) {
    uint64_t a = ld<uint64_t>(s), b = ld<uint64_t>(s + 8), c = ld<uint64_t>(s + 16),
             e = ld<uint64_t>(s + 24);
    st(d, a);
    st(d + 8, b);
    st(d + 16, c);
    st(d + 24, e);
    d += 32;
    s += 32;
    n -= 32;
  }
  while (n >= 8) {
    mv<uint64_t>(d, s);
    n -= 8;
  }
  copytail(d, s, n);
  return d;
}

// The body of the 32-bit copies; `alignsrc` aligns the source instead of the
// destination.
KILN_OWN_LOOPS void* copy32(void* dst, const void* src, size_t n, bool alignsrc) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  // Only the chosen address becomes aligned. The other may stay misaligned through the whole copy,
  // which ld and st allow.
  uintptr_t a = alignsrc ? addr(s) : addr(d);
  if ((a & 1) && n >= 1) { mv<uint8_t>(d, s); n -= 1; a += 1; }
  if ((a & 2) && n >= 2) { mv<uint16_t>(d, s); n -= 2; a += 2; }
  if ((a & 4) && n >= 4) { mv<uint32_t>(d, s); n -= 4; }
  while (n >= 32) {
    for (int i = 0; i < 8; ++i) st<uint32_t>(d + 4 * i, ld<uint32_t>(s + 4 * i));
    d += 32;
    s += 32;
    n -= 32;
  }
  while (n >= 8) {
    st<uint32_t>(d, ld<uint32_t>(s));
    st<uint32_t>(d + 4, ld<uint32_t>(s + 4));
    d += 8;
    s += 8;
    n -= 8;
  }
  copytail(d, s, n);
  return d;
}

// Leading pieces of a fill up to an 8-byte boundary: the pattern's low byte,
// its low 16 bits, then the whole pattern.
inline void filllead(uint8_t*& d, uint32_t pattern, size_t& n) {
  // The pattern starts again at its low byte in each piece and is not rotated to fit the address.
  // This gives an even fill only for the repeated patterns that callers pass.
  if ((addr(d) & 1) && n >= 1) { st<uint8_t>(d, uint8_t(pattern)); d += 1; n -= 1; }
  if ((addr(d) & 2) && n >= 2) { st<uint16_t>(d, uint16_t(pattern)); d += 2; n -= 2; }
  if ((addr(d) & 4) && n >= 4) { st<uint32_t>(d, pattern); d += 4; n -= 4; }
}

inline void filltail(uint8_t*& d, uint32_t pattern, size_t& n) {
  if (n & 4) { st<uint32_t>(d, pattern); d += 4; }
  if (n & 2) { st<uint16_t>(d, uint16_t(pattern)); d += 2; }
  if (n & 1) { st<uint8_t>(d, uint8_t(pattern)); d += 1; }
  n = 0;
}

}  // namespace

void* memcopy_x86(void* dst, const void* src, size_t n) { return copy32(dst, src, n, false); }
void* MEM_copyaligned(void* dst, const void* src, size_t n) { return copy32(dst, src, n, true); }
// These three share one body, and memcopy_sse falls back to it without SSE2, so a change to copy64
// reaches all four.
void* memcopy_fild(void* dst, const void* src, size_t n) { return copy64(dst, src, n); }
void* memcopy_fld(void* dst, const void* src, size_t n) { return copy64(dst, src, n); }
void* memcopy_mmx(void* dst, const void* src, size_t n) { return copy64(dst, src, n); }

KILN_OWN_LOOPS void* memcopy_sse(void* dst, const void* src, size_t n) {
#if defined(__SSE2__)
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  // Reaching a 32-byte boundary takes at most 1 + 2 + 4 + 8 + 16 = 31 bytes, so 32 are enough to
  // get there. Shorter copies skip the streaming part.
  if (n >= 32) {
    if ((addr(d) & 1) && n) { mv<uint8_t>(d, s); n -= 1; }
    if ((addr(d) & 2) && n >= 2) { mv<uint16_t>(d, s); n -= 2; }
    if ((addr(d) & 4) && n >= 4) { mv<uint32_t>(d, s); n -= 4; }
    if ((addr(d) & 8) && n >= 8) { mv<uint64_t>(d, s); n -= 8; }
    if ((addr(d) & 16) && n >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      d += 16;
      s += 16;
      n -= 16;
    }
    bool streamed = false;
    while (n >= 32) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
      // The streaming store needs a 16-byte aligned address and faults without one, so the steps
      // above must not be dropped. The source is loaded unaligned because only the destination was
      // lined up.
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
      d += 32;
      s += 32;
      n -= 32;
      streamed = true;
    }
    // Non-temporal stores are weakly ordered: make them visible before the
    // caller hands the memory on.
    if (streamed) _mm_sfence();
  }
  while (n >= 8) {
    mv<uint64_t>(d, s);
    n -= 8;
  }
  copytail(d, s, n);
  return d;
#else
  return copy64(dst, src, n);
#endif
}

KILN_OWN_LOOPS void* memfill_x86(void* dst, uint32_t pattern, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  // Needs no size guard, since filllead checks n before each store; whatever it could not align is
  // left to the tail.
  filllead(d, pattern, n);
  while (n >= 32) {
    for (int i = 0; i < 8; ++i) st<uint32_t>(d + 4 * i, pattern);
    d += 32;
    n -= 32;
  }
  while (n >= 8) {
    st<uint32_t>(d, pattern);
    st<uint32_t>(d + 4, pattern);
    d += 8;
    n -= 8;
  }
  filltail(d, pattern, n);
  return d;
}

KILN_OWN_LOOPS void* memfill_mmx(void* dst, uint32_t pattern, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  // Widening before the shift matters, as shifting a 32-bit value by 32 is undefined. 0xAABBCCDD
  // becomes 0xAABBCCDDAABBCCDD.
  const uint64_t p2 = (uint64_t(pattern) << 32) | pattern;
  if (n >= 8) filllead(d, pattern, n);
  while (n >= 32) {
    st(d, p2);
    st(d + 8, p2);
    st(d + 16, p2);
    st(d + 24, p2);
    d += 32;
    n -= 32;
  }
  while (n >= 8) {
    st(d, p2);
    d += 8;
    n -= 8;
  }
  filltail(d, pattern, n);
  return d;
}

KILN_OWN_LOOPS void* memfill_sse(void* dst, uint32_t pattern, size_t n) {
#if defined(__SSE2__)
  auto* d = static_cast<uint8_t*>(dst);
  const uint64_t p2 = (uint64_t(pattern) << 32) | pattern;
  if (n >= 32) {
    filllead(d, pattern, n);
    if ((addr(d) & 8) && n >= 8) { st(d, p2); d += 8; n -= 8; }
    const __m128i v = _mm_set1_epi32(int32_t(pattern));
    if ((addr(d) & 16) && n >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      d += 16;
      n -= 16;
    }
    bool streamed = false;
    while (n >= 32) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v);
      d += 32;
      n -= 32;
      streamed = true;
    }
    // The fence is needed for the same reason as in memcopy_sse, and is skipped when no streaming
    // store was made.
    if (streamed) _mm_sfence();
  }
  while (n >= 8) {
    st(d, p2);
    d += 8;
    n -= 8;
  }
  filltail(d, pattern, n);
  return d;
#else
  return memfill_mmx(dst, pattern, n);
#endif
}

namespace {

struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // One step per bit, lowest bit first. Entry 128 shifts down to 1 in seven steps and the
      // eighth gives 0xA001; entry 0 stays 0.
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      v[i] = uint16_t(c);
    }
  }
};
constexpr CrcTable kCrcTable;

}  // namespace

uint16_t crc16(const void* data, int64_t length) {
  uint32_t value = 0xFBEA;
  if (length <= 0 || !data) return uint16_t(value);
  auto* p = static_cast<const uint8_t*>(data);
  // The low byte of the running value, mixed with the next data byte, picks the table entry, and
  // the high byte moves down. The value stays within 16 bits because the shift only shrinks it and
  // the entries are 16 bits wide.
  for (int64_t i = 0; i < length; ++i) value = (value >> 8) ^ kCrcTable.v[(value ^ p[i]) & 0xFF];
  return uint16_t(value);
}
