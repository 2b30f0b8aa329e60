// 16.16 fixed-point arithmetic, sine table and square root.
#include "kiln/cmn/fixed.h"

namespace {

// 65536 * sin(k * pi / 512) rounded down for k = 0..256 (a quarter wave of
// 1024 steps a turn); entries 105, 142, 144 and 222 are one less.
const int32_t kSine[257] = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814,
    3215, 3617, 4018, 4420, 4821, 5222, 5622, 6023,
    6423, 6823, 7223, 7623, 8022, 8421, 8819, 9218,
    9616, 10013, 10410, 10807, 11204, 11600, 11995, 12390,
    12785, 13179, 13573, 13966, 14359, 14751, 15142, 15533,
    15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638,
    19024, 19408, 19792, 20175, 20557, 20938, 21319, 21699,
    22078, 22456, 22833, 23210, 23586, 23960, 24334, 24707,
    25079, 25450, 25820, 26189, 26557, 26925, 27291, 27656,
    28020, 28383, 28745, 29105, 29465, 29824, 30181, 30538,
    30893, 31247, 31600, 31952, 32302, 32651, 32999, 33346,
    33692, 34036, 34379, 34721, 35061, 35400, 35738, 36074,
    36409, 36743, 37075, 37406, 37736, 38064, 38390, 38716,
    39039, 39361, 39682, 40002, 40319, 40636, 40950, 41263,
    41575, 41885, 42194, 42501, 42806, 43110, 43412, 43712,
    44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055,
    46340, 46624, 46906, 47186, 47464, 47740, 48015, 48288,
    48558, 48828, 49095, 49360, 49624, 49886, 50145, 50403,
    50659, 50914, 51166, 51416, 51665, 51911, 52155, 52398,
    52639, 52877, 53114, 53348, 53581, 53811, 54040, 54266,
    54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004,
    56212, 56417, 56621, 56822, 57022, 57219, 57414, 57606,
    57797, 57986, 58172, 58356, 58538, 58718, 58895, 59070,
    59243, 59414, 59583, 59749, 59913, 60075, 60235, 60392,
    60547, 60700, 60850, 60998, 61144, 61288, 61429, 61568,
    61705, 61839, 61971, 62100, 62228, 62353, 62475, 62596,
    62714, 62829, 62942, 63053, 63162, 63268, 63371, 63473,
    63571, 63668, 63762, 63854, 63943, 64030, 64114, 64197,
    64276, 64353, 64428, 64501, 64571, 64638, 64703, 64766,
    64826, 64884, 64939, 64992, 65043, 65091, 65136, 65179,
    65220, 65258, 65294, 65327, 65358, 65386, 65412, 65436,
    65457, 65475, 65491, 65505, 65516, 65524, 65531, 65534,
    65536,
};

// Square-root lines by the position of the argument's highest set bit.
const int32_t kSqrtSlope[32] = {
    6949350, 4913933, 3474675, 2456966, 1737338, 1228483, 868669, 614242,
    434334,  307121,  217167,  153560,  108584,  76780,   54292,  38390,
    27146,   19195,   13573,   9598,    6786,    4799,    3393,   2399,
    1697,    1200,    848,     600,     424,     300,     212,    150};
// Intercepts paired by index with the slopes and added after the product has been shifted down, so
// they are in result units. Two entries on, the slope halves and the offset doubles, because a
// four times larger argument has twice the root.
const int32_t kSqrtOffset[32] = {
    152,    215,    304,     430,     608,     860,     1217,    1721,
    2433,   3441,   4867,    6883,    9734,    13765,   19467,   27531,
    38934,  55061,  77868,   110122,  155736,  220244,  311472,  440488,
    622945, 880977, 1245890, 1761954, 2491779, 3523908, 4983558, 7047816};

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t join(uint32_t lo, uint32_t hi) { return (static_cast<uint64_t>(hi) << 32) | lo; }

// Magnitude of a signed 64-bit value as an unsigned one (wraps for the most
// negative value, like the two-word negation does).
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// Negating as unsigned keeps INT32_MIN defined: it gives 2^31, the largest divisor FIXED_udiv64
// handles exactly.
uint32_t magnitude32(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

}  // namespace

uint64_t FIXED_umul64(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

// Multiplies magnitudes and restores the sign afterwards: -3 * 5 forms 15, and the differing signs
// make it -15. The magnitude product is at most 2^62, so it cannot overflow.
int64_t FIXED_mul64(int32_t a, int32_t b) {
  const uint64_t p = static_cast<uint64_t>(magnitude32(a)) * magnitude32(b);
  return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - p : p);
}

uint32_t FIXED_udiv64(uint32_t lo, uint32_t hi, uint32_t d) {
  uint32_t r = hi, q = 0;
  for (int i = 0; i < 32; ++i) {
    // The next dividend bit enters from the top of lo. With r < d <= 2^31 beforehand, the doubled
    // remainder still fits 32 bits; a larger d could lose its top bit here.
    r = (r << 1) | (lo >> 31);
    lo <<= 1;
    q <<= 1;
    // For 7 / 2 the last three steps bring in 1, 1, 1: r goes 1, 3 - 2 = 1, 3 - 2 = 1 and q goes
    // 0, 1, 3.
    if (r >= d) {
      r -= d;
      q += 1;
    }
  }
  return q;
}

// Truncates toward zero, so -7 / 2 gives -3. The quotient's magnitude must fit the signed 32-bit
// result.
int32_t FIXED_div64(uint32_t lo, int32_t hi, int32_t d) {
  const int64_t n = static_cast<int64_t>(join(lo, static_cast<uint32_t>(hi)));
  const uint64_t m = magnitude(n);
  const uint32_t q = FIXED_udiv64(static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32),
                                  magnitude32(d));
  return static_cast<int32_t>((n < 0) != (d < 0) ? 0u - q : q);
}

// A zero divisor returns the whole dividend, since the quotient is multiplied by 0.
uint64_t FIXED_umod64(uint32_t lo, uint32_t hi, uint32_t d) {
  const uint32_t q = FIXED_udiv64(lo, hi, d);
  return join(lo, hi) - static_cast<uint64_t>(q) * d;
}

// The remainder takes the dividend's sign: -7 by 2 has quotient -3, leaving -1.
int64_t FIXED_mod64(uint32_t lo, int32_t hi, int32_t d) {
  const int32_t q = FIXED_div64(lo, hi, d);
  const uint64_t n = join(lo, static_cast<uint32_t>(hi));
  return static_cast<int64_t>(n - static_cast<uint64_t>(FIXED_mul64(q, d)));
}

// Adds as unsigned so that overflow wraps instead of being undefined.
int64_t FIXED_add64(uint32_t alo, int32_t ahi, uint32_t blo, int32_t bhi) {
  return static_cast<int64_t>(join(alo, static_cast<uint32_t>(ahi)) +
                              join(blo, static_cast<uint32_t>(bhi)));
}

int64_t FIXED_neg64(uint32_t lo, int32_t hi) {
  return static_cast<int64_t>(0 - join(lo, static_cast<uint32_t>(hi)));
}

int64_t FIXED_shl64(int32_t a, int n) {
  // Sign extension must come before the cast to unsigned, or a negative a would get a zero high
  // word.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(a)) << (n & 63));
}

uint64_t FIXED_lsl64(uint32_t lo, uint32_t hi, int n) { return join(lo, hi) << (n & 63); }

uint64_t FIXED_lsr64(uint32_t lo, uint32_t hi, int n) { return join(lo, hi) >> (n & 63); }

// Rounds down, unlike FIXED_div64: -5 shifted by 1 gives -3, not -2.
int64_t FIXED_asr64(uint32_t lo, int32_t hi, int n) {
  return static_cast<int64_t>(join(lo, static_cast<uint32_t>(hi))) >> (n & 63);
}

// The dividend is a * 65536, so 1.0 / 3.0 (65536 and 196608) gives 21845 with remainder 65536,
// which is on the scale of that widened dividend. The remainder pointer may be null.
int32_t FIXED_divmod(int32_t a, int32_t b, int32_t* remainder) {
  const uint64_t n = static_cast<uint64_t>(FIXED_shl64(a, 16));
  const uint32_t lo = static_cast<uint32_t>(n);
  const int32_t hi = static_cast<int32_t>(static_cast<uint32_t>(n >> 32));
  if (remainder != nullptr) *remainder = static_cast<int32_t>(FIXED_mod64(lo, hi, b));
  return FIXED_div64(lo, hi, b);
}

int32_t FIXED_sin(int32_t angle) {
  const uint32_t a = static_cast<uint32_t>(angle);
  const uint32_t i = a & 255u;
  // Bits 8 and 9 pick the quadrant; odd quadrants read the table backwards, which is why it needs
  // entry 256. Angle 300 has i = 44 and reads entry 212, 63162; angle -1 falls in the last
  // quadrant and gives -402.
  switch ((a >> 8) & 3u) {
    case 0: return kSine[i];
    case 1: return kSine[256 - i];
    case 2: return -kSine[i];
    default: return -kSine[256 - i];
  }
}

int32_t FIXED_cos(int32_t angle) {
  return FIXED_sin(static_cast<int32_t>(static_cast<uint32_t>(angle) + 256u));
}

int32_t FIXED_sqrt(int32_t a) {
  // Zero has no highest set bit, and __builtin_clz(0) is undefined.
  if (a == 0) return 0;
  const int top = 31 - __builtin_clz(static_cast<uint32_t>(a));
  // For a = 65536 top is 16, so the result is 27146 + 38934 = 66080, against an exact 65536. The
  // product needs 64 bits for larger arguments.
  const int64_t p = static_cast<int64_t>(a) * kSqrtSlope[top];
  // Rounded by bit 15, then the line's offset.
  return static_cast<int32_t>((p + 0x8000) >> 16) + kSqrtOffset[top];
}
