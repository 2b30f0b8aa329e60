// Frames of the frontend's draw list on the software driver (640 x 480 x
// 32, headless) under a pixel camera, saved with WINDOW_screenshot and read
// back, for the tests that probe pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_shape_cache.h"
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
    CaptureFrame(camera_.get(), kBackground, draw);
  }

  std::unique_ptr<Camera> camera_;
  FEFont* font_ = nullptr;
};

