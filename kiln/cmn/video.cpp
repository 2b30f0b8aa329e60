// Movie frame decoding and software display; see video.h.
#include "kiln/cmn/video.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"

namespace {

// The run/level codes (dct_coeff_next form), without their sign bits.
const VideoCode kCodes[] = {
    {0b11, 2, 0, 1}, {0b011, 3, 1, 1}, {0b0100, 4, 0, 2}, {0b0101, 4, 2, 1}, {0b00101, 5, 0, 3},
    {0b00111, 5, 3, 1}, {0b00110, 5, 4, 1}, {0b000110, 6, 1, 2}, {0b000111, 6, 5, 1}, {0b000101, 6, 6, 1},
    {0b000100, 6, 7, 1}, {0b0000110, 7, 0, 4}, {0b0000100, 7, 2, 2}, {0b0000111, 7, 8, 1}, {0b0000101, 7, 9, 1},
    {0b00100110, 8, 0, 5}, {0b00100001, 8, 0, 6}, {0b00100101, 8, 1, 3}, {0b00100100, 8, 3, 2},
    {0b00100111, 8, 10, 1}, {0b00100011, 8, 11, 1}, {0b00100010, 8, 12, 1}, {0b00100000, 8, 13, 1},
    {0b0000001010, 10, 0, 7}, {0b0000001100, 10, 1, 4}, {0b0000001011, 10, 2, 3}, {0b0000001111, 10, 4, 2},
    {0b0000001001, 10, 5, 2}, {0b0000001110, 10, 14, 1}, {0b0000001101, 10, 15, 1}, {0b0000001000, 10, 16, 1},
    {0b000000011101, 12, 0, 8}, {0b000000011000, 12, 0, 9}, {0b000000010011, 12, 0, 10},
    {0b000000010000, 12, 0, 11}, {0b000000011011, 12, 1, 5}, {0b000000010100, 12, 2, 4},
    {0b000000011100, 12, 3, 3}, {0b000000010010, 12, 4, 3}, {0b000000011110, 12, 6, 2},
    {0b000000010101, 12, 7, 2}, {0b000000010001, 12, 8, 2}, {0b000000011111, 12, 17, 1},
    {0b000000011010, 12, 18, 1}, {0b000000011001, 12, 19, 1}, {0b000000010111, 12, 20, 1},
    {0b000000010110, 12, 21, 1}, {0b0000000011010, 13, 0, 12}, {0b0000000011001, 13, 0, 13},
    {0b0000000011000, 13, 0, 14}, {0b0000000010111, 13, 0, 15}, {0b0000000010110, 13, 1, 6},
    {0b0000000010101, 13, 1, 7}, {0b0000000010100, 13, 2, 5}, {0b0000000010011, 13, 3, 4},
    {0b0000000010010, 13, 5, 3}, {0b0000000010001, 13, 9, 2}, {0b0000000010000, 13, 10, 2},
    {0b0000000011111, 13, 22, 1}, {0b0000000011110, 13, 23, 1}, {0b0000000011101, 13, 24, 1},
    {0b0000000011100, 13, 25, 1}, {0b0000000011011, 13, 26, 1}, {0b00000000011111, 14, 0, 16},
    {0b00000000011110, 14, 0, 17}, {0b00000000011101, 14, 0, 18}, {0b00000000011100, 14, 0, 19},
    {0b00000000011011, 14, 0, 20}, {0b00000000011010, 14, 0, 21}, {0b00000000011001, 14, 0, 22},
    {0b00000000011000, 14, 0, 23}, {0b00000000010111, 14, 0, 24}, {0b00000000010110, 14, 0, 25},
    {0b00000000010101, 14, 0, 26}, {0b00000000010100, 14, 0, 27}, {0b00000000010011, 14, 0, 28},
    {0b00000000010010, 14, 0, 29}, {0b00000000010001, 14, 0, 30}, {0b00000000010000, 14, 0, 31},
    {0b000000000011000, 15, 0, 32}, {0b000000000010111, 15, 0, 33}, {0b000000000010110, 15, 0, 34},
    {0b000000000010101, 15, 0, 35}, {0b000000000010100, 15, 0, 36}, {0b000000000010011, 15, 0, 37},
    {0b000000000010010, 15, 0, 38}, {0b000000000010001, 15, 0, 39}, {0b000000000010000, 15, 0, 40},
    {0b000000000011111, 15, 1, 8}, {0b000000000011110, 15, 1, 9}, {0b000000000011101, 15, 1, 10},
    {0b000000000011100, 15, 1, 11}, {0b000000000011011, 15, 1, 12}, {0b000000000011010, 15, 1, 13},
    {0b000000000011001, 15, 1, 14}, {0b0000000000010011, 16, 1, 15}, {0b0000000000010010, 16, 1, 16},
    {0b0000000000010001, 16, 1, 17}, {0b0000000000010000, 16, 1, 18}, {0b0000000000010100, 16, 6, 3},
    {0b0000000000011010, 16, 11, 2}, {0b0000000000011001, 16, 12, 2}, {0b0000000000011000, 16, 13, 2},
    {0b0000000000010111, 16, 14, 2}, {0b0000000000010110, 16, 15, 2}, {0b0000000000010101, 16, 16, 2},
    {0b0000000000011111, 16, 27, 1}, {0b0000000000011110, 16, 28, 1}, {0b0000000000011101, 16, 29, 1},
    {0b0000000000011100, 16, 30, 1}, {0b0000000000011011, 16, 31, 1},
};
// The end-of-block and escape codes are not in kCodes, so this count leaves them out; build_tables
// adds both by hand.
constexpr int kCodeCount = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);
// Negative so that they cannot be confused with a real run, which is 0 or more.
constexpr int kEndOfBlock = -1, kEscape = -2, kBad = -3;

// MPEG-1's default intra quantiser matrix, raster order.
constexpr int kIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
                            34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
                            35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// The zigzag order with rows and columns exchanged.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct Lookup {
  int8_t length;  // 0: no code
  int8_t run;     // kEndOfBlock, kEscape, or the run
  // Magnitude only; decode_block reads the sign as one more bit after the code.
  int16_t level;
};
std::vector<Lookup> g_lookup;  // by the top 16 bits
// Maps the n-th coefficient in stream order to its place in the block, where eight neighbouring
// entries form one column, as idct64 expects.
int g_scan[64];

// State shared by every read of the current frame. VIDEO_setquant resets it, and each macroblock
// continues at the bit where the last one stopped.
struct Reader {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  uint64_t pos = 0;  // bit position
  // Stays set until the next VIDEO_setquant. Look-ahead counts too: peeking 16 bits near the end
  // can set it even when the code found there is shorter.
  bool overrun = false;
} g_bits;

bool g_inter = false;
// Multipliers with 16 fractional bits, combining the quantiser step with the scaling idct_pass
// leaves out of its own arithmetic.
int32_t g_factor[64];

void build_tables() {
  if (!g_lookup.empty()) return;
  g_lookup.assign(65536, Lookup{0, 0, 0});
  // Fills every 16-bit word that begins with the code, so one lookup finds it whatever bits
  // follow. The 3-bit code 011 starts at 3 << 13 = 24576 and fills 8192 entries. Entries no code
  // reaches keep length 0, which decode_block takes as damage.
  auto put = [](uint32_t bits, int len, int run, int level) {
    const uint32_t first = bits << (16 - len), count = 1u << (16 - len);
    for (uint32_t i = 0; i < count; ++i) g_lookup[first + i] = Lookup{int8_t(len), int8_t(run), int16_t(level)};
  };
  for (const VideoCode& c : kCodes) put(c.bits, c.length, c.run, c.level);
  put(0b10, 2, kEndOfBlock, 0);
  put(0b000001, 6, kEscape, 0);
  for (int n = 0; n < 64; ++n) {
    const int z = kZigzag[n];
    // For example, the second zigzag entry 1 (row 0, column 1) becomes 8, and the third entry 8
    // becomes 1.
    g_scan[n] = (z % 8) * 8 + z / 8;  // rows and columns exchanged
  }
}

// The bit at position p (0 past the end).
uint32_t bit_at(uint64_t p) {
  // The stream is made of little-endian 16-bit words, each read from its top bit down: bit 0 is
  // the top bit of byte 1, and bit 8 is the top bit of byte 0.
  const uint64_t word = p / 16, within = p % 16;
  // Both bytes of a word must be present, so an odd last byte counts as past the end.
  if (word * 2 + 1 >= g_bits.bytes) {
    g_bits.overrun = true;
    return 0;
  }
  const uint32_t w = g_bits.data[word * 2] | uint32_t(g_bits.data[word * 2 + 1]) << 8;
  return (w >> (15 - within)) & 1;
}
uint32_t peek(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | bit_at(g_bits.pos + i);
  return v;
}
// The position moves on even past the end, where the bits read as 0, so callers finish with zeros
// and the overrun flag tells of it.
uint32_t take(int n) {
  const uint32_t v = peek(n);
  g_bits.pos += n;
  return v;
}

// Reads one bit for zero, otherwise six bits in all, giving -16 to 16. The bits 1 0 0000 give 1
// and 1 1 1111 give -1; zero has only its short form, so neither sign wastes a value on it.
int32_t small_value() {
  if (!take(1)) return 0;
  const bool negative = take(1);
  const int32_t k = static_cast<int32_t>(take(4));
  return negative ? k - 16 : k + 1;
}

// Takes the byte as signed, limits it to -64..63 and shifts it to 0..127, the 7-bit form stored in
// frame words. A byte of 72 becomes 63 and is stored as 127.
uint8_t clamp7(int32_t byte) {
  const int32_t s = static_cast<int8_t>(static_cast<uint8_t>(byte));
  return static_cast<uint8_t>((s < -64 ? -64 : s > 63 ? 63 : s) + 64);
}

// Multiplies by about 0.7071 (the constant over 2^31). The shift rounds down before the doubling,
// so results are always even: 10 gives 6 and -10 gives -8. The 128-bit product avoids overflow.
int64_t hmul(int64_t t) {
  const __int128 p = static_cast<__int128>(t) * 0x5A82799A;
  return 2 * static_cast<int64_t>(p >> 32);
}

// One 8-point inverse DCT. Inputs 0, 2, 4 and 6 make the even half E0..E3, the others the odd
// half; their sums and differences give outputs k and 7 - k. Inputs must already carry the 1 / (cu
// * cv) scaling from VIDEO_setquant.
void idct_pass(const int64_t* x, int64_t* y) {
  const int64_t e0 = x[0] + x[4], e1 = x[0] - x[4], m = hmul(x[2] - x[6]), e2 = x[2] + x[6] + m;
  const int64_t E0 = e0 + e2, E3 = e0 - e2, E1 = e1 + m, E2 = e1 - m;
  const int64_t z10 = x[5] - x[3], z12 = x[1] - x[7], z11 = x[1] + x[7], z13 = x[5] + x[3];
  const int64_t t7 = z11 + z13, n = hmul(z11 - z13);
  // Sharing z5 makes a rotation from three multiplications: A is about 0.924 * z10 + 0.383 * z12,
  // and B is 0.924 * z12 - 0.383 * z10. The constants are floats widened to double; plain double
  // literals would have slightly different values and could round differently.
  const double z5 = double(0.38268343f) * double(z10 + z12);
  const int64_t A = std::llround(double(0.54119610f) * double(z10) + z5);
  const int64_t B = std::llround(double(1.30656300f) * double(z12) - z5);
  const int64_t P = A + n, Q = n + B, R = B + t7;
  y[0] = E0 + R, y[7] = E0 - R, y[1] = E1 + Q, y[6] = E1 - Q;
  y[2] = E2 + P, y[5] = E2 - P, y[3] = E3 + A, y[4] = E3 - A;
}

// Transforms the columns, then the rows. Each run of eight inputs is one column, while the output
// is in raster order.
void idct64(const int64_t* block, int64_t* out) {
  // Rows are nine apart but only the first eight entries of each are used; both passes must keep
  // the same stride.
  int64_t temp[8 * 9];
  for (int c = 0; c < 8; ++c) {
    const int64_t* x = block + 8 * c;
    int64_t y[8];
    bool ac = false;
    for (int k = 1; k < 8; ++k) ac |= x[k] != 0;
    // With only x[0] set, idct_pass would give x[0] in all eight outputs, so this saves work
    // without changing the result.
    if (!ac) {
      for (int k = 0; k < 8; ++k) y[k] = x[0];
    } else {
      idct_pass(x, y);
    }
    for (int r = 0; r < 8; ++r) temp[r * 9 + c] = y[r];
  }
  for (int r = 0; r < 8; ++r) idct_pass(temp + r * 9, out + r * 8);
}

// One decoded block's 64 sample bytes, raster order.
void decode_block(uint8_t* samples) {
  int64_t coef[64] = {};
  // The first coefficient is a plain signed byte with no run/level code.
  const int32_t dc = static_cast<int8_t>(static_cast<uint8_t>(take(8)));
  coef[0] = int64_t{dc} * g_factor[0];
  bool only_dc = true;
  int n = 0;
  for (;;) {
    const Lookup l = g_lookup[peek(16)];
    if (l.length == 0) break;  // damaged: the block ends
    // Only the code's own length is consumed; the rest of the 16 bits looked at belongs to what
    // follows.
    g_bits.pos += l.length;
    if (l.run == kEndOfBlock) break;
    int32_t run, level;
    if (l.run == kEscape) {
      const uint32_t v = take(16);
      // The level is the top 10 bits and the run the low 6. For v = 0xFF82 the level is -2 and the
      // run 2.
      level = static_cast<int32_t>(v << 16) >> 22;  // signed 10 bits
      run = static_cast<int32_t>(v & 63);
    } else {
      run = l.run;
      level = take(1) ? -l.level : l.level;
    }
    // n starts at the first coefficient, so a run of 0 lands on position 1. It grows at each step,
    // so no position is written twice.
    n += run + 1;
    // Must come before g_scan is indexed: an escape's run alone can reach 63. Coefficients already
    // stored are still transformed.
    if (n > 63) break;  // damaged: the block ends
    const int p = g_scan[n];
    coef[p] = int64_t{level} * g_factor[p];
    only_dc = false;
    if (g_bits.overrun) break;
  }
  if (only_dc) {
    // The factor 32768 halves the value and the shift rounds down: 50 gives 25, and -3 gives -2.
    // The range is -64..63, so clamp7 changes no flat block except by its offset.
    const uint8_t b = static_cast<uint8_t>(coef[0] >> 16);
    std::memset(samples, b, 64);
    return;
  }
  int64_t out[64];
  idct64(coef, out);
  for (int i = 0; i < 64; ++i) samples[i] = static_cast<uint8_t>(out[i] >> 16);
}

}  // namespace

// Starts a frame: call it before the frame's first macroblock. The data is not copied, so it must
// stay valid until the last macroblock is decoded.
void VIDEO_setquant(const void* data, size_t bytes, int32_t inter, int32_t scale) {
  build_tables();
  g_bits = Reader{};
  g_bits.data = static_cast<const uint8_t*>(data);
  // Null data becomes an empty stream, so the first read sets the overrun flag instead of
  // following the pointer.
  g_bits.bytes = data ? bytes : 0;
  g_inter = inter != 0;
  scale = scale < 0 ? 0 : scale > 255 ? 255 : scale;
  for (int p = 0; p < 64; ++p) {
    const int u = p % 8, v = p / 8;
    const double cu = u ? std::sqrt(2.0) * std::cos(u * M_PI / 16) : 1.0;
    const double cv = v ? std::sqrt(2.0) * std::cos(v * M_PI / 16) : 1.0;
    const int64_t a = std::llround(8192.0 / (cu * cv));
    if (p == 0) {
      // The first coefficient ignores the scale, so a scale of 0 still leaves each block its flat
      // level.
      g_factor[0] = 32768;
      continue;
    }
    // Needs 64 bits, as large scales pass 2^32. For p = 8 and scale 2, a is 5906 and the factor
    // becomes 11812.
    const int64_t prod = int64_t{scale} * kIntra[p] * 4096 * a;
    // Adding the highest bit shifted out rounds to nearest.
    g_factor[p] = static_cast<int32_t>((prod >> 16) + ((prod >> 15) & 1));
  }
}

bool VIDEO_overrun() { return g_bits.overrun; }
int32_t VIDEO_quantfactor(int32_t p) { return p >= 0 && p < 64 ? g_factor[p] : 0; }
int32_t VIDEO_scanposition(int32_t n) {
  // Builds the tables here so that the order can be asked for before any frame is set up.
  build_tables();
  return n >= 0 && n < 64 ? g_scan[n] : 0;
}
// The end-of-block and escape codes are not in the returned table; count may be null.
const VideoCode* VIDEO_codetable(int32_t* count) {
  if (count) *count = kCodeCount;
  return kCodes;
}

// Takes the same column-by-column, pre-scaled input as idct64 and leaves any fractional bits in
// the output.
void VIDEO_idct(const int32_t* block, int32_t* out) {
  int64_t b[64], o[64];
  for (int i = 0; i < 64; ++i) b[i] = block[i];
  idct64(b, o);
  for (int i = 0; i < 64; ++i) out[i] = static_cast<int32_t>(o[i]);
}

// The position only chooses where pixels go; the bits come from the shared reader, so calls must
// follow stream order. A refused call consumes no bits. Damaged data still returns 0, so check
// VIDEO_overrun. Keep previous and output separate, since motion can read pixels this frame would
// already have replaced.
int32_t VIDEO_decodemacroblock(const uint32_t* previous, uint32_t* output, int32_t width, int32_t height,
                               int32_t mbx, int32_t mby) {
  if (!output || width <= 0 || height <= 0 || width > VIDEO_MAXWIDTH || height > VIDEO_MAXHEIGHT || width % 16 ||
      height % 16 || mbx < 0 || mby < 0 || mbx >= width / 16 || mby >= height / 16) {
    KILN_ERROR("VIDEO_decodemacroblock - macroblock (%d, %d) outside a %d x %d frame\n", mbx, mby, width, height);
    return -1;
  }
  build_tables();
  // A frame word holds two pixels: left luma, right luma, Cb and Cr, from the top byte down.
  const int32_t pairs = width / 2;
  // Which blocks are predicted (bit 0 luma top-left .. 3 bottom-right, 4 Cb, 5 Cr).
  uint32_t predicted = 0;
  int32_t mx = 0, my = 0;
  // Frames that are not inter carry no prediction bits, and all six blocks are coded.
  if (g_inter) {
    // "1": all six predicted; "01" + six bits: those blocks; "00": none,
    // and no motion.  Without a reference, predicted blocks read mid grey.
    bool motion = false;
    if (take(1)) {
      predicted = 0x3f;
      motion = true;
    } else if (take(1)) {
      // The first bit read becomes bit 5, so the flags arrive from Cr down to the top-left luma
      // block.
      predicted = take(6);
      motion = true;
    }
    if (motion) {
      mx = small_value();
      my = small_value();
    }
  }
  uint8_t luma[16][16], chroma[2][8][8];
  const int32_t x0 = mbx * 16, y0 = mby * 16;
  for (int b = 0; b < 6; ++b) {
    uint8_t samples[64];
    if (predicted & (1u << b)) {
      // One brightness or colour offset, -16 to 16, for the whole predicted block.
      const int32_t d = small_value();
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          uint8_t src = 64;
          if (previous && b < 4) {
            int32_t X = x0 + (b & 1) * 8 + c + mx, Y = y0 + (b >> 1) * 8 + r + my;
            // Motion may point outside the frame; clamping repeats the edge pixels.
            X = X < 0 ? 0 : X >= width ? width - 1 : X;
            Y = Y < 0 ? 0 : Y >= height ? height - 1 : Y;
            const uint32_t w = previous[int64_t{Y} * pairs + X / 2];
            src = static_cast<uint8_t>((X & 1) ? w >> 16 : w >> 24);
          } else if (previous) {
            // Chroma has one sample per pair across, so mx is halved, rounding down (-3 gives -2).
            // Down the frame each sample is stored on two rows, so rows step by 2 and my is used
            // whole.
            int32_t X = x0 / 2 + c + (mx >> 1), Y = y0 + 2 * r + my;
            X = X < 0 ? 0 : X >= pairs ? pairs - 1 : X;
            Y = Y < 0 ? 0 : Y >= height ? height - 1 : Y;
            const uint32_t w = previous[int64_t{Y} * pairs + X];
            src = static_cast<uint8_t>(b == 4 ? w >> 8 : w);
          }
          // Subtracting 64 returns to the signed form decode_block produces, which clamp7 shifts
          // back. With d = 0 the old value is copied exactly.
          samples[r * 8 + c] = static_cast<uint8_t>(src + d - 64);
        }
    } else {
      decode_block(samples);
    }
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        if (b < 4) {
          luma[(b >> 1) * 8 + r][(b & 1) * 8 + c] = samples[r * 8 + c];
        } else {
          chroma[b - 4][r][c] = samples[r * 8 + c];
        }
      }
  }
  for (int row = 0; row < 16; ++row) {
    uint32_t* dst = output + int64_t{y0 + row} * pairs + x0 / 2;
    // Two output rows share each chroma row.
    const int r = row / 2;
    for (int k = 0; k < 8; ++k) {
      dst[k] = uint32_t(clamp7(luma[row][2 * k])) << 24 | uint32_t(clamp7(luma[row][2 * k + 1])) << 16 |
               uint32_t(clamp7(chroma[0][r][k])) << 8 | clamp7(chroma[1][r][k]);
    }
  }
  return 0;
}

// ---- Software display -------------------------------------------------------------------

namespace {

struct Overlay {
  int32_t x = 0, y = 0, width = 0, height = 0, type = 0;
  // 0 while closed, 2 while open.
  int32_t mode = 0;
} g_overlay;
int32_t (*g_soundlag)() = nullptr;

uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Rgb {
  uint8_t r, g, b;
};
// Inputs are 7-bit with chroma centred on 63.5. Each term is rounded before doubling, so y = cb =
// cr = 64 gives 131, 129, 131.
Rgb to_rgb(int32_t y, int32_t cb, int32_t cr) {
  const int32_t base = 2 * y + 1;
  const int32_t r = base + 2 * static_cast<int32_t>(std::lround(1.402 * (cr - 63.5)));
  const int32_t g = base + 2 * static_cast<int32_t>(std::lround(-0.3441 * (cb - 63.5))) +
                    2 * static_cast<int32_t>(std::lround(-0.7141 * (cr - 63.5)));
  const int32_t b = base + 2 * static_cast<int32_t>(std::lround(1.772 * (cb - 63.5)));
  return {clamp255(r), clamp255(g), clamp255(b)};
}

// Packs a pixel for the window; `left` picks the rounding of a pair's left pixel.
// Movie pixels are opaque: where the format has alpha it is set, so a frame
// drawn into a texture shows rather than being cut out.
uint32_t pack(Rgb c, int bits, bool left) {
  if (bits == 32) return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
  // Left pixels round to nearest and right ones round down: 100 becomes 13 on the left and 12 on
  // the right. The limit stops 254 from rounding up to 32.
  auto five = [&](int v) { return left ? (v + 4) / 8 > 31 ? 31 : (v + 4) / 8 : v / 8; };
  if (bits == 15) return 0x8000u | uint32_t(five(c.r)) << 10 | uint32_t(five(c.g)) << 5 | uint32_t(five(c.b));
  const int g6 = left ? ((c.g + 2) / 4 > 63 ? 63 : (c.g + 2) / 4) : c.g / 4;
  return uint32_t(five(c.r)) << 11 | uint32_t(g6) << 5 | uint32_t(five(c.b));
}

// Averages each byte on its own, so no carry runs from one component into the next.
uint32_t avg(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) out |= (((a >> sh) & 255) + ((b >> sh) & 255)) / 2 << sh;
  return out;
}

// Writes one output row of pair words (n pairs) at window row wy from x.
void put_row(const uint32_t* words, int32_t n, int32_t x, int32_t wy) {
  const DrawWindow& w = CurrentWindow;
  if (wy < w.clipy0 || wy >= w.clipy1) return;
  // 15-bit pixels are stored in 16 bits, so that format must be told apart before the storage size
  // is used.
  const int bits = w.bits == 15 ? 15 : w.storagebits;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t p = words[k];
    const int32_t cb = (p >> 8) & 127, cr = p & 127;
    const int32_t px = x + 2 * k;
    if (px < w.clipx0 || px + 1 >= w.clipx1) continue;  // whole pairs only
    const uint32_t a = pack(to_rgb((p >> 24) & 127, cb, cr), bits, true);
    const uint32_t b = pack(to_rgb((p >> 16) & 127, cb, cr), bits, false);
    uint8_t* d = WINDOW_pixeladdr(px, wy);
    const size_t size = static_cast<size_t>(w.storagebits / 8);
    // Copies the low bytes of the packed value, which relies on little-endian order when pixels
    // are 16 bits.
    std::memcpy(d, &a, size);
    std::memcpy(d + size, &b, size);
  }
}

}  // namespace

// Type 0 draws at actual size; 1 doubles but leaves every second row untouched; 2 fills those rows
// with averages; 3 also blends across. Returns -1 for a bad type, -2 for an unsupported window
// format, and 0 otherwise, even when nothing is drawn.
int32_t VIDEO_blityuv(int32_t x, int32_t y, const uint32_t* frame, int32_t width, int32_t height, int32_t type) {
  if (type < 0 || type > 3) return -1;
  const DrawWindow& w = CurrentWindow;
  const bool sixteen = w.storagebits == 16 && (w.bits == 15 || w.bits == 16);
  if (!(sixteen || (w.storagebits == 32 && type == 0))) return -2;
  if (!frame || !w.pixels || width < 4 || height <= 0 || width > VIDEO_MAXWIDTH || height > VIDEO_MAXHEIGHT) {
    return 0;
  }
  if (sixteen) x &= ~1;  // pairs on 4-byte boundaries
  const int32_t pairs = width / 2;
  if (type == 0) {
    for (int32_t r = 0; r < height; ++r) put_row(frame + int64_t{r} * pairs, pairs, x, y + r);
    return 0;
  }
  // Doubled: each pair becomes two pairs.
  std::vector<uint32_t> row(static_cast<size_t>(pairs) * 2), next(static_cast<size_t>(pairs) * 2);
  auto widen = [&](const uint32_t* src, std::vector<uint32_t>& out) {
    for (int32_t k = 0; k < pairs; ++k) {
      const uint32_t p = src[k];
      const uint32_t l = (p >> 24) & 255, r = (p >> 16) & 255, c = p & 0xFFFF;
      out[2 * k] = l << 24 | l << 16 | c;
      uint32_t second = r << 24 | r << 16 | c;
      // Blends the right pixel with the next pair's left one; the last pair has no neighbour and
      // is simply doubled.
      if (type == 3 && k + 1 < pairs) second = avg(second, (src[k + 1] >> 24) << 24 | (src[k + 1] >> 24) << 16 | (src[k + 1] & 0xFFFF));
      out[2 * k + 1] = second;
    }
  };
  for (int32_t r = 0; r < height; ++r) {
    widen(frame + int64_t{r} * pairs, row);
    put_row(row.data(), pairs * 2, x, y + 2 * r);
  }
  if (type == 1) return 0;
  for (int32_t r = 0; r < height; ++r) {
    widen(frame + int64_t{r} * pairs, row);
    // The last row is averaged with itself, so no row past the frame is read.
    widen(frame + int64_t{r + 1 < height ? r + 1 : r} * pairs, next);
    for (size_t k = 0; k < row.size(); ++k) row[k] = avg(row[k], next[k]);
    put_row(row.data(), pairs * 2, x, y + 2 * r + 1);
  }
  return 0;
}

// Only records the placement; drawing waits for VIDEO_present or VIDEO_presenthidden.
void VIDEO_openoverlay(int32_t x, int32_t y, int32_t width, int32_t height, int32_t type, int32_t) {
  VIDEO_closeoverlay();
  g_overlay = Overlay{x, y, width, height, type, 2};
}
void VIDEO_closeoverlay() { g_overlay.mode = 0; }
int32_t VIDEO_getmode() { return g_overlay.mode; }
void VIDEO_present(const uint32_t* frame) {
  if (g_overlay.mode == 0 || !frame) return;
  if (WINDOW_display()) {
    VIDEO_blityuv(g_overlay.x, g_overlay.y, frame, g_overlay.width, g_overlay.height, g_overlay.type);
  }
  // Runs even when WINDOW_display fails, so both outcomes end the same way.
  WINDOW_deselect();
}
// Returns whether the hidden window was available, not whether any pixel changed.
bool VIDEO_presenthidden(const uint32_t* frame) {
  if (g_overlay.mode == 0 || !frame) return false;
  const bool drawn = WINDOW_hidden() != 0;
  if (drawn) VIDEO_blityuv(g_overlay.x, g_overlay.y, frame, g_overlay.width, g_overlay.height, g_overlay.type);
  WINDOW_deselect();
  return drawn;
}
int32_t VIDEO_soundlag() { return g_soundlag ? g_soundlag() : 0; }
// Passing null removes the hook, and VIDEO_soundlag then returns 0.
void VIDEO_setsoundlaghook(int32_t (*hook)()) { g_soundlag = hook; }
