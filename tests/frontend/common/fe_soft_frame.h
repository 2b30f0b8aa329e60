// Frames of the frontend's draw list on the software driver (640 x 480 x
// 32, headless) under a pixel camera, saved with WINDOW_screenshot and read
// back, for the tests that probe pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/fe_draw.h"
#include "frontend/common/fe_font.h"
#include "frontend/common/fe_shape_cache.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/drawwin.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/common/fe_display.h"
#include "tools/lib/fe_art.h"

// Frames drawn through the display's sink.
class SoftDrawTest : public FEDisplayTest {
 protected:
  static constexpr uint32_t kBackground = 0xFF404040u;
  void SetUp() override {
    FEDisplayTest::SetUp();
    FEShapeCache_Init();
    FEDraw_Init();
    FEDraw_SetSink(nullptr);
    camera_ = std::make_unique<Camera>(display_.get());
    camera_->SetViewport(W, H, 0, 0, 0, 1);
    GameRenderContext::SetPixelProjection(camera_.get(), W, H);
  }
  void TearDown() override {
    FEDraw_Shutdown();
    camera_.reset();
    if (font_) FEFont_Free(font_);
    FEShapeCache_Shutdown();
    FEDisplayTest::TearDown();
  }
  FEFont* Font() {
    if (!font_) {
      EXPECT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
      font_ = static_cast<FEFont*>(FEFont_Load(Rel("art", "univers11b.ffn").c_str(), 0));
    }
    return font_;
  }
  // One frame: cleared, `draw` queued and flushed, the page saved and read.
  template <class F>
  void Frame(F draw) {
    FEShapeCache_UploadTextures();
    display_->BeginFrame();
    QUARRY_setstate(QS_CLEARCOLOUR, kBackground);
    QUARRY_entries().clearwindow();
    camera_->Begin();
    FEDraw_BeginFrame();
    draw();
    FEDraw_Flush();
    camera_->End();
    QUARRY_entries().flushwindow();
    ASSERT_EQ(WINDOW_hidden(), 1);
    const std::string shot = Abs("save", "frame.tga").string();
    ASSERT_EQ(WINDOW_screenshot(1, shot.c_str()), 1);
    WINDOW_deselect();
    std::FILE* f = std::fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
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
  uint32_t At(int x, int y) const { return px_[static_cast<size_t>(y) * W + x]; }
  static bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 24; s += 8) {
      const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }

  std::unique_ptr<Camera> camera_;
  FEFont* font_ = nullptr;
  std::vector<uint32_t> px_;
};

