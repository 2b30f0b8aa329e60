// The game render context on the recording driver (mode record, mode
// changes, views, clears, the probe and options at open), and immediate
// primitives drawn on the software driver.
#include <algorithm>
#include <string>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_keyframes.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

using Trace = std::vector<std::string>;

class Context : public RenderContextTest {
 protected:
  void TearDown() override {
    ctx_.reset();
    Render_SetDesktopDepthOverride(0);
    RenderContextTest::TearDown();
  }
  void OpenContext() {
    RecordTo();
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>("record", 0, false, "");
    ASSERT_TRUE(ctx_->Open());
  }
  int Count(const std::string& c) {
    const Trace t = Calls();
    return static_cast<int>(std::count(t.begin(), t.end(), c));
  }
};

TEST_F(Context, OpenRecordsModeOneProbesAndKeepsItWithoutAMatch) {
  gGameSetup.width = 333;  // no such mode: the mode found at open stays
  OpenContext();
  const GameDisplayMode& m = GameDisplayMode_Get();
  EXPECT_EQ(m.mode, 1);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.depth, 16);
  // The probe sends each state and its old value back: state 11 = 3 is
  // the trilinear answer.
  EXPECT_GE(Count("setstate 11 3"), 1);
  EXPECT_EQ(GfxCaps_Get().trilinear, 1);
  EXPECT_EQ(GameRenderContext::Get(), ctx_.get());
  EXPECT_NE(ctx_->ScreenCamera(), nullptr);
}

TEST_F(Context, ModeChangesAndARefusedMode) {
  setenv("QUARRY_RECORD_BADMODES", "4", 1);
  OpenContext();
  ClearCalls();
  ctx_->SetDisplayMode(640, 480, 16, 2);  // the current mode: nothing
  EXPECT_EQ(Count("setvideomode 1 2 1"), 0);
  for (const std::string& c : Calls()) EXPECT_EQ(c.find("setvideomode"), std::string::npos) << c;
  ctx_->SetDisplayMode(800, 600, 16, 2);
  EXPECT_EQ(GameDisplayMode_Get().mode, 3);
  EXPECT_EQ(GameDisplayMode_Get().width, 800);
  ctx_->ChangeMode(4);  // refused by the driver: the record stays
  EXPECT_EQ(GameDisplayMode_Get().mode, 3);
  EXPECT_EQ(GameDisplayMode_Get().width, 800);
  EXPECT_EQ(GameDisplayMode_Get().depth, 16);
  ctx_->SetDisplayMode(0, 0, 32, 2);  // width 0: the current size at 32 bits
  EXPECT_EQ(GameDisplayMode_Get().mode, 3);  // 800x600x32 does not exist
}

TEST_F(Context, ViewsViewportsAndClears) {
  OpenContext();
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0.15f, 1, 0.85f, 0, 0.15f, 700);
  float w, h, x, y, n, f;
  v->camera->GetViewport(&w, &h, &x, &y, &n, &f);
  EXPECT_FLOAT_EQ(w, 640);
  EXPECT_FLOAT_EQ(h, 336);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 72);
  // Clear colour 0 never clears; another colour clears through the camera.
  ClearCalls();
  ctx_->BeginView(v);
  EXPECT_TRUE(v->active);
  EXPECT_EQ(ctx_->CurrentView(), v);
  EXPECT_FLOAT_EQ(ctx_->DepthFactor(), 0.15f * 700 / (700 - 0.15f));
  ctx_->EndView();
  EXPECT_FALSE(v->active);
  EXPECT_EQ(Count("clearwindow"), 0);
  v->SetClearColour(0xff112233u);
  ClearCalls();
  ctx_->BeginView(v);
  ctx_->EndView();
  EXPECT_EQ(Count("setstate 3 " + std::to_string(0xff112233u)), 1);
  // The colour, then the depth buffer: a frame's depths start afresh.
  EXPECT_EQ(Count("clearwindow"), 2);
  EXPECT_EQ(Count("window 3"), 1);
  // The mirror swaps the cull windings.
  RenderState::Current()->SetCullMode(1);
  ctx_->FlipCullForMirror();
  EXPECT_EQ(RenderState::Current()->CullMode(), 2);
  delete v;
}

TEST_F(Context, RaceFrameDrawsTheViewsInOrder) {
  gGameSetup.adjustableViewDistance = 3;  // factor 1
  OpenContext();
  AppTrace_Enable(true);
  {
    RaceViews views;
    ASSERT_NE(views.Main(), nullptr);
    AppTrace_Take();
    ClearCalls();
    views.RenderFrame();
    const Trace t = AppTrace_Take();
    const Trace order = {"NightLighting_UpdateView", "Sky_Draw", "Objects_DrawAll",
                         "ParticleSystems_DrawAll", "Sky_DrawSunFlare", "Weather_Draw",
                         "Bundles_EndView", "HudManager_Draw", "HudManager_DrawPointer"};
    Trace got;
    for (const std::string& s : t)
      if (std::find(order.begin(), order.end(), s) != order.end()) got.push_back(s);
    EXPECT_EQ(got, order);
    // The main view's buckets flush (state 36), then the page flips.
    const Trace c = Calls();
    EXPECT_NE(std::find(c.begin(), c.end(), "setstate 36 10"), c.end());
    EXPECT_EQ(c.back(), "pageflip");
    EXPECT_EQ(views.FrameDrawDistance(), kMinDrawDistance);  // no keyframes: the floor
    RenderKeyframes_Load("no-such-track");  // the default table: 600
    views.RenderFrame();
    EXPECT_EQ(views.FrameDrawDistance(), 600.0f);
    RenderKeyframes_Free();
  }
  AppTrace_Enable(false);
}

TEST_F(Context, DesktopBelowEightBitsEndsWithCodeZero) {
  Render_SetDesktopDepthOverride(4);
  RecordTo();
  BMGL_installdisplay();
  testing_support::clear_errors();
  ctx_ = std::make_unique<GameRenderContext>("record", 0, false, "");
  EXPECT_FALSE(ctx_->Open());
  EXPECT_EQ(ctx_->ExitCode(), 0);
  ctx_ = std::make_unique<GameRenderContext>("nosuchdriver", 0, false, "");
  Render_SetDesktopDepthOverride(32);
  EXPECT_FALSE(ctx_->Open());
  EXPECT_EQ(ctx_->ExitCode(), 1);
}

TEST_F(Context, RaceDeInitPutsTheRenderStatesBack) {
  OpenContext();
  RenderState* rs = RenderState::Current();
  ASSERT_NE(rs, nullptr);
  rs->SetDepthFunc(3);
  Render_InitRace();
  EXPECT_NE(RenderKeyframes_Get(), nullptr);
  rs->SetDepthFunc(7);
  rs->SetFogMode(2);
  ClearCalls();
  Render_DeInitRace();
  EXPECT_EQ(rs->DepthFunc(), 3);
  const Trace c = Calls();
  // The whole cache is sent again (fog off), then state 21 = 0.
  EXPECT_NE(std::find(c.begin(), c.end(), "setstate 40 3"), c.end());
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.back(), "setstate 21 0");
  EXPECT_EQ(RenderKeyframes_Get(), nullptr);
}

TEST_F(Context, A3dfxDriverKeepsItsTextureMemoryWhole) {
  setenv("QUARRY_RECORD_ID", std::to_string(0x33444658u).c_str(), 1);
  OpenContext();
  const GfxCaps& caps = GfxCaps_Get();
  EXPECT_EQ(caps.fixedMemory, 1);
  EXPECT_EQ(caps.readbackUsable, 1);
  EXPECT_EQ(caps.chipKind, 0);
  EXPECT_EQ(caps.textureMemoryLeft, caps.textureMemory);
}

// ---- Primitives on the software driver ------------------------------------------------

TEST_F(Context, PrimDrawQuadLightsItsPixelsOnSoft) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  Prim_Init();
  GameRenderView* v = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xff000000u, 1, 100);
  ctx_->BeginView(v);
  // A quad 20 units ahead, 4 across: the game's forward axis is +z (the
  // view's matrix is turned for the library, which looks down -z).
  const Vec3 q[4] = {{-2, -2, 20}, {2, -2, 20}, {2, 2, 20}, {-2, 2, 20}};
  Prim_DrawQuad(q, 0xffff8000u);
  ctx_->EndView();
  QuarryEntries& e = QUARRY_entries();
  std::vector<uint16_t> px(640 * 480);
  ASSERT_EQ(e.readrect(0, 0, 640, 480, px.data()), 1);
  // 16-bit page: orange is 5-6-5 (31, 32, 0); the corners stay clear.
  const uint16_t orange = (31 << 11) | (32 << 5);
  EXPECT_EQ(px[240 * 640 + 320], orange);
  EXPECT_EQ(px[5 * 640 + 5], 0);
  int lit = 0;
  for (uint16_t p : px) lit += p == orange;
  // The view's 45 degrees go to the library as 90, a half-angle of 45
  // degrees across: 20 units at distance 20 fill the half-width of 320
  // pixels, so the 4-unit quad is 64 pixels on a side.
  EXPECT_GE(lit, 62 * 62);
  EXPECT_LE(lit, 66 * 66);
  Prim_Shutdown();
  delete v;
}

}  // namespace
