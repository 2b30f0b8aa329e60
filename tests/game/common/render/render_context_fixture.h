// Test support: a game render context over the library's test display, with
// the set-up of a 640 x 480 x 16 game on a mid-range machine; the set-up
// block is put back afterwards.
#pragma once

#include <memory>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

class RenderContextTest : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    saved_ = gGameSetup;
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    MEM_initramsize(32u << 20);
  }
  // Frees the context, the texture manager and the display.
  void TearDown() override {
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    GfxOptions_Reset();
    gGameSetup = saved_;
    BmglTest::TearDown();
    MEM_shutdown();
  }

  std::unique_ptr<GameRenderContext> ctx_;
  GameSetupBlock saved_;
};
