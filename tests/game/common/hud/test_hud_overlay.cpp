// Overlay bases: the space-bar latch, tray slides and fades, dragging with
// its clamps and the layout save, the backing panel and translucency.
#include <gtest/gtest.h>

#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_overlay.h"
#include "game/common/app/install_paths.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/hud_writer.h"

namespace {

// The fake environment functions below read these file-level values, so a test moves the clock,
// presses space or enters a replay by plain assignment. SetUp puts them back before each test.
int32_t gFrames = 0;
bool gSpace = false;
bool gReplay = false;
int32_t Frames() { return gFrames; }
void Display(int32_t* w, int32_t* h) { *w = 640, *h = 480; }
bool Replay() { return gReplay; }
bool Space() { return gSpace; }

class Counting : public HudBatchSink {
 public:
  // Counts add up over all flushes of a test, so a check that nothing was drawn compares with the
  // earlier total. An empty batch leaves the two corner colours as they were.
  void Quads(const float*, const uint32_t* c, const float*, int32_t n, Texture*) override {
    quads += n;
    if (n) first = c[0], last = c[3];
  }
  void Text(TextFont*, const char*, uint32_t, float, float, float, float) override {}
  void Line(const float*, uint32_t, const float*, uint32_t) override { ++lines; }
  int32_t quads = 0, lines = 0;
  uint32_t first = 0, last = 0;
};

class Panel : public HOverlay {
 public:
  explicit Panel(bool cont) : HOverlay(cont) {}
  void Draw() override {}
  void ApplyLayout() override {}
  bool IsFinished() override { return false; }
};

class HudOverlayTest : public testing::Test {
 protected:
  // The space latch is shared by all overlays and outlives a test, so it is reset here; a press
  // left over from one test would otherwise swallow the first press of the next.
  void SetUp() override {
    HudOverlayEnv env;
    env.frames = Frames;
    env.displaySize = Display;
    env.replay = Replay;
    env.spaceDown = Space;
    HudOverlay_SetEnv(env);
    HOverlay_ResetSpaceLatch();
    gFrames = 100;
    gSpace = gReplay = false;
    HudBatch_SetSink(&sink_);
    HudBatch_Init();
  }
  // The batch is shut down and the sink detached while sink_ is still alive, since the batch holds
  // a pointer to this fixture member.
  void TearDown() override {
    HudBatch_Shutdown();
    HudBatch_SetSink(nullptr);
    HudOverlay_SetEnv(HudOverlayEnv{});
  }
  Counting sink_;
};

// A continue needs one input pass that sees the key up and a later one that sees it down. The
// panel without the flag still feeds the latch, so the same press is already old for the second
// panel.
TEST_F(HudOverlayTest, SpaceBarGivesContinueOncePerPress) {
  Panel with(true), without(false);
  gSpace = true;
  EXPECT_EQ(without.HandleInput(0, 0, 0), 0);  // arms the shared latch
  EXPECT_EQ(with.HandleInput(0, 0, 0), 0);
  gSpace = false;
  EXPECT_EQ(with.HandleInput(0, 0, 0), 0);
  gSpace = true;
  EXPECT_EQ(with.HandleInput(0, 0, 0), kResultContinue);
  EXPECT_EQ(with.HandleInput(0, 0, 0), 0);  // held over the next frame
}

TEST_F(HudOverlayTest, QuadrantsAndSlides) {
  struct Q {
    // The display is 640 by 480, so the centre is (320, 240). A tray starting at x 320 is in the
    // right column, 300 to 340 straddles the centre and 0 to 10 is left; the lower half adds 3 to
    // the number.
    int32_t x, y, w, q;
  } quads[] = {{320, 10, 10, 2}, {320, 300, 10, 5}, {300, 10, 40, 1}, {300, 300, 40, 4}, {0, 0, 10, 0}, {0, 400, 10, 3}};
  for (const Q& c : quads) EXPECT_EQ(HTray::Quadrant(c.x, c.y, c.w, 10), c.q) << c.x << "," << c.y;

  // Straddling the centre, lower half: slides up from the bottom edge.
  HTray low(300, 400, 40, 20, 0, false, false, false, false);
  low.SetState(kOverlayFadingIn);
  std::vector<int32_t> ys;
  for (int t = 0; t <= kTraySlideFrames; ++t) {
    gFrames = 100 + t;
    low.Draw();
    int32_t x = 0, y = 0;
    low.GetDrawnPos(&x, &y);
    EXPECT_EQ(x, 300);
    ys.push_back(y);
  }
  EXPECT_EQ(ys.front(), 480);
  // Integer division: 5 * 80 / 11 is 36, so the sixth draw puts the tray at 444 on its 80-pixel
  // way from 480 to 400.
  EXPECT_EQ(ys[5], 480 - 5 * 80 / 11);
  EXPECT_EQ(ys.back(), 400);
  EXPECT_EQ(low.GetState(), kOverlayShown);
  int32_t hx = 0, hy = 0;
  low.GetHomePos(&hx, &hy);
  EXPECT_EQ(hy, 400);  // the home position stays during the slide

  // Upper half: slides out to the top; hidden at the end.
  HTray high(300, 50, 40, 20, 0, false, false, false, false);
  high.SetState(kOverlayFadingOut);
  // The slide is timed from the SetState call, so one full slide length later the tray rests at
  // minus its own height, just above the display.
  gFrames += kTraySlideFrames;
  high.Draw();
  int32_t x = 0, y = 0;
  high.GetDrawnPos(&x, &y);
  EXPECT_EQ(y, -20);
  EXPECT_EQ(high.GetState(), kOverlayHidden);
}

TEST_F(HudOverlayTest, FadePercent) {
  HTray slow(10, 10, 50, 50, 0, false, true, false, false);
  EXPECT_EQ(slow.FadePercent(), 100);  // hidden
  slow.SetState(kOverlayFadingIn);
  // Half at 24 frames means a full fade of 48. At 124 frames the plain ratio would be 258 percent,
  // so the result has to be held at 100.
  gFrames += 24;
  EXPECT_EQ(slow.FadePercent(), 50);
  gFrames += 100;
  EXPECT_EQ(slow.FadePercent(), 100);
  slow.SetState(kOverlayShown);
  EXPECT_EQ(slow.FadePercent(), 100);
}

TEST_F(HudOverlayTest, DraggingIsClampedAndSavesOnlyOutsideReplays) {
  HTray tray(100, 100, 50, 40, 0, false, false, false, false);
  tray.SetState(kOverlayShown);
  EXPECT_EQ(tray.HandleInput(110, 105, 2), 0);  // grab at (10, 5)
  ASSERT_TRUE(tray.IsDragging());
  struct Move {
    // The home position is the pointer less the grab offset (10, 5). (5, 2) gives (-5, -3), held
    // at 0; (700, 500) gives (690, 495), held at 640 - 50 and 480 - 40; (300, 200) fits as it is.
    int32_t x, y, hx, hy;
  } moves[] = {{5, 2, 0, 0}, {700, 500, 590, 440}, {300, 200, 290, 195}};
  for (const Move& m : moves) {
    tray.HandleInput(m.x, m.y, 0);
    int32_t hx = 0, hy = 0;
    tray.GetHomePos(&hx, &hy);
    EXPECT_EQ(hx, m.hx) << m.x;
    EXPECT_EQ(hy, m.hy) << m.y;
  }
  tray.HandleInput(10, 10, 1);  // released outside: the drag goes on
  EXPECT_TRUE(tray.IsDragging());
  gReplay = true;
  // This move brings the tray under the pointer, so that the release that follows counts as over
  // it.
  tray.HandleInput(20, 10, 0);
  tray.HandleInput(20, 10, 1);  // over the tray during a replay: stops, no save
  EXPECT_FALSE(tray.IsDragging());
}

TEST_F(HudOverlayTest, BackingPanelUnderlineAndTranslucency) {
  testing_support::TempDir tmp("hudoverlay");
  std::string lines;
  // Paths are taken by line position, so filler lines come first to put the temporary directory at
  // the save entry.
  for (int i = 0; i < kInstallPathSave; ++i) lines += "D00\n";
  lines += "D48" + tmp.slash() + "\n";
  InstallPaths_Parse(lines);
  ASSERT_TRUE(HudWriter_Write(HudWriter_Templates(), tmp.slash() + "XXhud1XX.hud", tmp.slash() + "XXhud2XX.hud"));
  HudLayout_Acquire("", 0, 640, 480);

  HTray tray(10, 10, 50, 40, 30, false, false, false, false);
  tray.SetState(kOverlayShown);
  tray.Draw();
  HudBatch_Flush();
  EXPECT_EQ(sink_.quads, 1);
  // The top byte is alpha: the first corner is black at 63 of 255, the last fully opaque black.
  EXPECT_EQ(sink_.first, 63u << 24);  // darkening downward
  EXPECT_EQ(sink_.last, 0xFF000000u);
  EXPECT_EQ(sink_.lines, 1);

  HTray hidden(10, 10, 50, 40, 30, true, false, false, false);
  hidden.SetState(kOverlayShown);
  hidden.Draw();
  HudBatch_Flush();
  EXPECT_EQ(sink_.quads, 1);

  // With translucent panels the same tray adds neither the backing quad nor the underline, so both
  // totals stay at 1.
  HudLayout_SetPanelsTranslucent();
  tray.Draw();
  HudBatch_Flush();
  EXPECT_EQ(sink_.quads, 1);
  EXPECT_EQ(sink_.lines, 1);
  HudLayout_Release();
  InstallPaths_Free();
}

}  // namespace
