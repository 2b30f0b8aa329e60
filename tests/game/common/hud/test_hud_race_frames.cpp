// The sample race as a player sees it, checked on whole frames read back
// from the software driver (headless, LOCKSIM, the first car driven by the
// computer, a one-lap race): at the countdown the digit's white lies inside
// its glyph box; mid-race the shown gauge trays lie apart and every white
// pixel of the frame (the gauges' labels and the dials' figures) lies inside
// a shown tray; after the finish the medal ring shows in the place's colour
// at the display's centre.  Two runs give the same three frames byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/hud/hud_congrats.h"
#include "game/common/hud/hud_gauge_text.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_overlay.h"
#include "kiln/pc/quarry.h"
#include "tests/common/sample_race_run.h"

namespace {

struct Frame {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
  bool Empty() const { return rgb.empty(); }
  const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

struct Rect {
  int32_t x, y, w, h;
  bool Holds(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct Seen {
  Frame countdown, midRace, finish;
  std::vector<Rect> trays;        // the gauge trays shown mid-race
  std::vector<Rect> labelledTrays;  // of those, the trays of a label and a value
  int32_t place = 0;
};
Seen gSeen;
int32_t gFinishFrames = -1;

// The page on show, whole.
Frame ReadFrame() {
  Frame f;
  QuarryEntries& q = QUARRY_entries();
  f.w = QUARRY_displaywidth();
  f.h = QUARRY_displayheight();
  if (!q.readrect || !q.window || f.w <= 0 || f.h <= 0) return Frame{};
  const bool wide = QUARRY_displaydepth() >= 24;
  std::vector<uint8_t> px(static_cast<size_t>(f.w) * f.h * 4);
  const int32_t previous = QUARRY_currentwindow();
  q.window(QUARRY_WINDOW_VISIBLE);
  const int32_t ok = q.readrect(0, 0, f.w, f.h, px.data());
  if (previous > 0) q.window(previous);
  if (!ok) return Frame{};
  f.rgb.resize(static_cast<size_t>(f.w) * f.h * 3);
  for (size_t i = 0; i < static_cast<size_t>(f.w) * f.h; ++i) {
    if (wide) {
      f.rgb[3 * i] = px[4 * i + 2];
      f.rgb[3 * i + 1] = px[4 * i + 1];
      f.rgb[3 * i + 2] = px[4 * i];
    } else {
      const uint32_t v = px[2 * i] | uint32_t(px[2 * i + 1]) << 8;
      f.rgb[3 * i] = uint8_t(((v >> 11) & 31) * 255 / 31);
      f.rgb[3 * i + 1] = uint8_t(((v >> 5) & 63) * 255 / 63);
      f.rgb[3 * i + 2] = uint8_t((v & 31) * 255 / 31);
    }
  }
  return f;
}

// Last tick of frame 12 of the first countdown second (digit at scale 1,
// colour alpha 0xBF): ticks 256 + 51 to 256 + 54.
constexpr int32_t kCountdownTick = 256 + 52;
constexpr int32_t kMidRaceTick = 448 + 8 * 64;

uint64_t Watch(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  const int32_t t = gRace.tick;
  if (t > 448 + 240 * 64) return kActionExit;  // never hang
  // The frame on show was drawn at the current tick (steps follow the poll).
  if (gSeen.countdown.Empty() && t >= kCountdownTick && t <= 256 + 54) gSeen.countdown = ReadFrame();
  if (gSeen.midRace.Empty() && t >= kMidRaceTick) {
    gSeen.midRace = ReadFrame();
    for (int32_t g = 0; g <= static_cast<int32_t>(HudSlot::Mirror); ++g) {
      auto* tray = dynamic_cast<HTray*>(HudManager_Overlay(static_cast<HudSlot>(g)));
      if (!tray || tray->GetState() != kOverlayShown) continue;
      Rect r{};
      tray->GetDrawnPos(&r.x, &r.y);
      tray->GetSize(&r.w, &r.h);
      gSeen.trays.push_back(r);
      if (dynamic_cast<HComboTextVisual*>(tray)) gSeen.labelledTrays.push_back(r);
    }
  }
  // The medal, a second (32 passes of two ticks) after it showed.
  auto* medal = dynamic_cast<HCongrats*>(HudManager_Overlay(HudSlot::PlaceMessage));
  if (gFinishFrames < 0 && medal && medal->GetState() != kOverlayHidden && medal->Place() > 0) gFinishFrames = 0;
  if (gFinishFrames >= 0 && ++gFinishFrames == 32) {
    gSeen.finish = ReadFrame();
    gSeen.place = medal->Place();
    return kActionExit;
  }
  return 0;
}

Seen RunOnce() {
  gSeen = Seen{};
  gFinishFrames = -1;
  testing_support::SampleRace race;
  race.tag = "hudframes";
  // The scene's effects are off (the lamps' flares and their steam, added
  // light that whitens what lies behind it): what is white is the HUD's.
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=0", "CAR[0].AIDRIVE=1"};
  race.feLines = "NUM_LAPS = 1\nWIDTH = 640\nHEIGHT = 480\n";
  race.script = &Watch;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  return gSeen;
}

// The HUD's white (labels, figures).
bool White(const uint8_t* p) { return p[0] >= 240 && p[1] >= 240 && p[2] >= 240; }
// The countdown digit's near white (drawn at three quarters over the disc):
// light and grey, where the amber-tinted scene is yellow or dark.
bool Light(const uint8_t* p) {
  const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
  return lo >= 190 && hi - lo < 40;
}

TEST(HudRaceFrames, CountdownGaugesAndMedalOnTheSampleRaceFrames) {
  const Seen a = RunOnce();
  ASSERT_FALSE(a.countdown.Empty());
  ASSERT_FALSE(a.midRace.Empty());
  ASSERT_FALSE(a.finish.Empty());
  const int32_t cx = a.countdown.w / 2, cy = a.countdown.h / 2;

  // The countdown: "3" (45 x 58) and its overlay (47 x 60) centred on the
  // display; inside the amber disc every light pixel is the digit's.
  const Rect glyph{cx - 47 / 2 - 1, cy - 60 / 2 - 1, 47 + 2, 60 + 2};
  int32_t inside = 0, outside = 0;
  for (int32_t y = cy - 60; y <= cy + 60; ++y)
    for (int32_t x = cx - 60; x <= cx + 60; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > 60 * 60 || !Light(a.countdown.At(x, y))) continue;
      (glyph.Holds(x, y) ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);

  // Mid-race: the shown trays lie apart on the display; every white pixel
  // but a lamp's lies in one of them, and each label-and-value tray holds some.
  ASSERT_GE(a.trays.size(), 5u);
  ASSERT_FALSE(a.labelledTrays.empty());
  for (size_t i = 0; i < a.trays.size(); ++i) {
    const Rect& r = a.trays[i];
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= a.midRace.w && r.y + r.h <= a.midRace.h) << i;
    for (size_t k = i + 1; k < a.trays.size(); ++k) {
      const Rect& o = a.trays[k];
      EXPECT_TRUE(r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y) << i << " " << k;
    }
  }
  int32_t stray = 0;
  std::string where;
  for (int32_t y = 0; y < a.midRace.h; ++y)
    for (int32_t x = 0; x < a.midRace.w; ++x) {
      if (!White(a.midRace.At(x, y))) continue;
      if (std::none_of(a.trays.begin(), a.trays.end(), [&](const Rect& r) { return r.Holds(x, y); }) &&
          ++stray <= 5)
        where += std::to_string(x) + "," + std::to_string(y) + " ";
    }
  // A stadium lamp's glow far down the straight whitens a few pixels of
  // the scene; a label or figure drawn outside its tray whitens dozens.
  EXPECT_LE(stray, 8) << where;
  for (const Rect& r : a.labelledTrays) {
    int32_t white = 0;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x) white += White(a.midRace.At(x, y));
    EXPECT_GT(white, 10) << r.x << "," << r.y;
  }

  // The finish: the medal's ring in the colour of the place at the centre,
  // which the mid-race frame does not show.
  ASSERT_GE(a.place, 1);
  ASSERT_LE(a.place, 3);
  static const uint8_t kPlace[3][3] = {{255, 190, 2}, {180, 180, 180}, {195, 100, 5}};
  const uint8_t* want = kPlace[a.place - 1];
  auto ringPixels = [&](const Frame& f) {
    int32_t n = 0;
    for (int32_t y = cy - 64; y < cy + 64; ++y)
      for (int32_t x = cx - 64; x < cx + 64; ++x) {
        const uint8_t* p = f.At(x, y);
        n += std::abs(p[0] - want[0]) + std::abs(p[1] - want[1]) + std::abs(p[2] - want[2]) < 60;
      }
    return n;
  };
  EXPECT_GT(ringPixels(a.finish), 200);
  EXPECT_LT(ringPixels(a.midRace) * 4, ringPixels(a.finish));

  // Another run draws the same frames.
  const Seen b = RunOnce();
  EXPECT_TRUE(b.countdown.rgb == a.countdown.rgb);
  EXPECT_TRUE(b.midRace.rgb == a.midRace.rgb);
  EXPECT_TRUE(b.finish.rgb == a.finish.rgb);
}

}  // namespace
