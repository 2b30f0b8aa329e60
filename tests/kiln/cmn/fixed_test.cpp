// Fixed-point arithmetic, the sine table and the square root.
#include <gtest/gtest.h>

#include <cmath>

#include "kiln/cmn/fixed.h"

namespace {

// lo and hi split a signed 64-bit value into the two words the functions take. Going through
// unsigned keeps the bit pattern: -15 becomes 0xFFFFFFF1 and -1.
uint32_t lo(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
int32_t hi(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); }

}  // namespace

// Angles count 1024 steps to the turn and 65536 stands for 1.0, so 256 is a quarter turn.
TEST(FixedSine, TableValuesQuadrantsAndWrap) {
  EXPECT_EQ(FIXED_sin(0), 0);
  EXPECT_EQ(FIXED_sin(256), 65536);
  EXPECT_EQ(FIXED_sin(512), 0);
  EXPECT_EQ(FIXED_sin(768), -65536);
  EXPECT_EQ(FIXED_sin(1024 + 100), FIXED_sin(100));
  EXPECT_EQ(FIXED_sin(-1), FIXED_sin(1023));
  EXPECT_EQ(FIXED_cos(0), 65536);
  EXPECT_EQ(FIXED_cos(512), -65536);
  // The four entries one below the rounded-down sine.
  EXPECT_EQ(FIXED_sin(105), 39361);
  EXPECT_EQ(FIXED_sin(142), 50145);
  EXPECT_EQ(FIXED_sin(144), 50659);
  EXPECT_EQ(FIXED_sin(222), 64114);
  // Every other entry is 65536 sin rounded down, mirrored in each quadrant.
  for (int k = 0; k <= 256; ++k) {
    const int32_t v = FIXED_sin(k);
    if (k != 105 && k != 142 && k != 144 && k != 222) {
      // k steps are k * pi / 512 radians, so k = 256 is pi / 2.
      EXPECT_EQ(v, static_cast<int32_t>(std::floor(65536.0 * std::sin(k * M_PI / 512)))) << k;
    }
    EXPECT_EQ(FIXED_sin(512 - k), v) << k;
    EXPECT_EQ(FIXED_sin(512 + k), -v) << k;
    EXPECT_EQ(FIXED_sin(1024 - k) , k == 0 ? 0 : -v) << k;
  }
}

TEST(FixedSqrt, LinesAboveTheCurve) {
  EXPECT_EQ(FIXED_sqrt(0), 0);
  // Input and result both have 16 fraction bits: the root of 1.0 should be 65536, and the line
  // gives 66080, about 0.8% above.
  EXPECT_EQ(FIXED_sqrt(65536), 66080);
  EXPECT_EQ(FIXED_sqrt(262144), 132160);
  // A straight line per power-of-two range, within about 1% of sqrt(a) * 256
  // everywhere (the small table offsets dominate for the smallest values).
  for (int bit = 0; bit < 31; ++bit) {
    // Samples the bottom, middle and top of each range. The last top is 0x7FFFFFFF, the largest
    // value that still fits the signed argument.
    for (uint32_t a : {1u << bit, (1u << bit) | ((1u << bit) >> 1), (2u << bit) - 1}) {
      const double want = std::sqrt(double(a)) * 256.0;
      const double got = FIXED_sqrt(static_cast<int32_t>(a));
      EXPECT_NEAR(got, want, want * 0.012 + 160) << a;
    }
  }
}

TEST(Fixed64, ProductsAndQuotients) {
  EXPECT_EQ(FIXED_mul64(-3, 5), -15);
  EXPECT_EQ(FIXED_mul64(-70000, -80000), 5600000000LL);
  EXPECT_EQ(FIXED_mul64(INT32_MIN, INT32_MIN), 4611686018427387904LL);
  EXPECT_EQ(FIXED_umul64(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);

  EXPECT_EQ(FIXED_div64(lo(-15), hi(-15), 5), -3);
  EXPECT_EQ(FIXED_div64(15, 0, -5), -3);
  EXPECT_EQ(FIXED_div64(lo(-15), hi(-15), -5), 3);
  // The remainder takes the sign of the dividend, matching a quotient cut towards zero: -17 = 5 *
  // -3 - 2.
  EXPECT_EQ(FIXED_mod64(lo(-17), hi(-17), 5), -2);
  EXPECT_EQ(FIXED_mod64(17, 0, -5), 2);

  const uint64_t n = 0x12345678ABCDEF01ull;
  const uint32_t d = 0x80000000u;
  // The divisor is larger than the high word, so the quotient, 0x2468ACF1, fits in 32 bits.
  EXPECT_EQ(FIXED_udiv64(uint32_t(n), uint32_t(n >> 32), d), n / d);
  EXPECT_EQ(FIXED_umod64(uint32_t(n), uint32_t(n >> 32), d), n % d);
  EXPECT_EQ(FIXED_udiv64(1000, 0, 7), 142u);
  EXPECT_EQ(FIXED_umod64(1000, 0, 7), 6u);
  // No trap on a zero divisor.
  EXPECT_EQ(FIXED_udiv64(5, 0, 0), 0xFFFFFFFFu);

  int32_t r = -1;
  // The dividend is shifted up 16 bits first: 65536 / 3 is 21845, remainder 1.
  EXPECT_EQ(FIXED_divmod(1, 3, &r), 21845);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(FIXED_divmod(3 << 16, 2 << 16, &r), 3 << 15);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(FIXED_divmod(-(1 << 16), 4 << 16, &r), -(1 << 14));
}

TEST(Fixed64, AddNegateAndShifts) {
  EXPECT_EQ(FIXED_add64(0xFFFFFFFFu, 0, 1, 0), 0x100000000LL);
  EXPECT_EQ(FIXED_add64(lo(-1), hi(-1), 1, 0), 0);
  EXPECT_EQ(FIXED_neg64(5, 0), -5);
  EXPECT_EQ(FIXED_neg64(0, 1), -0x100000000LL);
  // The 32-bit argument is widened with its sign before the shift, so no high bits are lost.
  EXPECT_EQ(FIXED_shl64(-1, 16), -65536);
  EXPECT_EQ(FIXED_shl64(0x40000000, 4), 0x400000000LL);
  struct Case {
    int n;
    uint64_t lsl, lsr;
    int64_t asr;
  };
  // Bits 63, 32, 31 and 0 are set, so a shift shows both what crosses between the words and what
  // falls off the ends. Counts 0 and 32 matter because shifting a 32-bit word by 32 is undefined
  // in C++.
  const uint64_t v = 0x8000000180000001ull;
  const Case cases[] = {
      {0, v, v, static_cast<int64_t>(v)},
      {1, 0x0000000300000002ull, 0x40000000C0000000ull, static_cast<int64_t>(0xC0000000C0000000ull)},
      {32, 0x8000000100000000ull, 0x0000000080000001ull, static_cast<int64_t>(0xFFFFFFFF80000001ull)},
      {63, 0x8000000000000000ull, 1ull, -1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(FIXED_lsl64(uint32_t(v), uint32_t(v >> 32), k.n), k.lsl) << k.n;
    EXPECT_EQ(FIXED_lsr64(uint32_t(v), uint32_t(v >> 32), k.n), k.lsr) << k.n;
    EXPECT_EQ(FIXED_asr64(uint32_t(v), int32_t(uint32_t(v >> 32)), k.n), k.asr) << k.n;
  }
}
