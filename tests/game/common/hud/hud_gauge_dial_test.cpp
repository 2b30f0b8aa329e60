// Dial gauges on the recording sink: the needle at N - 1 and beyond, N = 1,
// the start-angle example, faces by units and night, the hub by needle
// style, translucency, and the guards for bad setup values.
#include "game/common/hud/hud_gauge_dial.h"

#include <cmath>

#include "game/common/sim/car_specs.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

class DialGauges : public GaugeTest {
 protected:
  void Speedo(int32_t start, int32_t dpu, int32_t units, int32_t style = 0) {
    gGameSetup.speedoStartAngle = start;
    gGameSetup.speedoDegreesPerUnit = dpu;
    gGameSetup.speedoTotalUnits = units;
    gGameSetup.needleStyle = style;
    gGameSetup.needlePivot = 10;
  }
  // Direction (degrees, y up) from the dial's centre to the needle's tip.
  static double TipAngle(HDial& d) {
    const float* q = d.Needle().Quad();
    int32_t cx = 0, cy = 0;
    d.Centre(&cx, &cy);
    const double tx = (q[0] + q[4]) / 2 - cx, ty = -((q[1] + q[5]) / 2 - cy);
    return std::atan2(ty, tx) * 180.0 / 3.141592653589793;
  }
};

TEST_F(DialGauges, StartAngleExampleAndTheLastUnit) {
  Open();
  Speedo(-45, 1500, 181);
  HSpeedometer dial;
  dial.SetState(kOverlayShown);
  dial.DrawNeedle(180);
  EXPECT_NEAR(TipAngle(dial), -45.0, 0.2);  // lower right
  const std::vector<float> last(dial.Needle().Quad(), dial.Needle().Quad() + 16);
  dial.DrawNeedle(0);
  EXPECT_NEAR(TipAngle(dial), -135.0, 0.3);  // 225 degrees: lower left
  // A value of N or more shows unit N - 1; a negative one unit 0.
  dial.DrawNeedle(181);
  EXPECT_EQ(std::vector<float>(dial.Needle().Quad(), dial.Needle().Quad() + 16), last);
  dial.DrawNeedle(5000);
  EXPECT_EQ(std::vector<float>(dial.Needle().Quad(), dial.Needle().Quad() + 16), last);
  dial.DrawNeedle(-4);
  EXPECT_NEAR(TipAngle(dial), -135.0, 0.3);
  // The tip reaches height - pivot from the centre: 74 - 10 for style 0.
  const float* q = dial.Needle().Quad();
  int32_t cx = 0, cy = 0;
  dial.Centre(&cx, &cy);
  EXPECT_NEAR(std::hypot((q[0] + q[4]) / 2 - cx, (q[1] + q[5]) / 2 - cy), 64.0, 0.5);
}

TEST_F(DialGauges, OneUnitPointsAtTheStartAndUnitCountsAreClamped) {
  Open();
  Speedo(90, 1000, 1);
  HSpeedometer one;
  one.SetState(kOverlayShown);
  for (int v : {0, 1, 50}) {
    one.DrawNeedle(v);
    EXPECT_NEAR(TipAngle(one), 90.0, 0.2) << v;
  }
  Speedo(0, 1000, 5000);
  HSpeedometer many;
  EXPECT_EQ(many.Units(), kDialMaxUnits);
  Speedo(0, 1000, -3);
  HSpeedometer none;
  EXPECT_EQ(none.Units(), 1);
}

TEST_F(DialGauges, HubOnlyForStyleZeroNoNeedleForABadStyleBackingUnlessTranslucent) {
  Open();
  struct Case {
    int32_t style;
    bool translucent;
    int quads;  // backing, face, needle, hub
  } cases[] = {{0, false, 4}, {1, false, 3}, {4, false, 3}, {0, true, 3}, {3, true, 2}, {7, false, 2}, {-1, false, 2}};
  for (const Case& c : cases) {
    Speedo(-45, 1500, 181, c.style);
    HudLayout_SetTranslucency(c.translucent ? 1 : 0);
    HSpeedometer dial;
    dial.SetState(kOverlayShown);
    Flush();
    dial.DrawNeedle(20);
    EXPECT_EQ(Count(Flush(), "quad"), c.quads) << c.style << " " << c.translucent;
  }
  int32_t w = 0, h = 0;
  EXPECT_FALSE(HDial_NeedleSize(5, &w, &h));
  EXPECT_TRUE(HDial_NeedleSize(2, &w, &h));
  EXPECT_EQ(w, 18);
  EXPECT_EQ(h, 65);
}

TEST_F(DialGauges, FacesByUnitsAndNight) {
  struct Case {
    int32_t units, night;
    const char* speedo;
    const char* needle;
    const char* tach;
  } cases[] = {{0, 0, "speedK", "needle2", "tach"},
               {0, 1, "speedKN", "needle2N", "tachN"},
               {1, 0, "speedM", "needle2", "tach"},
               {1, 1, "speedMN", "needle2N", "tachN"}};
  gGameSetup.speedoStyleKmh = 1;
  gGameSetup.speedoStyleMph = 0;
  for (const Case& c : cases) {
    gGameSetup.speedUnits = c.units;
    gGameSetup.time = c.night;
    const HDialSpec s = HSpeedometer::Spec();
    EXPECT_STREQ(s.faceSheet, c.speedo);
    EXPECT_STREQ(s.needleSheet, c.needle);
    EXPECT_EQ(s.faceImage, c.units == 0 ? 1 : 0);
    EXPECT_STREQ(HTach::Spec().faceSheet, c.tach);
  }
}

TEST_F(DialGauges, RevCounterScaleRestAndGuards) {
  Open();
  CarSpecs specs{};
  specs.maxRpm = 7500;
  cars_[0].specs = &specs;
  gGameSetup.tachTotalUnits = 900;
  gGameSetup.tachDegreesPerUnit = 300;
  HTach tach;
  EXPECT_FLOAT_EQ(tach.RevScale(), 6750.0f / 7500.0f);
  EXPECT_EQ(tach.UnitFor(0.0f), 75);
  EXPECT_EQ(tach.UnitFor(7500.0f), 750);
  specs.maxRpm = 0;  // no maximum: no division by zero, the needle rests
  HTach still;
  EXPECT_EQ(still.RevScale(), 0.0f);
  EXPECT_EQ(still.UnitFor(6000.0f), 75);
  EXPECT_EQ(still.UnitFor(-1e30f), 75);
  // Drawn only under Tach option 2.
  HudLayout_SetTach(1);
  tach.SetState(kOverlayShown);
  tach.Draw();
  EXPECT_TRUE(Flush().empty());
  HudLayout_SetTach(2);
  tach.Draw();
  EXPECT_GE(Count(Flush(), "quad"), 2);
}

}  // namespace
}  // namespace gauge_test
