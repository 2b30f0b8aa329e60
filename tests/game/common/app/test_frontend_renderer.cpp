// The program's frontend renderer: the rooms' field of view reaches the
// first pass's 3D view only; the race's textures dropped and the frontend's
// dynamic-texture types made again.
#include <gtest/gtest.h>

#include <memory>

#include "game/common/app/frontend_renderer.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/dtex.h"
#include "library/bmgl2/include/display.h"
#include "tests/game/common/render/render_context_fixture.h"

class FrontendRendererTest : public RenderContextTest {};

TEST_F(FrontendRendererTest, TheRoomsFieldOfViewIsTheFirstPasss) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  FrontendRenderer r;
  r.SetRoomFieldOfView(30.0f);  // no views yet: nothing to set
  r.CreateViews();
  ASSERT_NE(r.View(0), nullptr);
  for (int32_t i = 0; i < 4; i += 2) EXPECT_FLOAT_EQ(r.View(i)->fov, FrontendRenderer::kFieldOfView) << i;
  r.SetRoomFieldOfView(37.5f);
  EXPECT_FLOAT_EQ(r.View(0)->fov, 37.5f);
  EXPECT_FLOAT_EQ(r.View(2)->fov, FrontendRenderer::kFieldOfView);
  r.DeleteViews();
}

// After a race the textures go and the pool is made again without types;
// the in-race options' step installs the frontend's twelve type budgets
// (fewer types where the driver stores several formats alike).
TEST_F(FrontendRendererTest, DynamicTextureTypesComeBackForTheFrontend) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  FrontendRenderer r;
  r.ReleaseRaceTextures();
  EXPECT_EQ(DTEX_typecount(), 0);
  r.CreateDynamicTextureTypes();
  EXPECT_GT(DTEX_typecount(), 0);  // the twelve budgets, as this driver's formats merge them
}
