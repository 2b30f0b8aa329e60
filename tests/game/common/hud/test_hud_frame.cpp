// The HUD in a headless race frame on the software driver, read back pixel
// by pixel: the wide-screen bars, the pointer at the mouse and gone two
// seconds after it stopped, and a test overlay's picture, text and line
// drawn over each other in the batcher's flush order.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_race.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/texture.h"
#include "tests/game/common/hud/hud_fixture.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace {

int32_t gTick = 0;
int32_t gMouseX = 0, gMouseY = 0;

// A message overlay that draws a red picture, a white "8" on it and a green
// line across both.
class ProbeOverlay : public HRecordingOverlay {
 public:
  ProbeOverlay(HudOverlayClass cls, const HudOverlayArgs& args)
      : HRecordingOverlay(cls, args),
        picture(std::make_unique<HGraphicVisual>("probe", 0, 100, 100, 40, 40, false, false, true)),
        text(std::make_unique<HTextVisual>("probe.ffn", 0xFFFFFFFFu, 0, 104, 100, 30, 20, 0, false)) {}
  void Draw() override {
    picture->Draw();
    text->DrawText("8");
    const float line[8] = {90, 120, 0, 1, 150, 120, 0, 1};
    const uint32_t green[2] = {0xFF00FF00u, 0xFF00FF00u};
    HudBatch_AddLine(line, green);
  }
  std::unique_ptr<HGraphicVisual> picture;
  std::unique_ptr<HTextVisual> text;
};

HOverlay* MakeProbe(HudOverlayClass cls, const HudOverlayArgs& args) {
  return cls == HudOverlayClass::Countdown ? new ProbeOverlay(cls, args) : nullptr;
}

constexpr uint16_t kBlack = 0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kMagenta = 0xF81F;

class HudFrameTest : public BmglTest, protected HudFolder {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    saved_ = gGameSetup;
    GameSetup_ClearBlock();
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    gGameSetup.skyBlue = 255;
    MEM_initramsize(32u << 20);
    Make();
    WriteSheet("probe", {{0, 0, 16, 16, 0xFFFF0000u}});
    WriteSheet("Pointer", {{0, 0, 32, 32, 0xFFFF00FFu}});  // one colour to probe
    ASSERT_TRUE(ffn_builtin().WriteFile((HudFolder::tmp_ / "hud" / "probe.ffn").string()));
    gTick = 10, gMouseX = 0, gMouseY = 0;
    HudManagerEnv env;
    env.tick = [] { return gTick; };
    env.mouse = [](int32_t* x, int32_t* y) { *x = gMouseX, *y = gMouseY; };
    HudManager_SetEnv(env);
    HudOverlayFactory_SetMaker(MakeProbe);
  }
  void TearDown() override {
    HudManager_Destroy();
    HudOverlayFactory_SetMaker(nullptr);
    HudManager_SetEnv(HudManagerEnv{});
    views_.reset();
    Prim_Shutdown();
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    GfxOptions_Reset();
    Free();
    gGameSetup = saved_;
    BmglTest::TearDown();
    MEM_shutdown();
  }
  void Open() {
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
    ASSERT_TRUE(ctx_->Open());
    Prim_Init();
    views_ = std::make_unique<RaceViews>();
  }
  std::vector<uint16_t> Frame() {
    views_->RenderFrame();
    // The frame just flipped is the page on show.
    std::vector<uint16_t> px(640 * 480);
    QuarryEntries& e = QUARRY_entries();
    e.window(QUARRY_WINDOW_VISIBLE);
    EXPECT_EQ(e.readrect(0, 0, 640, 480, px.data()), 1);
    e.window(QUARRY_WINDOW_HIDDEN);
    return px;
  }
  static uint16_t At(const std::vector<uint16_t>& px, int x, int y) { return px[size_t(y) * 640 + size_t(x)]; }

  std::unique_ptr<GameRenderContext> ctx_;
  std::unique_ptr<RaceViews> views_;
  GameSetupBlock saved_;
};

TEST_F(HudFrameTest, LetterboxPointerAndFlushOrderOnThePixels) {
  Open();  // the main view fills the display ...
  gGameSetup.widescreen = 1;  // ... and the HUD's bars cover its top and bottom
  HudManager_Create();
  ctx_->Textures()->Upload();  // as the race start-up does after the HUD is made
  gMouseX = 400, gMouseY = 300;
  const std::vector<uint16_t> px = Frame();

  // Wide-screen bars: 480 x 0.15 + 2 = 74 rows at the top and the bottom.
  EXPECT_EQ(At(px, 320, 0), kBlack);
  EXPECT_EQ(At(px, 320, 73), kBlack);
  EXPECT_EQ(At(px, 320, 74), kBlue);
  EXPECT_EQ(At(px, 320, 405), kBlue);
  EXPECT_EQ(At(px, 320, 406), kBlack);
  EXPECT_EQ(At(px, 320, 479), kBlack);

  // The pointer at the mouse position.
  EXPECT_EQ(At(px, 416, 316), kMagenta);
  EXPECT_EQ(At(px, 398, 316), kBlue);

  // The probe: the picture under the text, the line over both.
  EXPECT_EQ(At(px, 135, 135), kRed);
  EXPECT_EQ(At(px, 95, 135), kBlue);
  int white = 0;
  for (int y = 100; y < 118; ++y)
    for (int x = 100; x < 140; ++x) white += At(px, x, y) == kWhite;
  EXPECT_GT(white, 0);
  int greenOnPicture = 0, greenOutside = 0;
  for (int y = 118; y <= 122; ++y) {
    greenOnPicture += At(px, 130, y) == kGreen;
    greenOutside += At(px, 145, y) == kGreen;
  }
  EXPECT_GE(greenOnPicture, 1);
  EXPECT_GE(greenOutside, 1);

  // 127 ticks after the last move the pointer is still there; at 128 gone.
  gTick += 127;
  EXPECT_EQ(At(Frame(), 416, 316), kMagenta);
  gTick += 1;
  EXPECT_EQ(At(Frame(), 416, 316), kBlue);

  // A picture redrawn from another image (the leader picture's way): a
  // green image in the same texture; a damaged one is refused.
  auto* probe = static_cast<ProbeOverlay*>(HudManager_Overlay(HudSlot::Countdown));
  FshWriter w;
  std::vector<uint8_t> green(16 * 16 * 4);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 0xFF, green[i + 3] = 0xFF;
  w.Add("gren", 0x7D, 16, 16, green);
  std::vector<uint8_t> bank = w.Build();
  const uint32_t at = fsh_entry_offset(bank, 0);
  auto* shape = reinterpret_cast<Shape*>(bank.data() + at);
  EXPECT_FALSE(probe->picture->ReplaceImage(shape, 100, 16, 32));  // shorter than its pixels
  EXPECT_TRUE(probe->picture->ReplaceImage(shape, int64_t(bank.size() - at), 16, 32));
  EXPECT_EQ(At(Frame(), 135, 135), kGreen);
  testing_support::clear_errors();
}

// The frame's mirror pass: drawn only while the HUD's mirror is fully shown
// and no replay plays back, with a third of the frame's draw distance (at
// least 50), the sky's horizon only and the mirror flag cleared after it.
TEST_F(HudFrameTest, TheMirrorViewIsDrawnWhileTheMirrorIsShownOutsideReplays) {
  Open();
  HudManager_Create();
  ctx_->Textures()->Upload();
  GameRenderView* mirror = GameView_CreateMirrorView(0.3f, 0.05f, 0.7f, 0.25f, 0.15f, 700.0f);
  ASSERT_NE(mirror, nullptr);
  ASSERT_EQ(GameView_MirrorView(), mirror);
  struct Case {
    int32_t state, replay;
    bool drawn;
  } cases[] = {{kOverlayShown, 0, true},  {kOverlayFadingIn, 0, false}, {kOverlayShown, 2, false},
               {kOverlayShown, 3, false}, {kOverlayShown, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mirror state " << c.state << " replay " << c.replay);
    gGameSetup.replay = c.replay;
    HudManager_Overlay(HudSlot::Mirror)->SetState(c.state);
    mirror->drawDistance = -1.0f;
    mirror->skyMode = 0;
    Frame();
    if (c.drawn) {
      EXPECT_FLOAT_EQ(mirror->drawDistance, std::max(views_->FrameDrawDistance() * 0.33333334f, 50.0f));
      EXPECT_EQ(mirror->skyMode, 1);
    } else {
      EXPECT_EQ(mirror->drawDistance, -1.0f);
    }
    EXPECT_EQ(RaceCamera_View().viewFlags & 0x10, 0);
  }
  gGameSetup.replay = 0;
}

// The two views cull opposite windings (the mirror view sees the world
// reversed), and on a mirrored track both swap: the main view culls with
// mode 1 and the mirror view with mode 2.
TEST_F(HudFrameTest, AMirroredTrackSwapsTheViewsCullModes) {
  Open();
  HudManager_Create();
  ctx_->Textures()->Upload();
  ASSERT_NE(GameView_CreateMirrorView(0.3f, 0.05f, 0.7f, 0.25f, 0.15f, 700.0f), nullptr);
  HudManager_Overlay(HudSlot::Mirror)->SetState(kOverlayShown);
  AppTrace_Enable(true);
  for (int32_t mirrored : {0, 1, 0}) {
    SCOPED_TRACE(testing::Message() << "MIRROR " << mirrored);
    gGameSetup.mirror = mirrored;
    AppTrace_Take();
    Frame();
    std::vector<std::string> culls;
    for (const std::string& t : AppTrace_Take())
      if (t.rfind("DrawViewContents cull ", 0) == 0) culls.push_back(t.substr(22));
    // The main view, then the mirror view.
    EXPECT_EQ(culls, mirrored ? (std::vector<std::string>{"1", "2"}) : (std::vector<std::string>{"2", "1"}));
  }
  AppTrace_Enable(false);
  gGameSetup.mirror = 0;
}

TEST_F(HudFrameTest, DirectGraphicsAndImmediateTextsDrawAtOnce) {
  Open();
  gGameSetup.widescreen = 0;
  HudManager_Create();  // the caches of the HUD
  HGraphicVisual direct("probe", 0, 300, 200, 20, 20, true, false, true);
  HTextVisual text("probe.ffn", 0x8000FF00u, 0, 400, 200, 30, 20, 0, false);
  ctx_->Textures()->Upload();
  Frame();  // a frame on show; the drawing below goes to the hidden page
  GameRenderView* v = ctx_->CreateView(GameRenderView::kHud, 0, 0, 1, 1, 0xFF000000u, 1, 100);
  ctx_->BeginView(v);
  ctx_->SetScreenProjection(v);
  direct.Draw();
  HudLayout_SetPanelsDrawn();
  text.DrawText("8", true);
  EXPECT_EQ(HudBatch_TexturedTotal(), 0);  // nothing queued
  EXPECT_EQ(HudBatch_TextCount(), 0);
  ctx_->EndView();
  std::vector<uint16_t> px(640 * 480);
  ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
  EXPECT_EQ(At(px, 310, 210), kRed);
  int green = 0;
  for (int y = 200; y < 220; ++y)
    for (int x = 400; x < 420; ++x) green += At(px, x, y) != kBlack;
  EXPECT_GT(green, 0);
  delete v;
}

}  // namespace
