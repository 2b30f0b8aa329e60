// The start countdown on the recording sink: the ticks 255, 256, 319, 320,
// 448 and 449, the game types without it, the reduced look, an open panel
// and replays.
#include "game/common/hud/hud_gauge_countdown.h"

#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

class Countdown : public GaugeTest {
 protected:
  // One frame at tick t: the quads drawn and the wedges swept.
  std::vector<Drawn> At(H321Go& go, int32_t t, int* wedges) {
    gRace.tick = t;
    go.Draw();
    *wedges = static_cast<int>(Prim_TakeDrawn().size());
    return Flush();
  }
  static uint32_t AlphaOf(uint32_t c) { return c >> 24; }
};

TEST_F(Countdown, PhasesFramesAndColoursOverTheThreeSeconds) {
  struct Case {
    int32_t t, phase, frame;
  } cases[] = {{256, 0, 0}, {319, 0, 15}, {320, 1, 0}, {383, 1, 15}, {384, 2, 0}, {448, 2, 0}, {300, 0, 10}};
  for (const Case& c : cases) {
    int32_t p = -1, f = -1;
    H321Go::PhaseAndFrame(c.t, &p, &f);
    EXPECT_EQ(p, c.phase) << c.t;
    EXPECT_EQ(f, c.frame) << c.t;
  }
  EXPECT_EQ(H321Go::OverlayColour(0, false), 0x00FFFFFFu);
  EXPECT_EQ(H321Go::OverlayColour(9, false), 0x20FFFFFFu);  // (9 mod 8) x 32
  EXPECT_EQ(H321Go::OverlayColour(9, true), 0xFF000000u);
  EXPECT_EQ(H321Go::FadingColour(0), 0x00FFFFFFu);  // 256 kept to 8 bits
  EXPECT_EQ(H321Go::FadingColour(1), 0x00FFFFFFu);
  EXPECT_EQ(H321Go::FadingColour(2), 0x80FFFFFFu);
}

TEST_F(Countdown, ShownFromTick256ToTick448) {
  Open();
  H321Go go;
  int wedges = 0;
  auto d = At(go, 255, &wedges);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(go.GetState(), kOverlayHidden);

  // Tick 256: disc, outline, crosshair, O0 with alpha 0 and one wedge.
  d = At(go, 256, &wedges);
  EXPECT_EQ(go.GetState(), kOverlayShown);
  EXPECT_EQ(Count(d, "quad"), 3);
  EXPECT_EQ(Count(d, "line"), 2);
  EXPECT_EQ(wedges, 1);
  EXPECT_EQ(go.Overlay(0).Colours()[0], 0x00FFFFFFu);

  // Tick 319: frame 15, the whole screen swept, Z0 at scale 1 in the centre.
  d = At(go, 319, &wedges);
  EXPECT_EQ(wedges, 16);
  EXPECT_EQ(Count(d, "quad"), 4);
  EXPECT_EQ(go.Zoom(0).Colours()[0], 0x80FFFFFFu);
  const float* z = go.Zoom(0).Quad();
  EXPECT_EQ(z[0], 320 - 22);
  EXPECT_EQ(z[4], 320 + 22);
  EXPECT_EQ(z[1], 240 - 29);

  // Tick 320: Z0 held, O0 fading with alpha 0, O1 with alpha 0.
  d = At(go, 320, &wedges);
  EXPECT_EQ(wedges, 1);
  EXPECT_EQ(Count(d, "quad"), 5);  // disc, outline, Z0 held, O1, O0
  EXPECT_EQ(go.Zoom(0).Colours()[0], kCountdownHeldColour);
  EXPECT_EQ(AlphaOf(go.Overlay(0).Colours()[0]), 0u);
  EXPECT_EQ(AlphaOf(go.Overlay(1).Colours()[0]), 0u);

  // Tick 448 is still drawn; 449 hides the overlay.
  d = At(go, 448, &wedges);
  EXPECT_FALSE(d.empty());
  d = At(go, 449, &wedges);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(wedges, 0);
  EXPECT_EQ(go.GetState(), kOverlayHidden);
}

TEST_F(Countdown, ZoomedDigitsGrowFromEightTimesTheirSize) {
  Open();
  H321Go go;
  int wedges = 0;
  At(go, 256 + 22, &wedges);  // m = 22: frame 5, scale 8
  const float* z = go.Zoom(0).Quad();
  EXPECT_EQ(z[4] - z[0], 360.0f);  // 45 x 8
  EXPECT_EQ(go.Zoom(0).Colours()[0], 0x3FFFFFFFu);
}

TEST_F(Countdown, NothingInSomeGameTypesInReplaysAndTheReducedLookHoldsStill) {
  Open();
  int wedges = 0;
  for (int32_t type : {6, 7, 8}) {
    gGameSetup.feGameType = type;
    H321Go go;
    for (int32_t t : {256, 300, 448}) EXPECT_TRUE(At(go, t, &wedges).empty()) << type;
    EXPECT_EQ(wedges, 0);
  }
  gGameSetup.feGameType = 0;
  gGameSetup.replay = 2;
  H321Go replay;
  EXPECT_TRUE(At(replay, 300, &wedges).empty());
  gGameSetup.replay = 0;

  HudGauge_SetReducedLook(true);
  H321Go reduced;
  auto d = At(reduced, 256 + 40, &wedges);  // frame 9: a zooming frame
  EXPECT_EQ(Count(d, "quad"), 3);           // disc, outline, O0 only
  EXPECT_EQ(reduced.Overlay(0).Colours()[0], 0xFF000000u);
  d = At(reduced, 321, &wedges);  // phase 1: no held digit, no fading one
  EXPECT_EQ(Count(d, "quad"), 3);
}

}  // namespace
}  // namespace gauge_test
