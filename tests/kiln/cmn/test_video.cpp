// Movie frame decoding and software conversion.  Coded bits are written by
// hand with tools/lib/mad_writer.h's bit writer; expected samples and
// colours come from the stored-sample and colour formulas worked here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/video.h"
#include "tests/common/error_capture.h"
#include "tools/lib/mad_writer.h"

namespace {

using tools::MadBits;

// Fixture that brings up the memory and window systems afresh for each test and holds the two
// helpers the decoding tests share. A frame here is a vector of 32-bit words, one for each
// horizontal pair of pixels: the left luma in the top byte, the right luma in the next, and the
// pair's chroma in the low 16 bits.
class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    MEM_initramsize(32u << 20);
    WINDOW_reset();
    testing_support::clear_errors();
  }
  // Runs in the reverse order of SetUp: windows are reset while the memory system is still up.
  void TearDown() override {
    WINDOW_reset();
    MEM_shutdown();
  }
  // Decodes one macroblock into a zeroed frame and returns the whole frame, so only samples inside
  // macroblock (mbx, mby) mean anything. VIDEO_decodemacroblock takes no bit data itself: it reads
  // from what VIDEO_setquant was last given, so that call has to come first.
  static std::vector<uint32_t> DecodeOne(const MadBits& bits, bool inter, const std::vector<uint32_t>& previous,
                                         int32_t w, int32_t h, int32_t mbx, int32_t mby) {
    // Two pixels share a word, so a 16 x 16 frame takes 128 words.
    std::vector<uint32_t> out(static_cast<size_t>(w) * h / 2, 0);
    const std::vector<uint8_t> data = bits.Bytes();
    VIDEO_setquant(data.data(), data.size(), inter ? 1 : 0, 8);
    EXPECT_EQ(VIDEO_decodemacroblock(previous.empty() ? nullptr : previous.data(), out.data(), w, h, mbx, mby), 0);
    return out;
  }
  // For x = 3 this picks word 1 of the row and, x being odd, bits 16 to 23; x = 2 gives the top
  // byte of the same word.
  static uint32_t Luma(const std::vector<uint32_t>& f, int32_t w, int32_t x, int32_t y) {
    const uint32_t word = f[static_cast<size_t>(y) * (w / 2) + x / 2];
    return (x & 1) ? (word >> 16) & 255 : word >> 24;
  }
};

TEST_F(Video, CodeTableIsPrefixFree) {
  int32_t n = 0;
  const VideoCode* codes = VIDEO_codetable(&n);
  // These two codes are not in the table, so they are added by hand to be checked against it.
  std::vector<std::string> all = {"10", "000001"};
  for (int32_t i = 0; i < n; ++i) {
    std::string s;
    // Highest bit first, the order in which a reader meets them: length 3 with bits 6 gives "110".
    for (int b = codes[i].length - 1; b >= 0; --b) s += ((codes[i].bits >> b) & 1) ? '1' : '0';
    all.push_back(s);
  }
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = 0; j < all.size(); ++j)
      if (i != j) {
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        // Two equal codes fail it too, as each is a prefix of the other.
        ASSERT_NE(all[j].rfind(all[i], 0), 0u) << all[i] << " is a prefix of " << all[j];
      }
}

// A macroblock is six blocks, four luma and then two chroma, each written here as an 8-bit DC and
// the end code 10. The odd negative DC shows that halving rounds down: -3 gives -2 + 64 = 62,
// where truncation would give 63.
TEST_F(Video, DcOnlyBlocksAreHalfTheDcPlus64) {
  MadBits bits;
  const int dcs[6] = {-3, 5, 127, -128, 0, 1};
  for (int dc : dcs) {
    // The mask keeps the low eight bits of the two's complement value, so -3 is written as 253.
    bits.Put(static_cast<uint32_t>(dc) & 255, 8);
    bits.Put(0b10, 2);
  }
  const std::vector<uint32_t> out = DecodeOne(bits, false, {}, 16, 16, 0, 0);
  // floor(DC / 2) + 64: 62, 66, 127, 0; chroma 64 and 64.
  EXPECT_EQ(Luma(out, 16, 0, 0), 62u);
  EXPECT_EQ(Luma(out, 16, 15, 7), 66u);
  EXPECT_EQ(Luma(out, 16, 3, 8), 127u);
  EXPECT_EQ(Luma(out, 16, 15, 15), 0u);
  EXPECT_EQ(out[0] & 0xFFFF, 0x4040u);
  EXPECT_FALSE(VIDEO_overrun());
}

TEST_F(Video, AllPredictedWithoutCorrectionCopiesAndMotionShifts) {
  const std::vector<uint32_t> prev = tools::MadPatternFrame(32, 32, 3);
  MadBits copy;
  copy.Put(1, 1);
  copy.SmallValue(0);
  copy.SmallValue(0);
  for (int b = 0; b < 6; ++b) copy.SmallValue(0);
  const std::vector<uint32_t> out = DecodeOne(copy, true, prev, 32, 32, 1, 1);
  // k counts words, 16 to a row, so words 8 to 15 are pixels 16 to 31. The shift drops the chroma
  // and compares both lumas at once.
  for (int y = 16; y < 32; ++y)
    for (int k = 8; k < 16; ++k) ASSERT_EQ(out[y * 16 + k] >> 16, prev[y * 16 + k] >> 16) << k << "," << y;
  // Chroma of a pair comes from the pair word of the even row above.
  EXPECT_EQ(out[17 * 16 + 9] & 0xFFFF, prev[16 * 16 + 9] & 0xFFFF);

  // mx = -1: each luma pixel is its left neighbour, across pairs; chroma
  // moves a whole pair (floor(-1 / 2) = -1 word).
  MadBits left;
  // A single 1 bit marks all six blocks as predicted. The motion in x and y follows, then one
  // correction for each block.
  left.Put(1, 1);
  left.SmallValue(-1);
  left.SmallValue(0);
  for (int b = 0; b < 6; ++b) left.SmallValue(0);
  // Macroblock (1, 0) is used so that its first column, 16, has to fetch column 15 from the
  // neighbouring macroblock.
  const std::vector<uint32_t> shifted = DecodeOne(left, true, prev, 32, 32, 1, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) ASSERT_EQ(Luma(shifted, 32, x, y), Luma(prev, 32, x - 1, y)) << x << "," << y;
  EXPECT_EQ(shifted[0 * 16 + 8] & 0xFFFF, prev[0 * 16 + 7] & 0xFFFF);
  // At the frame's left edge the source stays on column 0.
  const std::vector<uint32_t> edge = DecodeOne(left, true, prev, 32, 32, 0, 0);
  EXPECT_EQ(Luma(edge, 32, 0, 5), Luma(prev, 32, 0, 5));
  // A correction d adds d to every sample of its block.
  MadBits plus;
  // Starting with 01 instead of 1 means that a six-bit mask follows, its lowest bit standing for
  // the first block. Only predicted blocks carry a correction; the other five are coded as DC 0
  // and an end code, which decodes to 64.
  plus.Put(0b01, 2);
  plus.Put(0b000001, 6);  // luma top-left predicted only
  plus.SmallValue(0);
  plus.SmallValue(0);
  plus.SmallValue(3);
  for (int b = 1; b < 6; ++b) {
    plus.Put(0, 8);
    plus.Put(0b10, 2);
  }
  const std::vector<uint32_t> corrected = DecodeOne(plus, true, prev, 32, 32, 0, 0);
  EXPECT_EQ(Luma(corrected, 32, 2, 2), Luma(prev, 32, 2, 2) + 3);
  EXPECT_EQ(Luma(corrected, 32, 9, 2), 64u);
}

// Compares VIDEO_idct with a direct cosine sum over sparse random coefficients, about a third of
// them non-zero. Results are 16.16 fixed point, so a lone DC of 40 * 4096 gives 163840 / 65536 =
// 2.5 at every sample.
TEST_F(Video, InverseTransformWithinOneOfADoubleReference) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(-40, 40);
  for (int trial = 0; trial < 20; ++trial) {
    int32_t block[64] = {};
    for (int p = 0; p < 64; ++p)
      if (rng() % 3 == 0) block[p] = level(rng) * 4096;
    int32_t out[64];
    VIDEO_idct(block, out);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double ref = 0;
        for (int u = 0; u < 8; ++u)
          for (int v = 0; v < 8; ++v) {
            // The transform applies these factors itself, so its input must not already contain
            // them.
            const double ru = u ? 2 * std::cos(u * M_PI / 16) : 1, rv = v ? 2 * std::cos(v * M_PI / 16) : 1;
            // u, the row of the coefficient block, is the horizontal frequency and goes with x,
            // while the output is stored by rows of y. Swapping the two would compare against a
            // transposed picture.
            ref += block[8 * u + v] * ru * rv * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
          }
        ASSERT_NEAR(out[y * 8 + x] / 65536.0, ref / 65536.0, 1.0) << trial << " at " << x << "," << y;
      }
  }
}

TEST_F(Video, EncodedKeyFrameDecodesCloseToItsSource) {
  const std::vector<uint32_t> src = tools::MadPatternFrame(32, 32, 5);
  tools::MadMovie m(32, 32, 1);
  m.Key(src);
  const std::vector<uint32_t>& got = m.Reference();
  double err = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) err += std::fabs(double(Luma(got, 32, x, y)) - double(Luma(src, 32, x, y)));
  // The mean luma error over the 32 x 32 = 1024 pixels.
  EXPECT_LT(err / 1024, 1.5);
  tools::MadFrames frames;
  ASSERT_TRUE(tools::MadDecode(m.Build(), &frames));
  ASSERT_EQ(frames.frames.size(), 1u);
  // Unlike the comparison with the source, this one is exact: decoding the built movie has to give
  // the writer's own reference frame word for word.
  EXPECT_EQ(frames.frames[0], got);
}

TEST_F(Video, DamagedDataStaysInsideItsBuffers) {
  // Length-bounded reads: two bytes of data for a whole macroblock.
  const uint8_t two[2] = {0xFF, 0xFF};
  std::vector<uint32_t> out(8 * 16, 0);
  VIDEO_setquant(two, 2, 0, 8);
  // Running out of data is not an error return: the call still gives 0, and only VIDEO_overrun
  // tells that the bits ended early.
  EXPECT_EQ(VIDEO_decodemacroblock(nullptr, out.data(), 16, 16, 0, 0), 0);
  EXPECT_TRUE(VIDEO_overrun());
  // 64 coefficients of run 0 take n past 63: the block ends there.
  tools::MadBits many;
  many.Put(0, 8);
  // Seventy codes are more than the 63 places after the DC, and no end code is written to stop the
  // block.
  for (int i = 0; i < 70; ++i) many.Put(0b110, 3);
  const std::vector<uint8_t> data = many.Bytes();
  VIDEO_setquant(data.data(), data.size(), 0, 8);
  EXPECT_EQ(VIDEO_decodemacroblock(nullptr, out.data(), 16, 16, 0, 0), 0);
  // Random bits, any motion, every damaged container.
  std::mt19937 rng(11);
  const std::vector<uint32_t> prev = tools::MadPatternFrame(32, 32, 1);
  std::vector<uint32_t> frame(16 * 32);
  for (int trial = 0; trial < 200; ++trial) {
    // Sizes run from 1 to 200 bytes, so the noise is never empty.
    std::vector<uint8_t> noise(1 + rng() % 200);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    VIDEO_setquant(noise.data(), noise.size(), static_cast<int32_t>(rng() & 1), static_cast<int32_t>(rng() % 300));
    // Visits all four macroblocks of the 32 x 32 frame; mb = 2 is column 0, row 1. The results are
    // ignored because noise may or may not decode: what matters is that no access leaves the
    // buffers.
    for (int mb = 0; mb < 4; ++mb) VIDEO_decodemacroblock(prev.data(), frame.data(), 32, 32, mb & 1, mb >> 1);
  }
  // Column 2 would start at pixel 32, just past the frame's right edge.
  EXPECT_EQ(VIDEO_decodemacroblock(prev.data(), frame.data(), 32, 32, 2, 0), -1);
  // Macroblock (0, 0) would fit in 24 pixels, so it is the width itself that is refused.
  EXPECT_EQ(VIDEO_decodemacroblock(prev.data(), frame.data(), 24, 32, 0, 0), -1);
  for (const std::vector<uint8_t>& movie : tools::MadDamagedMovies()) {
    tools::MadFrames frames;
    tools::MadDecode(movie, &frames);
  }
}

TEST_F(Video, SoftwareConversion) {
  DrawWindow* w32 = WINDOW_new(8, 4, 32, 0);
  WINDOW_set(w32);
  WINDOW_clear(0);
  const std::vector<uint32_t> grey(4 * 2, 0x40404040u);
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 4), -1);
  // Type 1 is refused on a 32-bit window, though the 16-bit window below accepts it.
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 1), -2);
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 0), 0);
  // y = cb = cr = 64: 2y + 1 = 129; R + 2 x round(1.402 x 0.5) = 131,
  // G + 2 x round(-0.172) + 2 x round(-0.357) = 129, B + 2 x round(0.886) = 131.
  EXPECT_EQ(WINDOW_getpixel(3, 1), 0xFF838183u);  // opaque
  // The first pixel to the right of the four-pixel frame keeps the cleared colour; the mask leaves
  // its top byte out of the check.
  EXPECT_EQ(WINDOW_getpixel(4, 1) & 0xFFFFFF, 0u);
  WINDOW_deselect();
  WINDOW_kill(w32);

  // 5-6-5, doubled (type 1): left pixels round up, right ones truncate; odd
  // rows left alone.
  DrawWindow* w16 = WINDOW_new(8, 4, 16, 0);
  WINDOW_set(w16);
  WINDOW_clear(0x1234);
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 1), 0);
  // The added 4 and 2 are half a step of the 5-bit and 6-bit fields. For this grey the fields are
  // 16, 32 and 16, which makes 0x8410.
  const uint32_t left = (131 + 4) / 8 << 11 | (129 + 2) / 4 << 5 | (131 + 4) / 8;
  const uint32_t right = 131 / 8 << 11 | 129 / 4 << 5 | 131 / 8;
  EXPECT_EQ(WINDOW_getpixel(0, 0), left);
  EXPECT_EQ(WINDOW_getpixel(1, 0), right);
  // Doubling stretches the 4 x 2 frame over the whole 8 x 4 window, so column 7 is the right half
  // of the last source pixel.
  EXPECT_EQ(WINDOW_getpixel(7, 2), right);
  EXPECT_EQ(WINDOW_getpixel(0, 1), 0x1234u);
  // Type 2 doubles as well but also fills the odd rows, so row 1 now loses its clear colour.
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 2), 0);
  EXPECT_EQ(WINDOW_getpixel(0, 1), left);
  WINDOW_deselect();
  WINDOW_kill(w16);

  // 1-5-5-5 (a texture page): the alpha bit set, so the frame is opaque.
  DrawWindow* w15 = WINDOW_new(4, 2, 15, 0);
  WINDOW_set(w15);
  WINDOW_clear(0);
  EXPECT_EQ(VIDEO_blityuv(0, 0, grey.data(), 4, 2, 0), 0);
  // Green has five bits here, so it rounds by 4 like the others: each field is 16, and with the
  // alpha bit the pixel is 0xC210.
  EXPECT_EQ(WINDOW_getpixel(0, 0), 0x8000u | (131 + 4) / 8 << 10 | (129 + 4) / 8 << 5 | (131 + 4) / 8);
  WINDOW_deselect();
  WINDOW_kill(w15);

  // No window is selected any more at this point; the mode follows the overlay alone, 2 while it
  // is open and 0 once closed.
  VIDEO_openoverlay(0, 0, 4, 2, 0, 0);
  EXPECT_EQ(VIDEO_getmode(), 2);
  VIDEO_closeoverlay();
  EXPECT_EQ(VIDEO_getmode(), 0);
  EXPECT_EQ(VIDEO_soundlag(), 0);
}

}  // namespace
