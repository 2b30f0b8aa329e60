// The whole program's sample race by day and on the sample's wet night
// ("fe_rainnight.txt"'s words: the stadium_night track, WEATHER 1, TIME 1,
// HEADLIGHTS 1), headless on the software driver, one screenshot each at
// race tick 200 from the chase camera with the car on the grid.  The night
// frame must be much darker than the day's, show rain streaks against its
// sky (thin bright columns the day's smooth sky never has), and show the
// road ahead of the car lit by the headlights: brighter than the same road
// far ahead beyond the beam, and brighter than the moonlight level its
// faces get (a quarter of the day's colours).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_particles.h"
#include "game/common/render/night_lighting.h"
#include "game/common/render/particles.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"
#include "tools/lib/car_writer.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kShotTick = 200, kQuitTick = 204;

struct Point {
  float x = -1, y = -1;
};

// Road points on the car's line (screen places as the screenshot's frame
// drew them): in the beam 25 to 35 m ahead, and far beyond it.
struct Probes {
  bool taken = false;
  std::vector<Point> lit, far;
  // The class of the police car the beacon follows.
  int32_t beaconClass = -1;
  // The road half a metre behind the other car's tail lamps, and half way
  // between them.
  std::vector<Point> underLamps, betweenLamps;
};
Probes gProbes;

Point Project(const Vec3& p) {
  Point out;
  if (!testing_support::ProjectInMainView(p, &out.x, &out.y)) out = Point{};
  return out;
}

// The beacon run: the probes are taken once a police car's beacon lights
// the view, then the run ends (bounded by two minutes of race).
bool gWaitForBeacon = false;

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gWaitForBeacon) {
    if (gProbes.taken || gRace.tick > 448 + 120 * 64) return kActionExit;
    if (NightLighting_Beacon().car == nullptr) return 0;
  } else if (gRace.tick >= kQuitTick) {
    return kActionExit;
  }
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!car || gProbes.taken || gRace.tick < kShotTick) return 0;
  gProbes.taken = true;
  const Vec3 ahead = CarRow(car->body, 2), side = CarRow(car->body, 0);
  const Vec3 ground = car->position - CarRow(car->body, 1) * car->halfExtent.y;
  for (float d : {25.0f, 28.0f, 31.0f, 35.0f})
    for (float s : {-1.5f, 0.0f, 1.5f}) gProbes.lit.push_back(Project(ground + ahead * d + side * s));
  for (float s : {-1.5f, 0.0f, 1.5f}) gProbes.far.push_back(Project(ground + ahead * 160.0f + side * s));
  for (int32_t i = 0; i < gGameSetup.numCars; ++i) {
    const Car_tObj* other = Car_Get(i);
    if (!other || other == car || !other->setup || other->setup->startingPos != 0) continue;
    const Vec3 back = CarRow(other->body, 2) * -1.0f, across = CarRow(other->body, 0);
    const Vec3 road = other->position - CarRow(other->body, 1) * other->halfExtent.y;
    for (float d : {0.4f, 0.6f}) {
      const Vec3 p = road + back * (other->halfExtent.z + d);
      for (float s : {-tools::kRefCarLightX, tools::kRefCarLightX}) gProbes.underLamps.push_back(Project(p + across * s));
      gProbes.betweenLamps.push_back(Project(p));
    }
    break;
  }
  if (const Car_tObj* cop = NightLighting_Beacon().car) {
    gProbes.beaconClass = cop->setup ? cop->setup->carClass : -1;
  }
  return Controls_InterfaceBit(507);  // the screenshot action
}

struct Shot {
  std::vector<uint8_t> tga;
  Probes probes;
};

Shot RunOnce(const std::string& feLines) {
  gProbes = Probes{};
  Shot shot;
  testing_support::SampleRace race;
  race.tag = "wetnight";
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=3"};
  race.feLines = feLines;
  race.script = &Script;
  race.after = [&](const std::string& dir) { shot.tga = testing_support::Screenshots(dir)["Farwind00.tga"]; };
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  shot.probes = gProbes;
  // CORVANE_KEEP_SHOT=<prefix> keeps the screenshot as <prefix>day.tga or
  // <prefix>night.tga.
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"))
    std::ofstream(std::string(keep) + (feLines.empty() ? "day.tga" : "night.tga"), std::ios::binary)
        .write(reinterpret_cast<const char*>(shot.tga.data()), static_cast<std::streamsize>(shot.tga.size()));
  return shot;
}

using shownpixels::Rgb;

// A pixel of the race's screenshot.
Rgb At(const std::vector<uint8_t>& tga, int x, int y) { return shownpixels::TgaPixel(tga, kWidth, kHeight, x, y); }
Rgb At(const std::vector<uint8_t>& tga, const Point& p) {
  return At(tga, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

double MeanBrightness(const std::vector<uint8_t>& tga) {
  double sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) sum += At(tga, x, y).Sum() / 3.0;
  return sum / (kWidth * kHeight);
}

// Streak pixels in the sky between the HUD's top trays and the horizon: a
// pale grey pixel clearly brighter than the pixels three columns to either
// side (a drop is a thin column; the sky's colours change only slowly).
int StreakPixels(const std::vector<uint8_t>& tga) {
  int n = 0;
  for (int y = 80; y < 180; ++y)
    for (int x = 150; x < 490; ++x) {
      const Rgb c = At(tga, x, y), l = At(tga, x - 3, y), r = At(tga, x + 3, y);
      const bool grey = std::abs(c.r - c.b) < 40 && std::abs(c.g - c.b) < 40;
      if (grey && c.Sum() > l.Sum() + 45 && c.Sum() > r.Sum() + 45) ++n;
    }
  return n;
}

int Mean(const std::vector<uint8_t>& tga, const std::vector<Point>& points, int* count) {
  int sum = 0;
  *count = 0;
  for (const Point& p : points) {
    const Rgb c = At(tga, p);
    if (c.r < 0) continue;
    sum += c.Sum();
    ++*count;
  }
  return *count ? sum / *count : -1;
}

TEST(WetNightRace, DarkRainyAndLitAheadOfTheCar) {
  const Shot day = RunOnce("");
  const Shot night =
      RunOnce("TRACK_NAME = stadium_night\nWEATHER = 1\nTIME = 1\nHEADLIGHTS = 1\n");
  ASSERT_FALSE(day.tga.empty());
  ASSERT_FALSE(night.tga.empty());
  ASSERT_TRUE(night.probes.taken);

  const double dayMean = MeanBrightness(day.tga), nightMean = MeanBrightness(night.tga);
  EXPECT_LT(nightMean, 0.5 * dayMean) << "day " << dayMean << " night " << nightMean;

  const int dayStreaks = StreakPixels(day.tga), nightStreaks = StreakPixels(night.tga);
  EXPECT_LE(dayStreaks, 2);
  EXPECT_GE(nightStreaks, 10) << "day " << dayStreaks;

  // The road in the beam: the day shows road there (not the car or the
  // sky), the night shows it lit well above its moonlight and above the
  // road beyond the beam.
  int dayCount = 0, litCount = 0, farCount = 0;
  const int dayRoad = Mean(day.tga, day.probes.lit, &dayCount);
  const int lit = Mean(night.tga, night.probes.lit, &litCount);
  const int far = Mean(night.tga, night.probes.far, &farCount);
  ASSERT_GE(litCount, 6);
  ASSERT_GE(farCount, 1);
  ASSERT_GE(dayCount, 6);
  EXPECT_GT(lit, dayRoad / 4 + 45) << "day road " << dayRoad;
  EXPECT_GT(lit, far + 45) << "far " << far;
}

// The wet road mirrors the lamps: on the wet night, with the local car on
// the grid behind another, the road just behind the other car's tail lamps
// shows their red glow, the road half way between them (out of the glow,
// in the same headlight beam) does not.
TEST(WetNightRace, TheWetRoadGlowsRedUnderTheTailLampsAhead) {
  // Three racers: the local car at the back of the grid (place 2), a
  // computer car at its head (place 0) straight ahead on the same side.
  std::string grid = "NUMCARS = 3\nCAR[0].STARTINGPOS = 2\n";
  for (const char* line : {".TYPE = 0", ".CLASS = 2", ".TRANSMISSION = 1", ".FILENAME = refcar.crp",
                           ".SPECNAME = refcar", ".AISPECNAME = refcar", ".STARTINGPOS = 0"})
    grid += std::string("CAR[2]") + line + "\n";
  const Shot night = RunOnce("TRACK_NAME = stadium_night\nWEATHER = 1\nTIME = 1\nHEADLIGHTS = 1\n" + grid);
  ASSERT_TRUE(night.probes.taken);
  auto redness = [&](const std::vector<Point>& points, int* n) {
    int sum = 0;
    *n = 0;
    for (const Point& p : points) {
      const Rgb c = At(night.tga, p);
      if (c.r < 0) continue;
      sum += c.r - (c.g + c.b) / 2;
      ++*n;
    }
    return *n ? sum / *n : 0;
  };
  int under = 0, between = 0;
  const int glow = redness(night.probes.underLamps, &under), plain = redness(night.probes.betweenLamps, &between);
  ASSERT_GE(under, 2);
  ASSERT_GE(between, 1);
  EXPECT_GT(glow, plain + 20) << "between " << plain;
}

// The wet night with a police car (class 8, COPS on): at night every car
// starts with its lights on, so once the police car comes within range of
// the view its light bar's beacon follows it.
TEST(WetNightRace, ThePoliceCarsBeaconLightsTheView) {
  const std::string night = "TRACK_NAME = stadium_night\nWEATHER = 1\nTIME = 1\nHEADLIGHTS = 1\n";
  std::string cop = "NUMCARS = 3\nCOPS = 1\n";
  for (const char* line : {".TYPE = 0", ".CLASS = 8", ".TRANSMISSION = 1", ".FILENAME = refcar.crp",
                           ".SPECNAME = refcar", ".AISPECNAME = refcar", ".STARTINGPOS = 2"})
    cop += std::string("CAR[2]") + line + "\n";
  gWaitForBeacon = true;
  const Shot with = RunOnce(night + cop);
  gWaitForBeacon = false;
  EXPECT_EQ(with.probes.beaconClass, 8);
}


// The spray behind the cars' rear wheels on the wet night: once the cars
// run faster than spray needs, every spray particle of every car stays
// within a few metres above the road (a drop thrown up behind a wheel falls
// back within its life), and the spray is there at all.
struct SprayWatch {
  int32_t particles = 0;
  float highest = 0;  // above the car's centre, metres
};
SprayWatch gSpray;

uint64_t WatchTheSpray(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kCountdownOverTick + 20 * 64) return kActionExit;
  if (!gRace.countdownOver) return 0;
  for (int32_t i = 0; i < gGameSetup.numCars; ++i) {
    Car_tObj* car = Car_Get(i);
    R3DCarParticle* set = car ? CarParticles_ForCar(car) : nullptr;
    if (!set) continue;
    for (int32_t slot : {R3DCarParticle::kSpray, R3DCarParticle::kSpray + 1})
      for (const Particle* p = set->System(slot).Head(); p; p = p->next) {
        ++gSpray.particles;
        gSpray.highest = std::max(gSpray.highest, p->y - car->position.y);
      }
  }
  return 0;
}

TEST(WetNightRace, TheSprayBehindTheWheelsStaysLow) {
  gSpray = SprayWatch{};
  testing_support::SampleRace race;
  race.tag = "spray";
  race.words = {"FE=0", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.feLines = "TRACK_NAME = stadium_night\nWEATHER = 1\nTIME = 1\nHEADLIGHTS = 1\n";
  race.script = &WatchTheSpray;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  EXPECT_GT(gSpray.particles, 1000);
  EXPECT_LT(gSpray.highest, 3.0f) << "of " << gSpray.particles << " spray particles";
}

}  // namespace
