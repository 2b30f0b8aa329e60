/*
 * Checks the copy and fill routines against memcpy, memmove and memset, and crc16 against fixed
 * values. The variants sit in two tables of name and function pointer, and the sweeps run each
 * entry through every combination of offset and length, so a new variant is covered by adding a
 * row. In those sweeps the target and a reference buffer start from the same filler byte and are
 * compared whole, so a write outside the target shows up as well as a wrong byte inside it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiln/cmn/cpu.h"
#include "kiln/cmn/fastmem.h"
#include "kiln/cmn/mem.h"

namespace {

struct CopyVariant {
  const char* name;
  MemCopyFn fn;
};

// Gives MEM_copy the signature of the table and returns the end of the destination itself, since
// the sweep expects that from each entry. For MEM_copy, then, only the byte comparison tests
// anything.
void* mem_copy_entry(void* d, const void* s, size_t n) {
  MEM_copy(d, s, n);
  return static_cast<uint8_t*>(d) + n;
}

const CopyVariant kCopies[] = {
    {"memcopy_x86", &memcopy_x86},   {"memcopy_fild", &memcopy_fild},
    {"memcopy_fld", &memcopy_fld},   {"memcopy_mmx", &memcopy_mmx},
    {"memcopy_sse", &memcopy_sse},   {"MEM_copyaligned", &MEM_copyaligned},
    {"MEM_copy", &mem_copy_entry},
};

struct FillVariant {
  const char* name;
  MemFillFn fn;
};
const FillVariant kFills[] = {
    {"memfill_x86", &memfill_x86}, {"memfill_mmx", &memfill_mmx}, {"memfill_sse", &memfill_sse}};

constexpr size_t kMaxLen = 300;
constexpr size_t kAligns = 32;
// Guard bytes on both sides of the target. At the largest offset and length a copy ends at 64 + 31
// + 300 = 395 of 460 bytes, which leaves 65 behind it to show an overrun.
constexpr size_t kPad = 64;

// Source bytes with signalling-NaN groups (double and float) every few words,
// and everything else a running pattern.
std::vector<uint8_t> sourcebytes() {
  std::vector<uint8_t> src(kMaxLen + kAligns + 2 * kPad);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 3);
  // An x87 load of a signalling NaN as a double or float makes it quiet, which changes a bit, so a
  // copy that moves data through such loads fails the comparison.
  const uint64_t dsnan = 0x7FF0000000000001ull, dsnan2 = 0xFFF4000000000000ull;
  const uint32_t fsnan = 0x7F800001u;
  // Groups start every 24 bytes, with the two doubles taking turns and a float 12 bytes in. The
  // last group starts at 432 and its float ends at 448, inside the 460 bytes.
  for (size_t i = 0; i + 8 <= src.size(); i += 24) {
    std::memcpy(&src[i], (i / 24) % 2 ? &dsnan : &dsnan2, 8);
    std::memcpy(&src[i + 12], &fsnan, 4);
  }
  return src;
}

TEST(FastCopy, EveryVariantMatchesMemcpyOnAllSizesAndAlignments) {
  const std::vector<uint8_t> src = sourcebytes();
  alignas(64) uint8_t dst[kMaxLen + kAligns + 2 * kPad];
  alignas(64) uint8_t want[sizeof dst];
  // The processor's own flags, so that MEM_copy takes its tuned path too.
  CPU_info().kni = 1;
  for (const CopyVariant& v : kCopies) {
    for (size_t da = 0; da < kAligns; ++da) {
      for (size_t sa = 0; sa < kAligns; ++sa) {
        for (size_t n = 0; n <= kMaxLen; ++n) {
          std::memset(dst, 0xEE, sizeof dst);
          std::memset(want, 0xEE, sizeof want);
          std::memcpy(want + kPad + da, src.data() + sa, n);
          void* end = v.fn(dst + kPad + da, src.data() + sa, n);
          if (end != dst + kPad + da + n || std::memcmp(dst, want, sizeof dst) != 0) {
            // ADD_FAILURE does not leave the test, so the return stops the sweep at its first
            // mismatch instead of reporting up to two million cases.
            ADD_FAILURE() << v.name << " n=" << n << " dst align " << da << " src align " << sa;
            return;
          }
        }
      }
    }
  }
  CPU_clear();
}

TEST(FastCopy, MoveHandlesOverlapBothWays) {
  std::vector<uint8_t> base(1000), buf(1000), want(1000);
  for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t(i * 13);
  // Negative shifts move the data down and positive ones up, so both copy directions are needed.
  // The bytes touched stay between 200 - 37 = 163 and 200 + 37 + 600 = 837 of 1000.
  for (int shift : {-37, -8, -1, 1, 8, 37}) {
    for (size_t n : {0u, 1u, 7u, 300u, 600u}) {
      buf = base;
      want = base;
      std::memmove(want.data() + 200 + shift, want.data() + 200, n);
      MEM_move(buf.data() + 200 + shift, buf.data() + 200, n);
      EXPECT_EQ(buf, want) << "shift " << shift << " n " << n;
    }
  }
}

TEST(FastFill, EveryVariantMatchesMemsetOnAllSizesAndAlignments) {
  alignas(64) uint8_t dst[kMaxLen + kAligns + 2 * kPad];
  alignas(64) uint8_t want[sizeof dst];
  for (const FillVariant& v : kFills) {
    for (uint8_t byte : {uint8_t(0x00), uint8_t(0xA5)}) {
      for (size_t da = 0; da < kAligns; ++da) {
        for (size_t n = 0; n <= kMaxLen; ++n) {
          std::memset(dst, 0xEE, sizeof dst);
          std::memset(want, 0xEE, sizeof want);
          std::memset(want + kPad + da, byte, n);
          // The fill value is a 32-bit pattern, so the byte is repeated four times: 0xA5 becomes
          // 0xA5A5A5A5.
          void* end = v.fn(dst + kPad + da, byte * 0x01010101u, n);
          if (end != dst + kPad + da + n || std::memcmp(dst, want, sizeof dst) != 0) {
            ADD_FAILURE() << v.name << " n=" << n << " align " << da;
            return;
          }
        }
      }
    }
  }
}

TEST(FastFill, SixteenBitPatternsOnEvenAddressesAndMemFill) {
  alignas(64) uint8_t dst[400];
  for (const FillVariant& v : kFills) {
    // Offset and length both step by two, so no 16-bit word is split at either end, and equal
    // halves in the pattern make the result independent of four-byte alignment.
    for (size_t da = 0; da < 32; da += 2) {
      for (size_t n = 0; n <= 300; n += 2) {
        std::memset(dst, 0, sizeof dst);
        v.fn(dst + da, 0xBEEFBEEFu, n);
        for (size_t i = 0; i < n; i += 2) {
          uint16_t w;
          std::memcpy(&w, dst + da + i, 2);
          ASSERT_EQ(w, 0xBEEF) << v.name << " n=" << n << " align " << da << " at " << i;
        }
        ASSERT_EQ(dst[da + n], 0) << v.name;
      }
    }
  }
  // Seven bytes one past a multiple of four.
  std::memset(dst, 0, sizeof dst);
  memfill_x86(dst + 5, 0x01010101u, 7);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i], (i >= 5 && i < 12) ? 1 : 0) << i;

  std::memset(dst, 0, sizeof dst);
  MEM_fill(dst + 3, 0x1C7, 50);  // only the low byte counts
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(dst[i], (i >= 3 && i < 53) ? 0xC7 : 0) << i;
}

TEST(Crc16, KnownValuesAndDistinctBytes) {
  EXPECT_EQ(crc16("abc", 3), 0x535A);
  EXPECT_EQ(crc16("", 0), 0xFBEA);
  // A negative length must give the same result as length 0.
  EXPECT_EQ(crc16("abc", -4), 0xFBEA);
  bool seen[65536] = {};
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = uint8_t(b);
    uint16_t c = crc16(&byte, 1);
    EXPECT_FALSE(seen[c]) << b;
    seen[c] = true;
  }
  // Order matters.
  EXPECT_NE(crc16("ab", 2), crc16("ba", 2));
}

}  // namespace
