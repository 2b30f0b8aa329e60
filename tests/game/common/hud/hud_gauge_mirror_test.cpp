// The mirror tray: its view follows a drag in the same frame, its frame is
// drawn only while it stands still, it fades when switched off and draws
// nothing during replay playback.
#include "game/common/hud/hud_gauge_mirror.h"

#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

class Mirror : public GaugeTest {};

TEST_F(Mirror, ViewFollowsADragAndTheFrameWaitsForStillness) {
  Open();
  HudLayout_SetRearViewOn();
  HRearview mirror;
  mirror.SetState(kOverlayShown);
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudMirror, &x, &y);
  HudLayout_GetSize(kHudMirror, &w, &h);
  EXPECT_FLOAT_EQ(mirror.Viewport()[0], static_cast<float>(x) / 640.0f);
  EXPECT_FLOAT_EQ(mirror.Viewport()[3], static_cast<float>(y + h) / 480.0f);
  mirror.Draw();  // first frame: the tray was elsewhere (0, 0) before
  Flush();
  mirror.Draw();
  auto d = Flush();
  const int framed = Count(d, "quad");
  EXPECT_GT(framed, 1);  // panel hidden; the bevelled frame's quads

  // Drag by 30, 20: the view moves in the same call.
  mirror.HandleInput(x + 5, y + 5, 2);
  mirror.HandleInput(x + 35, y + 25, 0);
  EXPECT_FLOAT_EQ(mirror.Viewport()[0], static_cast<float>(x + 30) / 640.0f);
  EXPECT_FLOAT_EQ(mirror.Viewport()[1], static_cast<float>(y + 20) / 480.0f);
  mirror.Draw();
  EXPECT_EQ(Count(Flush(), "quad"), 0);  // moved since the last frame: no frame
  mirror.Draw();
  EXPECT_EQ(Count(Flush(), "quad"), framed);
  EXPECT_FALSE(mirror.IsDisabled());
}

TEST_F(Mirror, SwitchedOffItFadesWithItsPanelAndReplaysShowNothing) {
  Open();
  HudLayout_SetRearViewOn();
  HRearview mirror;
  mirror.SetState(kOverlayShown);
  HudLayout_SetRearViewOff();
  EXPECT_TRUE(mirror.IsDisabled());
  mirror.Draw();
  EXPECT_TRUE(Flush().empty());
  mirror.SetState(kOverlayFadingOut);
  mirror.Draw();
  const auto d = Flush();
  EXPECT_GE(Count(d, "quad"), 1);  // the panel shows while fading
  gGameSetup.replay = 3;
  HudLayout_SetRearViewOn();
  mirror.SetState(kOverlayShown);
  mirror.Draw();
  EXPECT_TRUE(Flush().empty());
}

}  // namespace
}  // namespace gauge_test
