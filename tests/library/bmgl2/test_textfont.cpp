// The text font through a display opened with the 3D library: the default
// text font on the software driver (texel test, "Hello" read back against
// the glyph designs, orthographic placement), depth culling and the depth
// cache, and the frame-rate meter's digits on a headless frame.
#include <algorithm>
#include <vector>

#include "kiln/cmn/dtex.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/font_builtin.h"
#include "kiln/cmn/framerate.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/textfont.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace {

constexpr int W = 640, H = 480;

class TextFontTest : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    MEM_initramsize(32u << 20);
    BMGL_installdisplay();
  }
  void TearDown() override {
    cam_.reset();
    display_.reset();
    system_.reset();
    BMGL_uninstalldisplay();
    FONT_setdriver(nullptr);
    DTEX_shutdown();
    TEXMGR_reset();
    MEM_shutdown();
    BmglTest::TearDown();
  }
  // Opens the display on `driver` in 640 x 480 x 32 with textures uploaded
  // and an orthographic camera over the viewport (x, y, w, h).
  void Open(const char* driver, float x = 0, float y = 0, float w = W, float h = H) {
    DisplayDevice_SetDriver(driver, 0);
    system_ = std::make_unique<RenderSystem>();
    display_ = std::make_unique<FullScreenDisplay>(system_.get());
    ASSERT_TRUE(display_->Open());
    ASSERT_TRUE(display_->SetMode(QUARRY_findmode(W, H, 32, 2, QUARRY_DEPTH_SHALLOW)));
    ASSERT_NE(TextFont_Default(), nullptr);
    TextureManager::Current()->Upload();
    display_->BeginFrame();
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
    QUARRY_entries().clearwindow();
    cam_ = std::make_unique<Camera>(display_.get());
    cam_->SetViewport(w, h, x, y, 0, 1);
    cam_->SetOrthographic(1, 0, 10);
    cam_->Begin();
  }
  std::vector<uint32_t> Read() {
    QUARRY_entries().flushwindow();
    std::vector<uint32_t> px(W * H);
    EXPECT_EQ(QUARRY_entries().readrect(0, 0, W, H, px.data()), 1);
    return px;
  }
  // Pixels the designs light for `text` with its pen at (x, y).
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
  static bool Lit(uint32_t p) { return (p & 0xffffff) != 0; }
  std::unique_ptr<RenderSystem> system_;
  std::unique_ptr<FullScreenDisplay> display_;
  std::unique_ptr<Camera> cam_;
};

TEST_F(TextFontTest, SoftPassesTheTexelTestAndDrawsHelloAtTheViewportCorner) {
  Open("!soft", 100, 50, 200, 100);
  EXPECT_FALSE(TextFont_UVShift());
  EXPECT_EQ(display_->TexelTest()->LastCount(), 64);
  // The orthographic point (-1, 1) is the viewport's left-top corner.
  TextFont_Default()->Draw(-1, 1, "Hello");
  const std::vector<uint32_t> px = Read();
  const std::vector<bool> on = Expected("Hello", 100, 50);
  int lit = 0;
  for (int i = 0; i < W * H; ++i) {
    ASSERT_EQ(Lit(px[i]), on[i]) << "pixel " << i % W << "," << i / W;
    lit += on[i];
  }
  EXPECT_GT(lit, 60);
  EXPECT_EQ(px[(50 + 3) * W + 101] & 0xffffff, 0xffffffu);  // 'H' top-left stroke, white
}

// The default text font draws through the texture driver while a display
// is open; closing the display gives the caller's driver back, so a font
// drawn afterwards never reaches the texture layer that went with it.
TEST_F(TextFontTest, ClosingTheDisplayGivesTheFontDriverBack) {
  FONT_setdriver(nullptr);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Open("record");
    EXPECT_EQ(FONT_getdriver(), &FONT_dtexdriver);
    cam_.reset();
    display_.reset();
    EXPECT_EQ(TextFont_Default(), nullptr);
    EXPECT_EQ(FONT_getdriver(), &FONT_softdriver);
  }
}

TEST_F(TextFontTest, DepthOutsideTheRangeDrawsNothingAndOneDepthIsSetOnce) {
  RecordTo();
  Open("record");
  TextFont* t = TextFont_Default();
  // The recording driver reads back no texels: the texel test asks for the
  // half-texel shift, which every text font then carries.
  EXPECT_TRUE(TextFont_UVShift());
  EXPECT_FLOAT_EQ(FONT_getstatef(t->Font(), 20), -0.5f);
  EXPECT_FLOAT_EQ(FONT_getstatef(t->Font(), 21), -0.5f);
  const std::vector<uint8_t> sample = ffn_samples()[0].bytes;
  {
    TextFont own(sample.data(), static_cast<int64_t>(sample.size()), TextureManager::Current());
    ASSERT_NE(own.Font(), nullptr);
    EXPECT_FLOAT_EQ(FONT_getstatef(own.Font(), 21), -0.5f);
  }
  ClearCalls();
  t->DrawAt(0, 0, 20, "A");   // beyond the far plane
  t->DrawAt(0, 0, -20, "A");  // in front of the near plane
  std::vector<std::string> calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "drawquadmesh 1"), 0);
  t->DrawAt(0, 0, 5, "A");
  const float depth = FONT_getstatef(t->Font(), 22);
  EXPECT_GT(depth, 0.0f);
  EXPECT_LT(depth, 1.0f);
  // The same depth again is not sent to the font again.
  FONT_setstatef(t->Font(), 22, 0.125f);
  t->DrawAt(0, 0, 5, "A");
  EXPECT_FLOAT_EQ(FONT_getstatef(t->Font(), 22), 0.125f);
  calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "drawquadmesh 1"), 2);
  // Without uploaded textures nothing is drawn.
  TextureManager::Current()->Unload();
  ClearCalls();
  t->DrawAt(0, 0, 5, "A");
  calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "drawquadmesh 1"), 0);
}

TEST_F(TextFontTest, TheFrameRateMeterShowsItsDigitsOnAHeadlessFrame) {
  Open("!soft");
  TIMERHZ.store(128);
  framerate_reset();
  framerate_drawtext(0, 0, "rate=%2d", 42);
  const std::vector<uint32_t> px = Read();
  const std::vector<bool> on = Expected("rate=42", 0, 0);
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(Lit(px[i]), on[i]) << "pixel " << i % W << "," << i / W;
  // framerate_update draws through the same path once a second has passed.
  QUARRY_entries().clearwindow();
  TIMER_clock.store(200);
  framerate_update(2);
  TIMER_clock.store(0);
  TIMERHZ.store(0);
  int lit = 0;
  for (uint32_t p : Read()) lit += Lit(p);
  EXPECT_GT(lit, 100);
}

}  // namespace
