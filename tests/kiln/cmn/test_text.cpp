// The older text writer: 1-bit glyphs by window depth with clipping, 4-bit
// glyphs through a one-colour ramp, a colour table and raw pixel values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/text.h"
#include "tests/common/error_capture.h"

namespace {

// Draws tiny glyphs into a 24 x 8 window and checks the stored pixels at several depths. A test
// makes a window current, calls TEXT_init with the glyph depth and colour source, then TEXT_draw,
// and reads window memory directly. TEXT_init is called again after each change of window, and
// TearDown shuts the heap down last, after the text state and the windows.
constexpr int32_t W = 24, H = 8;

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    MEM_initramsize(4u << 20);
    WINDOW_reset();
    testing_support::clear_errors();
  }
  void TearDown() override {
    TEXT_shutdown();
    for (DrawWindow* w : windows_) WINDOW_kill(w);
    WINDOW_reset();
    MEM_shutdown();
  }
  DrawWindow* Window(int32_t depth) {
    DrawWindow* w = WINDOW_new(W, H, depth, 0);
    windows_.push_back(w);
    WINDOW_set(w);
    std::memset(w->pixels, 0, static_cast<size_t>(w->pitch) * H);
    return w;
  }
  // Copies only the pixel's own bytes into a zeroed value, so a 3-byte pixel compares without its
  // neighbour's data.
  static uint32_t Pixel(const DrawWindow* w, int32_t x, int32_t y, int32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, w->pixels + int64_t{y} * w->pitch + int64_t{x} * bytes, static_cast<size_t>(bytes));
    return v;
  }
  std::vector<DrawWindow*> windows_;
};

// Two rows of 16 bits: an arrow-like pattern read from source x 3.
const uint8_t kBits[] = {0b10110011, 0b01010101, 0b11110000, 0b00001111};

// Rows are 2 bytes apart and the leftmost pixel is the high bit: column 3 of row 0 tests 0x10.
bool BitAt(int32_t row, int32_t column) { return kBits[row * 2 + column / 8] & (0x80 >> (column % 8)); }

TEST_F(Text, OneBitGlyphsWriteTheColourByDepthInsideTheClip) {
  struct Row {
    int32_t depth, bytes;
    uint32_t value;
  };
  // In 565 the colour becomes 2, 8 and 6 per channel, which packs to 0x1106.
  for (const Row& r : {Row{8888, 4, 0xFF112233u}, Row{565, 2, 0x1106u}, Row{888, 3, 0x112233u}}) {
    DrawWindow* w = Window(r.depth);
    WINDOW_setclip(4, 0, 12, H);
    ASSERT_EQ(TEXT_init(1, TEXT_TABLE, nullptr, 0xFF112233u), 1);
    // The glyph spans columns 2 to 13 and the clip keeps 4 to 11, so both sides are cut. The first
    // visible pixel, x = 4, must show source column 3 + 4 - 2 = 5, not column 3.
    TEXT_draw(2, 3, kBits, 3, 0, 12, 2, 2);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const bool on = y >= 3 && y < 5 && x >= 4 && x < 12 && BitAt(y - 3, 3 + x - 2);
        ASSERT_EQ(Pixel(w, x, y, r.bytes), on ? r.value : 0u) << r.depth << " at " << x << "," << y;
      }
  }
  DrawWindow* w4 = Window(4);
  (void)w4;
  fortext1(0, 0, kBits, 0, 0, 8, 1, 2, 0xFFFFFFFFu);
  EXPECT_TRUE(testing_support::error_contains("fortext1 - BLIT TO 4 BPP NOT IMPLEMENTED."));
}

TEST_F(Text, FourBitGlyphsUseTheRampTheTableOrRawPixels) {
  const uint8_t glyph[] = {0xF0, 0x8F};  // nibbles 15 0 8 15
  DrawWindow* w = Window(8888);
  ASSERT_EQ(TEXT_init(4, TEXT_RAMP, nullptr, 0xFF00FF00u), 1);
  TEXT_draw(1, 1, glyph, 0, 0, 4, 1, 2);
  EXPECT_EQ(Pixel(w, 1, 1, 4), 0xFF00FF00u);
  EXPECT_EQ(Pixel(w, 2, 1, 4), 0u);  // nibble 0 writes nothing
  // Entry 8: green 255 x 8 / 15 = 136 at alpha 136, premultiplied over an
  // empty pixel.
  EXPECT_EQ(Pixel(w, 3, 1, 4), (136u << 24) | (((136u * 136 + 128) / 255) << 8));

  // These entries are stored in the window unconverted, so nibble 8 must read back as exactly
  // 0x1234.
  uint32_t pixels[16] = {};
  pixels[15] = 0xBEEF;
  pixels[8] = 0x1234;
  DrawWindow* w16 = Window(565);
  ASSERT_EQ(TEXT_init(4, TEXT_PIXELS, pixels, 0), 1);
  TEXT_draw(0, 0, glyph, 0, 0, 4, 1, 2);
  EXPECT_EQ(Pixel(w16, 0, 0, 2), 0xBEEFu);
  EXPECT_EQ(Pixel(w16, 1, 0, 2), 0u);
  EXPECT_EQ(Pixel(w16, 2, 0, 2), 0x1234u);
  // A glyph depth of 2 and a table mode without a table are both refused with 0.
  EXPECT_EQ(TEXT_init(2, TEXT_TABLE, pixels, 0), 0);
  EXPECT_EQ(TEXT_init(4, TEXT_TABLE, nullptr, 0), 0);
}

}  // namespace
