// The whole program's race on the farmland circuit under the sky the sample
// folder gives it (tracks/Sky/farmland.*, as the sampledata tool writes
// them: snow, fog, a storm, wind-driven clouds, an overcast far side),
// headless with the computer driving the first car, against the same race
// under the plain day sky: a screenshot from the chase camera on the grid
// (software driver), and, in winter, the sky on the far side of the loop
// (the recording driver, which draws nothing and so runs on cheaply).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/weather.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"
#include "tools/lib/sky_writer.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kNearShotTick = 200;

struct Point {
  float x = -1, y = -1;
};

struct Watch {
  bool wantFar = false;  // run on to the far side of the loop (no shot on the grid)
  bool nearShot = false, farShot = false;
  int32_t snowOnGrid = -1;   // live snowflakes at the first shot
  float blendNear = -1, blendFar = -1;
  uint32_t clearNear = 0, clearFar = 0;  // the sky's clear colour on the grid and far away
  bool flashed = false;      // a storm flash was active at some tick
  std::vector<Point> far;    // the road 160 m ahead of the car at the first shot
};
Watch gWatch;

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (const SkyFlash* f = SkyFlash_Get(); f && f->Active()) gWatch.flashed = true;
  const bool done = gWatch.wantFar ? gWatch.farShot : gWatch.nearShot;
  if (done || gRace.tick > kCountdownOverTick + 90 * 64) return kActionExit;
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  SkyManager* sky = SkyManager_Get();
  if (!car || !sky || gRace.tick < kNearShotTick) return 0;
  if (!gWatch.nearShot) {
    gWatch.nearShot = true;
    gWatch.snowOnGrid = Weather_Snow() ? Weather_Snow()->Live() : -1;
    gWatch.blendNear = sky->BlendValue();
    gWatch.clearNear = Sky_ClearColour();
    if (gWatch.wantFar) return 0;
    const Vec3 ahead = CarRow(car->body, 2), side = CarRow(car->body, 0);
    const Vec3 ground = car->position - CarRow(car->body, 1) * car->halfExtent.y;
    for (float s : {-1.0f, 0.0f, 1.0f}) {
      Point p;
      if (testing_support::ProjectInMainView(ground + ahead * 160.0f + side * s, &p.x, &p.y)) gWatch.far.push_back(p);
    }
    return Controls_InterfaceBit(507);  // the screenshot action
  }
  if (gWatch.wantFar && !gWatch.farShot && std::abs(Sky_CurrentNode() - 150) <= 6) {
    gWatch.farShot = true;
    gWatch.blendFar = sky->BlendValue();
    gWatch.clearFar = Sky_ClearColour();
    return 0;
  }
  return 0;
}

using shownpixels::Rgb;

// A pixel of the race's screenshot.
Rgb At(const std::vector<uint8_t>& tga, int x, int y) { return shownpixels::TgaPixel(tga, kWidth, kHeight, x, y); }

// The sky band between the HUD's top trays and the horizon.
constexpr int kSkyTop = 75, kSkyBottom = 140, kSkyLeft = 190, kSkyRight = 490;

// Flakes: pale pixels clearly brighter than the pixels three columns to
// either side (the clouds and the dome change only slowly across the band).
int Flakes(const std::vector<uint8_t>& tga) {
  int n = 0;
  for (int y = kSkyTop; y < kSkyBottom; ++y)
    for (int x = kSkyLeft; x < kSkyRight; ++x) {
      const Rgb c = At(tga, x, y), l = At(tga, x - 3, y), r = At(tga, x + 3, y);
      if (c.Sum() > 600 && c.Sum() > l.Sum() + 45 && c.Sum() > r.Sum() + 45) ++n;
    }
  return n;
}

// How far the road 160 m ahead is from the winter fog's colour (176, 184,
// 196): the largest channel difference over the probes.
int FromFog(const std::vector<uint8_t>& tga, const std::vector<Point>& probes) {
  int worst = -1;
  for (const Point& p : probes) {
    const Rgb c = At(tga, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    if (c.r < 0) continue;
    worst = std::max({worst, std::abs(c.r - 176), std::abs(c.g - 184), std::abs(c.b - 196)});
  }
  return worst;
}

struct Outcome {
  Watch watch;
  std::vector<uint8_t> nearShot;
};

// With `far`, through the recording driver to the far side of the loop.
Outcome RunFarmland(bool winter, bool far = false) {
  gWatch = Watch{};
  gWatch.wantFar = far;
  Outcome out;
  testing_support::SampleRace race;
  race.tag = winter ? "winter" : "farmday";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  if (far) race.words.push_back("DRIVER=record");
  race.feLines = "TRACK_NAME = farmland\n";
  race.script = &Script;
  race.before = [winter](const std::string& dir) {
    return winter ? tools::SkyWriter_WriteSampleWinterFiles(dir + "/tracks", "farmland")
                  : tools::SkyWriter_WriteSampleFiles(dir + "/tracks", "farmland");
  };
  race.after = [&](const std::string& dir) {
    auto shots = testing_support::Screenshots(dir);
    out.nearShot = shots["Farwind00.tga"];
  };
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  out.watch = gWatch;
  return out;
}

// Snow falls in front of the camera, the fog greys the road far ahead, a
// storm flashes in the clouds, and the far side of the loop, where the
// sky's blend turns to its overcast state and the snow and fog thicken, has
// a darker sky than the grid.  The plain day sky of the same track has none
// of these.
TEST(WinterRace, SnowFogStormAndAnOvercastFarSide) {
  const Outcome day = RunFarmland(false);
  const Outcome winter = RunFarmland(true);
  const Outcome far = RunFarmland(true, true);
  ASSERT_FALSE(day.nearShot.empty());
  ASSERT_FALSE(winter.nearShot.empty());
  ASSERT_TRUE(far.watch.farShot) << "the car never reached the loop's far side";
  ASSERT_FALSE(winter.watch.far.empty());

  EXPECT_GT(winter.watch.snowOnGrid, 0);
  EXPECT_EQ(day.watch.snowOnGrid, 0);
  const int flakesDay = Flakes(day.nearShot), flakesWinter = Flakes(winter.nearShot);
  EXPECT_EQ(flakesDay, 0);
  EXPECT_GT(flakesWinter, 40);

  const int fogDay = FromFog(day.nearShot, day.watch.far), fogWinter = FromFog(winter.nearShot, winter.watch.far);
  EXPECT_GT(fogDay, 60) << "the day's road far ahead";
  EXPECT_LT(fogWinter, 40) << "the winter's road far ahead";

  EXPECT_TRUE(winter.watch.flashed || far.watch.flashed);
  EXPECT_FALSE(day.watch.flashed);

  // The clear colour mixes the background's pale and slate ends by the
  // blend: (176, 184, 196) on the grid, near (92, 98, 112) far away.
  EXPECT_LT(far.watch.blendNear, 0.1f);
  EXPECT_GT(far.watch.blendFar, 0.8f);
  const auto sum = [](uint32_t c) { return int((c >> 16) & 255) + int((c >> 8) & 255) + int(c & 255); };
  EXPECT_GT(sum(far.watch.clearNear), 500);
  EXPECT_LT(sum(far.watch.clearFar), 340);
}

}  // namespace
