// Damage gauges on the recording sink: the colour ramp, the flipped parts,
// percentages and bars, the mission label colours and bounded texts.
#include "game/common/hud/hud_gauge_damage.h"

#include <cmath>

#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

TEST(HudDamage, RampLevelsAndBoundedValues) {
  struct Case {
    float zone;
    uint32_t colour;
  } cases[] = {{0.0f, 0x55058228u},   {9.99f, 0x55058228u}, {10.0f, 0xAA058228u}, {45.0f, 0xAAFFE100u},
               {100.0f, 0xAADC1905u}, {150.0f, 0xAADC1905u}, {-5.0f, 0x55058228u}, {NAN, 0x55058228u}};
  for (const Case& c : cases) EXPECT_EQ(kDamageRamp[HudDamage_Level(c.zone)], c.colour) << c.zone;
  EXPECT_EQ(HudDamage_Level(100.0f), 10);
  struct Text {
    int32_t v;
    const char* out;
  } texts[] = {{0, "0%"}, {7, "7%"}, {100, "100%"}, {1234, "999%"}, {-3, "0%"}};
  for (const Text& t : texts) {
    char out[5];
    HTextDamage::FormatValue(t.v, out);
    EXPECT_STREQ(out, t.out) << t.v;
  }
  EXPECT_EQ(HGraphicDamage::FlippedOffset(HGraphicDamage::kParts[0]), 37);
  EXPECT_EQ(HGraphicDamage::FlippedOffset(HGraphicDamage::kParts[2]), 43);
  EXPECT_EQ(HGraphicDamage::FlippedOffset(HGraphicDamage::kParts[3]), 32);
}

class DamageGauges : public GaugeTest {};

TEST_F(DamageGauges, PictureColoursPartsByZoneAndDrawsTheLowerHalfFlipped) {
  Open();
  HudLayout_SetDamage(1);
  cars_[0].damageZones[2] = 45.0f;   // part A as drawn
  cars_[0].damageZones[0] = 100.0f;  // part A flipped
  HGraphicDamage pic;
  pic.SetState(kOverlayShown);
  pic.Draw();
  const auto d = Flush();
  // The tray's backing first (untextured quads are drawn before the
  // sheets'), then six parts, A, C and D again flipped, the outline twice.
  std::vector<const Drawn*> textured;
  for (const Drawn& x : d)
    if (x.kind == "quad") textured.push_back(&x);
  ASSERT_EQ(textured.size(), 12u);
  textured.erase(textured.begin());
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(kHudDamagePicture, &x, &y);
  // Part A: at (2, 2) in the picture, 13 high; again 37 lower, less one.
  EXPECT_EQ(textured[0]->colours[0], 0xAAFFE100u);
  EXPECT_EQ(textured[0]->xyzw[1], static_cast<float>(y + 2));
  EXPECT_EQ(textured[1]->colours[0], 0xAADC1905u);
  EXPECT_EQ(textured[1]->xyzw[1], static_cast<float>(y + 2 + 37 - 1));
  EXPECT_EQ(textured[1]->xyzw[9], static_cast<float>(y + 2 + 37 - 1 + 13));
  EXPECT_GT(textured[1]->uv[1], textured[1]->uv[5]);  // flipped UVs
  // Part B (zone 1 untouched) once, never flipped.
  EXPECT_EQ(textured[2]->colours[0], 0x55058228u);
  EXPECT_EQ(textured[2]->xyzw[1], static_cast<float>(y + 5));
  EXPECT_EQ(Texts(d), (std::vector<std::string>{"0%", "100%", "T12"}));
  // The underline, then both bar halves once per outline thickness (1 in
  // the templates).
  EXPECT_EQ(Count(d, "line"), 3);


  HudLayout_SetDamage(2);
  pic.Draw();
  EXPECT_TRUE(Flush().empty());
}

TEST_F(DamageGauges, RowsShowPercentagesOrBars) {
  Open();
  cars_[0].damageZones[1] = 100.0f;  // engine 100, body 100 / 12
  HTextDamage rows;
  rows.SetState(kOverlayShown);
  int32_t v[4];
  HTextDamage::RowValues(v);
  EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{100, 0, 8, 0}));

  HudLayout_SetDamage(3);
  gGameSetup.damageDisplay = 3;
  rows.Draw();
  auto d = Flush();
  EXPECT_EQ(Texts(d), (std::vector<std::string>{"T13", "T14", "T15", "T16", "T12", "100%", "0%", "8%", "0%"}));
  EXPECT_EQ(Count(d, "quad"), 1);  // the tray only

  HudLayout_SetDamage(2);
  gGameSetup.damageDisplay = 2;
  rows.Draw();
  d = Flush();
  EXPECT_EQ(Texts(d).size(), 5u);  // names and label, no values
  std::vector<const Drawn*> rects;
  for (const Drawn& x : d)
    if (x.kind == "quad") rects.push_back(&x);
  // Tray, then row 0 full (no background), rows 1-3 bar and background.
  ASSERT_EQ(rects.size(), 8u);
  const uint32_t bar = HudLayout_GetDamageBarColour(), back = HudLayout_GetDamageBarBackColour();
  int32_t x = 0, y = 0, W = 0, H = 0;
  HudLayout_GetPixelPos(kHudDamageText, &x, &y);
  HudLayout_GetSize(kHudDamageText, &W, &H);
  EXPECT_EQ(rects[1]->colours[0], bar);
  EXPECT_EQ(rects[1]->xyzw[0], static_cast<float>(x + 4));
  EXPECT_EQ(rects[1]->xyzw[4], static_cast<float>(x + W - 4));
  EXPECT_EQ(rects[2]->colours[0], bar);  // row 1: an empty bar
  EXPECT_EQ(rects[2]->xyzw[0], rects[2]->xyzw[4]);
  EXPECT_EQ(rects[3]->colours[0], back);  // and the whole background
  EXPECT_EQ(rects[3]->xyzw[0], static_cast<float>(x + 4));
  EXPECT_EQ(rects[3]->xyzw[4], static_cast<float>(x + W - 4));
  EXPECT_EQ(rects[3]->xyzw[9] - rects[3]->xyzw[1], static_cast<float>(HudLayout_GetDamageBarHeight()));
}

TEST_F(DamageGauges, MissionLabelYellowUnderTheRedSchemeElseRed) {
  Open();
  gGameSetup.feGameType = 9;
  gGameSetup.factoryDriverDamageLimit = 5;
  EXPECT_EQ(HudDamage_LabelColour(), HudLayout_GetTextColour());
  for (float& z : cars_[0].damageZones) z = 6.0f;  // mean 6 passes the limit 5
  bool sawRed = false, sawOther = false;
  for (int32_t scheme = 0; scheme <= 3; ++scheme) {
    HudLayout_SetDispCols(scheme);
    const bool red = HudLayout_GetDispColour() == 0xCCFF0606u;
    EXPECT_EQ(HudDamage_LabelColour(), red ? 0xCCFFFF00u : 0xCCFF0000u) << scheme;
    (red ? sawRed : sawOther) = true;
  }
  EXPECT_TRUE(sawRed && sawOther);
  gGameSetup.factoryDriverDamageLimit = -1;
  EXPECT_EQ(HudDamage_LabelColour(), HudLayout_GetTextColour());
}

}  // namespace
}  // namespace gauge_test
