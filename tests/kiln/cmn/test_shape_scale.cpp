// Scaled, filtered and textured shape drawing, flipping, and the fixed-point
// angle routines.  Expected pixels come from small models written here
// (nearest source pixel of each destination pixel's centre; the kernel
// arithmetic worked by hand), not from the code's own output.
#include <cmath>
#include <cstring>
#include <vector>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/fixed.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/shape_scale.h"
#include "tests/kiln/files_fixture.h"

namespace {

// Draws shapes into small windows and compares the pixels read back with values computed in the
// test; the flip, kernel, angle and row-writer tests call their routines directly, with no window.
// A drawing test builds a shape with Make32, makes a target current with Window, draws, and reads
// back through At. The current window, palette and blit state are global, so SetUp resets them
// first. Shapes are freed by the test that made them, windows by TearDown.
class ShapeScale : public files_test::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    PALETTE_reset();
    WINDOW_reset();
    BLIT_reset();
    SCALE_reset();
  }
  void TearDown() override {
    for (DrawWindow* w : windows_) WINDOW_kill(w);
    WINDOW_reset();
    BLIT_reset();
    SCALE_reset();
    FileSystemTest::TearDown();
  }
  // The new window becomes the current target and starts at 0, so a nonzero At later means
  // something was drawn there.
  DrawWindow* Window(int32_t w, int32_t h, int32_t depth) {
    DrawWindow* win = WINDOW_new(w, h, depth, 0);
    EXPECT_NE(win, nullptr);
    windows_.push_back(win);
    WINDOW_set(win);
    WINDOW_clear(0);
    return win;
  }
  // A 32-bit shape whose pixel (x, y) is f(x, y).
  template <class F>
  static Shape* Make32(int32_t w, int32_t h, F f) {
    Shape* s = SHAPE_create(w, h, 32, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = f(x, y);
        std::memcpy(SHAPE_pixels(s) + (int64_t{y} * w + x) * 4, &v, 4);
      }
    return s;
  }
  static uint32_t Px(const Shape* s, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, SHAPE_pixels(s) + (int64_t{y} * SHAPE_width(s) + x) * 4, 4);
    return v;
  }
  static uint32_t At(int32_t x, int32_t y) { return WINDOW_getpixel(x, y); }
  std::vector<DrawWindow*> windows_;
};

// Each coordinate has its own byte, so a wrong pixel shows which source pixel it came from:
// Pattern(4, 1) is 0xFF04015A. It is never 0, the value of untouched window pixels.
uint32_t Pattern(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x5A; }

TEST_F(ShapeScale, OwnSizeEqualsPlainDrawAndScalingPicksNearestCentre) {
  Shape* s = Make32(5, 3, Pattern);
  Window(20, 10, 32);
  SHAPE_draw(s, 2, 1);
  std::vector<uint32_t> plain;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) plain.push_back(At(x, y));
  WINDOW_clear(0);
  SHAPE_drawscaled(s, 2, 1, 5, 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At(x, y), plain[y * 20 + x]) << x << "," << y;

  // Scaled to 13 x 7: destination pixel i samples source floor((i + 0.5) * 5 / 13).
  WINDOW_clear(0);
  SHAPE_drawscaled(s, 0, 0, 13, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // For x = 5 the centre gives 5.5 * 5 / 13 = 2.12, source column 2, while sampling at the
      // left edge would give 1.92 and column 1.
      const int sx = static_cast<int>((x + 0.5) * 5 / 13), sy = static_cast<int>((y + 0.5) * 3 / 7);
      ASSERT_EQ(At(x, y), Pattern(sx, sy)) << x << "," << y;
    }
  EXPECT_EQ(At(13, 0), 0u);
  EXPECT_EQ(At(0, 7), 0u);
  MEM_free(s);
}

TEST_F(ShapeScale, NegativeSizesMirrorInTheSameRectangle) {
  Shape* s = Make32(4, 3, Pattern);
  Window(16, 16, 32);
  struct Case {
    int32_t w, h;
  } cases[] = {{-4, 3}, {4, -3}, {-8, -6}};
  for (const Case& c : cases) {
    WINDOW_clear(0);
    SHAPE_drawscaled(s, 1, 2, c.w, c.h);
    const int aw = std::abs(c.w), ah = std::abs(c.h);
    for (int y = 0; y < ah; ++y)
      for (int x = 0; x < aw; ++x) {
        // These sizes are whole multiples of 4 x 3, so integer division agrees with the centre
        // rule. At width -8, x = 0 maps to 0 and mirrors to column 3.
        int sx = x * 4 / aw, sy = y * 3 / ah;
        if (c.w < 0) sx = 3 - sx;
        if (c.h < 0) sy = 2 - sy;
        ASSERT_EQ(At(1 + x, 2 + y), Pattern(sx, sy)) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    EXPECT_EQ(At(0, 2), 0u);
    EXPECT_EQ(At(1 + aw, 2), 0u);
  }
  MEM_free(s);
}

TEST_F(ShapeScale, ClippedDrawMatchesTheUnclippedPicture) {
  Shape* s = Make32(6, 6, Pattern);
  Window(40, 40, 32);
  SHAPE_drawscaled(s, 10, 10, -18, 12);
  std::vector<uint32_t> whole;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) whole.push_back(At(x, y));
  WINDOW_clear(0);
  // The clip cuts into a stretched source pixel: each source column is 3 wide, so x = 14 is offset
  // 4, one pixel into the second cell, which mirrors to column 4. Sampling that restarted at the
  // clip edge would shift the picture. The limits 21 and 19 are exclusive.
  WINDOW_setclip(14, 13, 21, 19);
  SHAPE_drawscaled(s, 10, 10, -18, 12);
  WINDOW_resetclip();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool in = x >= 14 && x < 21 && y >= 13 && y < 19;
      ASSERT_EQ(At(x, y), in ? whole[y * 40 + x] : 0u) << x << "," << y;
    }
  // Wholly outside, and zero sizes, draw nothing.
  WINDOW_clear(0);
  SHAPE_drawscaled(s, 40, 0, 5, 5);
  SHAPE_drawscaled(s, -5, 0, 5, 5);
  SHAPE_drawscaled(s, 0, 0, 0, 5);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(x, y), 0u);
  MEM_free(s);
}

TEST_F(ShapeScale, TransparentSkipsZeroAndEightBitGoesThroughTheLookup) {
  Shape* s = Make32(2, 1, [](int32_t x, int32_t) { return x ? 0u : 0xFF112233u; });
  Window(8, 2, 32);
  WINDOW_clear(0xFF999999u);
  SHAPE_drawscaledtransparent(s, 0, 0, 4, 1);
  EXPECT_EQ(At(0, 0), 0xFF112233u);
  EXPECT_EQ(At(1, 0), 0xFF112233u);
  EXPECT_EQ(At(2, 0), 0xFF999999u);
  // The plain scaled draw copies zero like any other value, replacing the background.
  SHAPE_drawscaled(s, 0, 1, 4, 1);
  EXPECT_EQ(At(2, 1), 0u);
  MEM_free(s);

  // An 8-bit shape into a 565 window: palette entries through 565; 255 skipped.
  PALETTE_setargb(7, 1, std::vector<uint32_t>{0xFFF80000u}.data());
  Shape* e = SHAPE_create(2, 1, 8, 0);
  SHAPE_pixels(e)[0] = 7;
  SHAPE_pixels(e)[1] = 255;
  Window(4, 1, 16);
  WINDOW_clear(0x1234);
  SHAPE_drawscaledtransparent(e, 0, 0, 4, 1);
  EXPECT_EQ(At(0, 0), 0xF800u);
  EXPECT_EQ(At(1, 0), 0xF800u);
  EXPECT_EQ(At(2, 0), 0x1234u);
  MEM_free(e);
}

TEST_F(ShapeScale, WindowsTheWritersCannotAddressAreRefused) {
  Shape* s = Make32(2, 2, Pattern);
  Window(4, 4, 24);
  testing_support::clear_errors();
  SHAPE_drawscaled(s, 0, 0, 4, 4);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_drawscaled - 24 BIT WINDOWS ARE NOT SUPPORTED"));
  SHAPE_drawfiltered(s, 0, 0, 4, 4);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_drawfiltered - 24 BIT WINDOWS ARE NOT SUPPORTED"));
  // A display page that is not locked has no pixels.
  Window(4, 4, 32);
  uint8_t* keep = CurrentWindow.pixels;
  CurrentWindow.pixels = nullptr;
  testing_support::clear_errors();
  SHAPE_drawfiltered(s, 0, 0, 4, 4);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_drawfiltered - THE WINDOW HAS NO PIXEL MEMORY"));
  CurrentWindow.pixels = keep;
  MEM_free(s);
}

// The top three bits of the 16-bit fraction choose the kernel: 17476 / 8192 gives fx = 2. A weight
// such as 6 is applied as a half plus a quarter, each rounded down, so blended opaque pixels end
// with an alpha just below 255.
TEST_F(ShapeScale, FilteredTwoByTwoToSixteen) {
  // Channels: P00 200, P01 40, P10 80, P11 16 (blue); green 0; alpha 255.
  const uint32_t p[2][2] = {{0xFF0000C8u, 0xFF000028u}, {0xFF000050u, 0xFF000010u}};
  Shape* s = Make32(2, 2, [&](int32_t x, int32_t y) { return p[y][x]; });
  Window(16, 16, 32);
  SHAPE_drawfiltered(s, 0, 0, 16, 16);
  // Steps 0x10000 / 15 = 4369: pixel 0 is P00 whole.
  EXPECT_EQ(At(0, 0), p[0][0]);
  // Pixel (4, 0): u = 17476, fx = 2, weights 6/2/0/0: 200/2 + 200/4 + 40/4 = 160;
  // alpha 127 + 63 + 63 = 253.
  EXPECT_EQ(At(4, 0), 0xFD0000A0u);
  // Pixel (15, 15): fx = fy = 7, weights 0/1/1/6: 40/8 + 80/8 + 16/2 + 16/4 = 27;
  // alpha 31 + 31 + 127 + 63 = 252.
  EXPECT_EQ(At(15, 15), 0xFC00001Bu);
  // Pixel (0, 8): v = 34952, fy = 4, weights 4/0/4/0: 100 + 40 = 140.
  EXPECT_EQ(At(0, 8), 0xFE00008Cu);
  // Too small a scale draws nothing.
  WINDOW_clear(0);
  Shape* big = Make32(200, 2, Pattern);
  SHAPE_drawfiltered(big, 0, 0, 2, 2);
  EXPECT_EQ(At(0, 0), 0u);
  MEM_free(big);
  MEM_free(s);
}

TEST_F(ShapeScale, KernelWeightsSumToEight) {
  for (int fy = 0; fy < 8; ++fy)
    for (int fx = 0; fx < 8; ++fx) {
      // Weights count eighths, so a sum other than 8 would brighten or darken an even area.
      const uint8_t* k = SCALE_kernel(fy, fx);
      ASSERT_EQ(k[0] + k[1] + k[2] + k[3], 8) << fy << "," << fx;
    }
}

TEST_F(ShapeScale, TexturedTriangleCopiesUnderAnIdentityMapping) {
  Shape* s = Make32(16, 16, Pattern);
  Window(16, 16, 32);
  // The first three pairs are texture corners, the last three window corners. As they are equal, a
  // drawn pixel must show the texel at its own position.
  SHAPE_drawtexturedtri(s, 0, 0, 15, 0, 0, 15, 0, 0, 15, 0, 0, 15);
  int drawn = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (At(x, y) == 0) continue;
      ++drawn;
      ASSERT_EQ(At(x, y), Pattern(x, y)) << x << "," << y;
      ASSERT_LE(x + y, 16) << "outside the triangle";
    }
  // The triangle with its edges covers 16 * 17 / 2 = 136 pixels; 90 leaves room for edge rules but
  // fails on a sparse fill.
  EXPECT_GT(drawn, 90);
  // Flat triangles draw nothing.
  WINDOW_clear(0);
  SHAPE_drawtexturedtri(s, 0, 0, 1, 0, 2, 0, 0, 3, 8, 3, 15, 3);
  for (int x = 0; x < 16; ++x) ASSERT_EQ(At(x, 3), 0u);
  MEM_free(s);
}

TEST_F(ShapeScale, FlipTwiceRestoresPixelsAndHotSpot) {
  Shape* s = Make32(5, 2, Pattern);
  // The horizontal hot spot is the 16-bit value at byte 8. A flip makes it width minus hot spot, 5
  // - 1 = 4, not the mirrored pixel index 3; the second flip gives 5 - 4 = 1.
  SHAPE_wr16(SHAPE_bytes(s) + 8, 1);
  SHAPE_horizflip(s);
  EXPECT_EQ(Px(s, 0, 1), Pattern(4, 1));
  EXPECT_EQ(Px(s, 2, 0), Pattern(2, 0));
  EXPECT_EQ(SHAPE_hotx(s), 4);
  SHAPE_horizflip(s);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(Px(s, x, y), Pattern(x, y));
  EXPECT_EQ(SHAPE_hotx(s), 1);
  MEM_free(s);
  Shape* four = SHAPE_create(4, 1, 4, 0);
  testing_support::clear_errors();
  SHAPE_horizflip(four);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_horizflip - CAN NOT FLIP 4 BIT SHAPES."));
  MEM_free(four);
}

// Angles count 65536 to the turn, so 0x2000 is 45 degrees. Angles below the x axis are negative,
// straight left is +0x8000, and (0, 0) yields 0x2000.
TEST_F(ShapeScale, FixedAngles) {
  struct Case {
    int32_t y, x, want;
  } cases[] = {{1, 1, 0x2000}, {0, 1, 0},       {1, 0, 0x4000},  {0, -1, 0x8000},
               {-1, 0, -0x4000}, {0, 0, 0x2000}, {-1, -1, -0x6000}, {1, -1, 0x6000}};
  for (const Case& c : cases) EXPECT_EQ(FIXED_atan2(c.y, c.x), c.want) << c.y << "," << c.x;
  // Against the real arctangent, within the table's interpolation error.
  for (int32_t y : {3, 100, -250, 7000})
    for (int32_t x : {5, -80, 1000, -65536}) {
      const double want = std::atan2(double(y), double(x)) * 32768.0 / M_PI;
      ASSERT_NEAR(FIXED_atan2(y, x), want, 2.0) << y << "," << x;
    }
  EXPECT_EQ(FIXED_sin16(0x4000), FIXED_sin(256));
  EXPECT_EQ(FIXED_cos16(0), FIXED_cos(0));
  // The odd stride lands between the 1024 steps per turn that FIXED_sin counts, where a bare
  // lookup could be off by about 400. Results are 16.16, so 80 is about 0.0012.
  for (int32_t a = 0; a < 65536; a += 997) {
    ASSERT_NEAR(FIXED_sin16(a), std::sin(a * 2 * M_PI / 65536) * 65536, 80) << a;
    ASSERT_NEAR(FIXED_cos16(a), std::cos(a * 2 * M_PI / 65536) * 65536, 80) << a;
  }
  EXPECT_EQ(FIXED_recip(4), int64_t{1} << 30);
  EXPECT_EQ(FIXED_recip(0), 0);
  EXPECT_EQ(FIXED_div16(3, 2), 0x18000);
  // The product is 10^10, beyond 32 bits, so it must be held wider before the division.
  EXPECT_EQ(FIXED_muldiv(100000, 100000, 1000000), 10000);
}

TEST_F(ShapeScale, ShadeWritersAndTable) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i / 2);
  SHADE_set(table);
  const uint8_t src[4] = {10, 254, 255, 3};
  const int32_t cols[4] = {0, 1, 2, 3};
  uint8_t dst[4] = {100, 100, 100, 100};
  // Source 254 replaces the destination with its own table entry, table[100] = 50; 255 leaves the
  // destination alone; 10 and 3 are copied.
  SCALE_row8(SCALEW_SHADE, dst, src, cols, 4);
  EXPECT_EQ(dst[0], 10);
  EXPECT_EQ(dst[1], 50);
  EXPECT_EQ(dst[2], 100);
  EXPECT_EQ(dst[3], 3);
  uint16_t d16[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  const uint8_t s16[3] = {254, 253, 255};
  // 254 halves each 565 channel, 0xFFFF to 0x7BEF; 253 takes off a quarter, 0x39E7, leaving
  // 0xC618; 255 changes nothing.
  SCALE_rowshaded16(d16, s16, cols, 3, false);
  EXPECT_EQ(d16[0], 0x7BEF);
  EXPECT_EQ(d16[1], 0xFFFF - 0x39E7);
  EXPECT_EQ(d16[2], 0xFFFF);
}

}  // namespace
