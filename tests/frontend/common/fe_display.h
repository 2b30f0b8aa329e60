// A display opened on the software driver (640 x 480 x 32, headless) for
// the frontend's tests that make textures or draw, over a frontend folder.
#pragma once

#include <memory>

#include "kiln/cmn/dtex.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/texture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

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
    display_.reset();
    system_.reset();
    BMGL_uninstalldisplay();
    FONT_setdriver(nullptr);
    DTEX_shutdown();
    TEXMGR_reset();
    FreeFolder();
    BmglTest::TearDown();
  }

  std::unique_ptr<RenderSystem> system_;
  std::unique_ptr<FullScreenDisplay> display_;
};
