// The 2D tile path on the software driver: opaque, transparent and faded
// shape draws into an unlocked page read back equal to the same draws into
// a memory window, and the driver states they touch are restored.
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/palette.h"
#include "tests/drivers/driver_fixture.h"

namespace {

constexpr int W = 640, H = 480;

// Each test makes the same draw twice: first into mem_, then, after SelectUnlockedPage, into the
// driver's hidden page. ExpectSame then compares the two images. PresetStates has to run before
// the driver draw for ExpectStatesRestored to mean anything after it.
class Tiles : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MEM_initramsize(64u << 20);
    PALETTE_reset();
    WINDOW_reset();
    BLIT_reset();
    ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
    ASSERT_EQ(QUARRY_open(0), 1);
    q = &QUARRY_entries();
    ASSERT_EQ(q->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);  // 640x480x32
    QUARRY_recordmode(2, W, H, 32, 2);
    ASSERT_EQ(q->window(QUARRY_WINDOW_HIDDEN), 1);
    q->clip(0, 0, W, H);
    QUARRY_setstate(QS_CLEARCOLOUR, kBack);
    q->clearwindow();
    q->window(QUARRY_WINDOW_DEPTH);
    q->clearwindow();
    // Memory reference with the same background.
    mem_ = WINDOW_new(W, H, 32, 0);
    ASSERT_NE(mem_, nullptr);
    for (int64_t i = 0; i < int64_t{W} * H; ++i) SHAPE_wr32(mem_->pixels + 4 * i, kBack);
    // Alpha is 255 in every entry and the three channels differ, so swapped channels show up:
    // entry 100 has red 300 & 255 = 44, green 100 and blue 155.
    for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i * 3 & 255) << 16 | uint32_t(i) << 8 | uint32_t(255 - i);
    // A 100 x 70 8-bit shape (2 x 2 tiles) with transparent index 255 here and there.
    shape_ = SHAPE_create(100, 70, 8, 0);
    // The sum wraps at 256: x 99, y 68 gives 266, stored as 10. It can also land on 255 off the
    // diagonals, as at x 99, y 57, and that texel is transparent too.
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 100; ++x) SHAPE_pixels(shape_)[y * 100 + x] = ((x + y) % 7 == 0) ? 255 : static_cast<uint8_t>(x * 2 + y);
  }
  // The window and blit state is reset before the shapes are freed, and the heap is shut down only
  // after both frees.
  void TearDown() override {
    WINDOW_reset();
    BLIT_reset();
    MEM_free(shape_);
    MEM_free(mem_);
    MEM_shutdown();
    DriverTest::TearDown();
  }
  // Selects the hidden page without locking it: drawing goes through the driver.
  void SelectUnlockedPage() {
    WindowState st;
    WINDOW_savestate(&st);
    // Only the current window is replaced; the rest of the saved state goes back as it was. The
    // clip is opened to the full page, so a test that wants a smaller one must set it after this
    // call.
    st.current = *WINDOW_hiddenrecord();
    st.current.pixels = nullptr;
    st.current.width = W;
    st.current.height = H;
    st.current.clipx1 = W;
    st.current.clipy1 = H;
    WINDOW_restorestate(&st);
    ASSERT_EQ(CurrentWindow.pixels, nullptr);
    ASSERT_EQ(CurrentWindow.driverwindow, 2);
  }
  std::vector<uint32_t> Page() {
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    // SetUp leaves the depth window selected, so the colour page is chosen again before reading.
    q->window(QUARRY_WINDOW_HIDDEN);
    EXPECT_EQ(q->readrect(0, 0, W, H, px.data()), 1);
    return px;
  }
  // Every pixel's colour channels within `tolerance`.
  void ExpectSame(int tolerance) {
    const std::vector<uint32_t> page = Page();
    int bad = 0;
    // Stops after five bad pixels to keep a failure's output short.
    for (int64_t i = 0; i < int64_t{W} * H && bad < 5; ++i) {
      const uint32_t a = page[static_cast<size_t>(i)], b = SHAPE_rd32(mem_->pixels + 4 * i);
      // Shifts 0, 8 and 16 cover the colour channels; the top byte, alpha, is not compared.
      for (int sh = 0; sh < 24; sh += 8) {
        const int d = std::abs(int((a >> sh) & 255) - int((b >> sh) & 255));
        if (d > tolerance) {
          ADD_FAILURE() << "pixel " << i % W << "," << i / W << std::hex << " page " << a << " memory " << b;
          ++bad;
          break;
        }
      }
    }
  }
  void ExpectStatesRestored() {
    EXPECT_EQ(QUARRY_getstate(QS_TRANSPARENCY), 2);
    EXPECT_EQ(QUARRY_getstate(QS_COLOURKEY), 0x123456);
    EXPECT_EQ(static_cast<uint32_t>(QUARRY_getstate(QS_TEXTURE)), texture_);
  }
  void PresetStates() {
    texture_ = q->talloc(8, 8, QUARRY_TEX_ARGB_8888, 0, 0);
    ASSERT_GT(texture_, 16u);
    std::vector<uint8_t> texels(256, 0);
    q->tupdate(texture_, texels.data(), nullptr);
    q->settexture(texture_);
    QUARRY_setstate(QS_TRANSPARENCY, 2);
    QUARRY_setstate(QS_COLOURKEY, 0x123456);
  }

  static constexpr uint32_t kBack = 0xFF204060u;
  QuarryEntries* q = nullptr;
  // Null until SetUp creates them, since gtest still runs TearDown after a failed ASSERT in SetUp.
  DrawWindow* mem_ = nullptr;
  Shape* shape_ = nullptr;
  uint32_t texture_ = 0;
};

TEST_F(Tiles, SoftDrawsEightEightEightEightTiles) { EXPECT_EQ(chop_format(), 6); }

TEST_F(Tiles, OpaqueDrawReadsBackAsTheMemoryPath) {
  WINDOW_set(mem_);
  SHAPE_draw(shape_, 37, 21);
  PresetStates();
  SelectUnlockedPage();
  SHAPE_draw(shape_, 37, 21);
  ExpectStatesRestored();
  EXPECT_EQ(chop_current(), nullptr);  // released after the draw
  ExpectSame(0);
}

TEST_F(Tiles, TransparentDrawDropsTheTransparentTexels) {
  WINDOW_set(mem_);
  drawtransparent(shape_, 300, 400);  // partly below the page
  PresetStates();
  SelectUnlockedPage();
  drawtransparent(shape_, 300, 400);
  ExpectStatesRestored();
  EXPECT_EQ(CurrentPalette[255] >> 24, 0xFFu);  // palette entry restored
  ExpectSame(0);
}

TEST_F(Tiles, FadedDrawMatchesWithinRounding) {
  Shape* argb = SHAPE_converttype(shape_, SHAPE_TYPE_8888, 0, 0);
  ASSERT_NE(argb, nullptr);
  WINDOW_set(mem_);
  SHAPE_drawfade(argb, 5, 5, 160);
  PresetStates();
  SelectUnlockedPage();
  SHAPE_drawfade(argb, 5, 5, 160);
  ExpectStatesRestored();
  ExpectSame(2);
  // TearDown frees only shape_ and mem_, so the converted copy is freed here, before the heap
  // shuts down.
  MEM_free(argb);
}

TEST_F(Tiles, FillsAndRectanglesGoThroughUntexturedQuads) {
  WINDOW_set(mem_);
  WINDOW_setclip(0, 0, 200, 200);
  WINDOW_fillrect(150, 10, 100, 20, 0xFF112233u);
  SelectUnlockedPage();
  // Selecting the page widened the clip. Without this line the page would get columns 150 to 249,
  // while the memory window has only 150 to 199.
  WINDOW_setclip(0, 0, 200, 200);
  WINDOW_fillrect(150, 10, 100, 20, 0xFF112233u);
  ExpectSame(0);
}

}  // namespace
