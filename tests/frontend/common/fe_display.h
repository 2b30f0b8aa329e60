// A display opened on the software driver (640 x 480 x 32, headless) for
// the frontend's tests that make textures or draw, over a frontend folder.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/texture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

// Gives each test a display and a way to check what reaches it. CaptureFrame sends the test's draw
// calls through the shape upload, the draw list and the camera, then takes the picture back
// through a TGA file in the save folder into px_, where At reads single pixels and Near compares
// them with a tolerance. A fixture that overrides SetUp or TearDown has to call these, since the
// folder, driver and display all come from here. FETexel needs no frame: it reads a texture's own
// texels.
class FEDisplayTest : public BmglTest, protected FEFolder {
 protected:
  static constexpr int W = 640, H = 480;
  void SetUp() override {
    BmglTest::SetUp();
    MakeFolder();
    BMGL_installdisplay();
    DisplayDevice_SetDriver("!soft", 0);
    system_ = std::make_unique<RenderSystem>();
    display_ = std::make_unique<FullScreenDisplay>(system_.get());
    ASSERT_TRUE(display_->Open());
    ASSERT_TRUE(display_->SetMode(QUARRY_findmode(W, H, 32, 2, QUARRY_DEPTH_SHALLOW)));
    testing_support::clear_errors();
  }
  void TearDown() override {
    // The display was built on a pointer to the render system, so it goes first. After a SetUp
    // that stopped early these pointers may still be null, and resetting them then does nothing.
    display_.reset();
    system_.reset();
    BMGL_uninstalldisplay();
    FONT_setdriver(nullptr);
    DTEX_shutdown();
    TEXMGR_reset();
    FreeFolder();
    BmglTest::TearDown();
  }

  // One frame: cleared to `background`, `draw` queued on the draw list and
  // flushed under `camera`, the page saved with WINDOW_screenshot and read
  // back into px_ (0xRRGGBB, top row first).
  void CaptureFrame(Camera* camera, uint32_t background, const std::function<void()>& draw) {
    FEShapeCache_UploadTextures();
    display_->BeginFrame();
    QUARRY_setstate(QS_CLEARCOLOUR, background);
    QUARRY_entries().clearwindow();
    camera->Begin();
    FEDraw_BeginFrame();
    draw();
    FEDraw_Flush();
    camera->End();
    QUARRY_entries().flushwindow();
    // A failed assertion here or below leaves only this function: the test carries on, with px_
    // not refilled from this frame.
    ASSERT_EQ(WINDOW_hidden(), 1);
    const std::string shot = Abs("save", "frame.tga").string();
    ASSERT_EQ(WINDOW_screenshot(1, shot.c_str()), 1);
    WINDOW_deselect();
    std::FILE* f = std::fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // An 18-byte header and four bytes a pixel: 18 + 640 x 480 x 4 = 1228818 bytes.
    std::vector<uint8_t> tga(18 + static_cast<size_t>(W) * H * 4);
    const size_t got = std::fread(tga.data(), 1, tga.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, tga.size());
    ASSERT_EQ(tga[16], 32);  // bits per pixel
    ASSERT_EQ(tga[12] | tga[13] << 8, W);
    ASSERT_EQ(tga[14] | tga[15] << 8, H);
    px_.resize(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < px_.size(); ++i) {
      const uint8_t* p = &tga[18 + 4 * i];  // blue, green, red, alpha; top row first
      px_[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  // Valid only after a CaptureFrame that succeeded; x and y are not range-checked. At(2, 1) reads
  // px_[642].
  uint32_t At(int x, int y) const { return px_[static_cast<size_t>(y) * W + x]; }
  // Compares each colour channel by itself and ignores the top byte: at tolerance 3, 0x10 matches
  // 0x13 but not 0x14.
  static bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 24; s += 8) {
      const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }

  std::unique_ptr<RenderSystem> system_;
  std::unique_ptr<FullScreenDisplay> display_;
  std::vector<uint32_t> px_;
};

// A page texel as 8:8:8:8 from the texture's stored format.
inline uint32_t FETexel(Texture* texture, int32_t x, int32_t y) {
  Shape* texels = nullptr;
  if (!texture || !texture->Lock(nullptr, &texels) || !texels) return 0xDEADBEEF;
  const uint8_t type = SHAPE_type(texels) & 0x7F;
  const uint8_t* row = SHAPE_pixels(texels) + SHAPE_rowbytes(texels) * y;
  // Widens a channel to 8 bits by repeating its bits, so full stays full: 5-bit 16 gives
  // 1000010000, cut to 10000100, or 132.
  auto wide = [](uint32_t v, int bits) {
    uint32_t out = 0;
    int have = 0;
    for (; have < 8; have += bits) out = (out << bits) | v;
    return (out >> (have - 8)) & 0xFF;
  };
  if (type == 0x7D) {
    const uint8_t* p = row + 4 * x;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  const uint32_t v = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8;
  switch (type) {
    case 0x78: return 0xFF000000u | wide(v >> 11, 5) << 16 | wide((v >> 5) & 63, 6) << 8 | wide(v & 31, 5);
    case 0x7E:
      // The single alpha bit becomes 0 or 255.
      return ((v >> 15) ? 0xFF000000u : 0u) | wide((v >> 10) & 31, 5) << 16 | wide((v >> 5) & 31, 5) << 8 |
             wide(v & 31, 5);
    case 0x6D:
      return wide(v >> 12, 4) << 24 | wide((v >> 8) & 15, 4) << 16 | wide((v >> 4) & 15, 4) << 8 | wide(v & 15, 4);
    // An unhandled format shows its type in the low byte of the result.
    default: return 0xBADBAD00u | type;
  }
}

