// The software font driver into memory windows of 565, 1555, 8888 and
// 8-bit pixels: "Hello" against the image the glyph designs give, the
// clipped per-pixel path against the fast path, nibble 0, the 8-bit table,
// and the reports for windows it cannot draw into.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/font_builtin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/pixconv.h"
#include "tests/common/error_capture.h"

namespace {

constexpr int32_t W = 48, H = 20;
constexpr uint32_t kFill = 0x5A5A5A5Au;

struct Depth {
  int32_t code;  // WINDOW_new depth
  int32_t bytes;
  uint32_t white;
};

class FontSoft : public ::testing::TestWithParam<Depth> {
 protected:
  void SetUp() override {
    MEM_initramsize(8u << 20);
    WINDOW_reset();
    PALETTE_reset();
    for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
    FONT_setdriver(&FONT_softdriver);
    testing_support::clear_errors();
  }
  void TearDown() override {
    FONT_destroy(font_);
    for (DrawWindow* w : windows_) WINDOW_kill(w);
    WINDOW_reset();
    PALETTE_reset();
    FONT_setdriver(nullptr);
    MEM_shutdown();
  }
  DrawWindow* Window(int32_t depth) {
    DrawWindow* w = WINDOW_new(W, H, depth, 0);
    windows_.push_back(w);
    WINDOW_set(w);
    std::memset(w->pixels, kFill & 255, static_cast<size_t>(w->pitch) * H);
    return w;
  }
  FontObject* Builtin() {
    size_t size = 0;
    const uint8_t* data = FONT_builtindata(&size);
    font_ = FONT_create(data, static_cast<int64_t>(size));
    return font_;
  }
  static uint32_t Pixel(const DrawWindow* w, int32_t x, int32_t y, int32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, w->pixels + int64_t{y} * w->pitch + int64_t{x} * bytes, static_cast<size_t>(bytes));
    return v;
  }
  // The picture "Hello" at (2, 2) must give: design pixels of each glyph at
  // pen + x offset, rows from the glyph's top row; everything else untouched.
  static std::vector<bool> Expected(const char* text, int32_t x, int32_t y) {
    std::vector<bool> on(W * H, false);
    int32_t pen = x;
    for (const char* p = text; *p; ++p, pen += FONT_BUILTIN_ADVANCE) {
      const FontDesign& d = FONT_builtindesigns()[*p - 32];
      const int32_t w = FONT_designwidth(d), xo = (FONT_BUILTIN_ADVANCE - w) / 2;
      for (int32_t r = 0; r < FONT_designheight(d); ++r)
        for (int32_t c = 0; c < w; ++c)
          if (FONT_designnibble(d, c, r)) on[(y + d.top + r) * W + pen + xo + c] = true;
    }
    return on;
  }
  FontObject* font_ = nullptr;
  std::vector<DrawWindow*> windows_;
};

TEST_P(FontSoft, HelloMatchesTheGlyphDesignsAndClippingMatchesTheFastPath) {
  const Depth d = GetParam();
  DrawWindow* full = Window(d.code);
  FontObject* f = Builtin();
  ASSERT_NE(f, nullptr);
  FONT_drawstring(f, 2, 2, "Hello");
  EXPECT_TRUE(testing_support::errors().empty());
  const std::vector<bool> on = Expected("Hello", 2, 2);
  const uint32_t mask = d.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * d.bytes)) - 1;
  const uint32_t white = d.code == 8 ? PALETTE_nearest(CurrentPalette, 0xFFFFFFFFu) : d.white;
  int lit = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t want = on[y * W + x] ? white : (kFill & mask);
      ASSERT_EQ(Pixel(full, x, y, d.bytes), want) << x << "," << y;
      lit += on[y * W + x];
    }
  EXPECT_GT(lit, 60);
  // The pen lines up with the golden row of 'H': columns 3 and 7 lit on row 5.
  EXPECT_EQ(Pixel(full, 3, 5, d.bytes), white);
  EXPECT_EQ(Pixel(full, 5, 5, d.bytes), kFill & mask);

  // A clip rectangle through the glyphs: per-pixel path, same pixels inside.
  DrawWindow* cut = Window(d.code);
  WINDOW_setclip(5, 6, 30, 9);
  FONT_tupdate(f);
  FONT_drawstring(f, 2, 2, "Hello");
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const bool inside = x >= 5 && x < 30 && y >= 6 && y < 9;
      ASSERT_EQ(Pixel(cut, x, y, d.bytes), inside ? Pixel(full, x, y, d.bytes) : (kFill & mask)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, FontSoft,
                         ::testing::Values(Depth{565, 2, 0xFFFF}, Depth{1555, 2, 0xFFFF},
                                           Depth{8888, 4, 0xFFFFFFFFu}, Depth{8, 1, 0}));

using FontSoftReports = FontSoft;

TEST_F(FontSoftReports, WindowsWithoutPixelsOrTableAreReportedAndLeftAlone) {
  FontObject* f = Builtin();
  DrawWindow* w16 = Window(565);
  FONT_tupdate(f);  // prepared at 16 bits: no 8-bit table
  DrawWindow* w8 = Window(8);
  FONT_drawstring(f, 2, 2, "Hi");
  EXPECT_TRUE(testing_support::error_contains("FONT_drawtext - 8bit draws not initialized"));
  for (int32_t i = 0; i < W * H; ++i) ASSERT_EQ(w8->pixels[i], kFill & 255);
  (void)w16;

  testing_support::clear_errors();
  const DrawWindow saved = CurrentWindow;
  CurrentWindow.pixels = nullptr;  // a driver page that is not locked
  FONT_drawstring(f, 2, 2, "Hi");
  EXPECT_TRUE(testing_support::error_contains("Using software font driver to draw into a QUARRY window"));
  CurrentWindow = saved;
}

TEST_F(FontSoftReports, HalfAlphaOverOpaqueStaysOpaqueAndOddAtlasXReadsItsByte) {
  FontObject* f = Builtin();
  DrawWindow* w = Window(8888);
  for (int32_t i = 0; i < W * H; ++i) SHAPE_wr32(w->pixels + 4 * i, 0xFF0000FFu);
  FONT_setstate(f, 8, static_cast<int32_t>(0x80FF0000u));
  FONT_drawstring(f, 2, 2, "H");
  const uint32_t p = Pixel(w, 3, 5, 4);
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_EQ((p >> 16) & 255, (255u * 128 + 128) / 255);          // premultiplied red
  EXPECT_EQ(p & 255, 255u * (255 - 128) / 256);                   // blue under it
  // u + 1 lies in the same atlas byte as u: the same glyph is drawn.
  DrawWindow* a = Window(8888);
  FONT_setstate(f, 8, -1);
  FONT_drawstring(f, 2, 2, "H");
  DrawWindow* b = Window(8888);
  FONT_setstatef(f, 18, 1.0f);
  FONT_drawstring(f, 2, 2, "H");
  EXPECT_EQ(std::memcmp(a->pixels, b->pixels, static_cast<size_t>(a->pitch) * H), 0);
}

}  // namespace
