// The car's chrome, the night stadium's lamps on the cars and the
// headlights' pool in the whole program's frames (headless races on the
// sample data, software driver, chase camera):
// - on the grid by day the car's body is brighter with car chrome than
//   without (the reflection pass), and full chrome differs again from the
//   reflection alone (the sky mirrored on the body); the body stays red
//   under its reflections;
// - at night, driving past a lamp, the body is brighter where the lamps are
//   registered (effects level 3) than where they are not (level 1), and
//   the car's lighting took the lamp's projected light;
// - with the sun's highlight on, the roof glints on the grid;
// - at night the road ahead of the car is brighter with "HEADLIGHTS" on
//   (the headlight texture's pool) than with it off (the vertex light
//   alone), and the "gl" driver lights it as "soft" does;
// - by day the other car's side keeps its green at every chrome level;
// - in a bend a blue car stays blue at every chrome level;
// - by a lamp the roof is the paint lit, in both drivers, also off the road
//   on the verge beside one.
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
#include "game/common/render/r3d_car.h"
#include "game/common/render/race_camera.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/pc/quarry.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"
#include "tools/lib/trackgen.h"

namespace {

using shownpixels::ProbeAt;
using shownpixels::Rgb;

// What a run saw: the body's roof, the road ahead, the lighting record.
struct Seen {
  bool done = false;
  std::vector<Rgb> roof, road, rear;
  // The other car's side turned to the local car (its upper band, every
  // quarter metre along it).
  std::vector<Rgb> otherSide;
  bool lampLight = false;
  bool sunGlint = false;
  bool shot = false;
  std::vector<uint8_t> tga;
};
Seen gSeen;

// On the grid; by a stadium lamp; in the loop's first bend, the car turned
// more than a right angle from its heading at the start (the chrome and the
// sky mirrored from another side); off the road on the outer verge, driven
// there by the test, beside a lamp.
enum class Moment { kGrid, kByALamp, kInABend, kOnTheVergeByALamp };
Moment gMoment = Moment::kGrid;
std::vector<Vec3> gLamps;
int32_t gChased = 0;
Vec3 gStartHeading{};

// Distance on the ground from the car to the nearest lamp's foot.
float NearestLamp(const Vec3& p) {
  float best = 1e30f;
  for (const Vec3& l : gLamps) best = std::min(best, std::hypot(p.x - l.x, p.z - l.z));
  return best;
}

void Probe(Car_tObj* car) {
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), f = CarRow(car->body, 2);
  const float h = car->halfExtent.y;
  // The roof: the body box's top (model y 1.3) over its rear half, which
  // the chase camera looks down on.
  for (float along : {-1.6f, -1.1f, -0.6f})
    for (float across : {-0.4f, 0.0f, 0.4f})
      gSeen.roof.push_back(ProbeAt(car->position - up * h + up * 1.3f + f * along + right * across));
  // The rear end's upper half (the body band), the face turned to the chase
  // camera; the model is drawn turned about the car, so its +z end is the
  // car's rear.
  for (float down : {0.1f, 0.25f, 0.4f})
    for (float across : {-0.5f, 0.0f, 0.5f})
      gSeen.rear.push_back(ProbeAt(car->position - up * h + up * (1.3f - down) - f * 2.25f + right * across));
  if (Car_tObj* other = Car_Get(gGameSetup.localCar == 0 ? 1 : 0)) {
    const Vec3 oRight = CarRow(other->body, 0), oUp = CarRow(other->body, 1), oF = CarRow(other->body, 2);
    const float side = Dot(oRight, car->position - other->position) > 0 ? 0.9f : -0.9f;
    const Vec3 base = other->position - oUp * other->halfExtent.y + oRight * side;
    for (float down : {0.1f, 0.25f, 0.4f})
      for (float along = -2.0f; along <= 2.01f; along += 0.25f)
        gSeen.otherSide.push_back(ProbeAt(base + oUp * (1.3f - down) + oF * along));
  }
  const Vec3 ground = car->position - up * h;
  for (float across : {0.0f, -1.5f, 1.5f})
    for (float d = 6.0f; d <= 40.0f; d += 2.0f) gSeen.road.push_back(ProbeAt(ground + f * d + right * across));
  gSeen.lampLight = car->model && car->model->Lighting().lightTexture != nullptr;
  gSeen.sunGlint = car->model && car->model->Lighting().specularEnable != 0;
  gSeen.done = true;
}

// Full throttle, steered to hold the car 5 m right of the path's middle:
// on the outer verge, between the road's edge (4 m) and the wall (6 m).
ControlState ToTheVerge(const Car_tObj* car) {
  ControlState c{};
  const SimPath* path = SimPath_Get();
  if (!car || !path || car->locator.node < 0 || size_t(car->locator.node) >= path->nodes.size()) return c;
  const SimPathNode& n = path->nodes[size_t(car->locator.node)];
  const float side = Dot(car->position - n.position, n.right);
  static float before = side;
  const float drift = (side - before) * 64.0f;  // m/s across, one poll a tick
  before = side;
  c.throttle = 127;
  c.steering = int8_t(std::lround(std::clamp(8.0f * (5.0f - side) - 6.0f * drift, -63.0f, 63.0f)));
  return c;
}

uint64_t Watch(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gMoment == Moment::kOnTheVergeByALamp && gRace.countdownOver) frames[0] = ToTheVerge(Car_Get(gGameSetup.localCar));
  if (gSeen.shot || gRace.tick > kCountdownOverTick + 60 * 64) return kActionExit;  // never hang
  if (gSeen.done) {
    gSeen.shot = true;
    return Controls_InterfaceBit(507);  // the screenshot action
  }
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  const RaceCameraView* r = RaceCamera_Record(0);
  if (!car || !r) return 0;
  gChased = r->mode == 3 ? gChased + 1 : 0;
  if (gChased < 64) return 0;
  if (!gRace.countdownOver) gStartHeading = CarRow(car->body, 2);
  if (gMoment == Moment::kInABend && (!gRace.countdownOver || Dot(CarRow(car->body, 2), gStartHeading) > -0.2f))
    return 0;
  // By a lamp: once the car has driven to within 8 m of one.
  if (gMoment == Moment::kByALamp && (!gRace.countdownOver || NearestLamp(car->position) > 12.0f)) return 0;
  if (gMoment == Moment::kOnTheVergeByALamp &&
      (!gRace.countdownOver || car->locator.surface == 1 || NearestLamp(car->position) > 6.0f))
    return 0;
  Probe(car);
  return 0;
}

Seen RunRace(const std::string& feLines, Moment moment, std::vector<std::string> words) {
  gSeen = Seen{};
  gMoment = moment;
  gChased = 0;
  testing_support::SampleRace race;
  race.tag = "chrome";
  race.words = {"FE=0", "LOCKSIM=1"};
  race.words.insert(race.words.end(), words.begin(), words.end());
  race.feLines = feLines;
  race.script = &Watch;
  race.after = [](const std::string& dir) { gSeen.tga = testing_support::Screenshots(dir)["Farwind00.tga"]; };
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  EXPECT_TRUE(gSeen.done) << feLines;
  // CORVANE_KEEP_SHOT=<prefix> keeps each run's screenshot as
  // <prefix><n>.tga, numbered in the order the runs go.
  static int runs = 0;
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"))
    std::ofstream(std::string(keep) + std::to_string(runs) + ".tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(gSeen.tga.data()), static_cast<std::streamsize>(gSeen.tga.size()));
  ++runs;
  return gSeen;
}

int MeanSum(const std::vector<Rgb>& px, int* count) {
  int sum = 0;
  *count = 0;
  for (const Rgb& c : px)
    if (c.r >= 0) {
      sum += c.Sum();
      ++*count;
    }
  return *count ? sum / *count : -1;
}

// A pixel's hue in degrees (0 red, 120 green, 240 blue) and saturation
// (0 grey .. 1 pure).
struct HueSat {
  float hue, sat;
};
HueSat HueOf(const Rgb& p) {
  const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
  if (hi <= 0 || hi == lo) return {0.0f, 0.0f};
  const float d = float(hi - lo);
  float h = hi == p.r ? 60.0f * float(p.g - p.b) / d : hi == p.g ? 120.0f + 60.0f * float(p.b - p.r) / d
                                                                 : 240.0f + 60.0f * float(p.r - p.g) / d;
  if (h < 0) h += 360.0f;
  return {h, d / float(hi)};
}

// By a lamp at night the red paint (176, 16, 16) is lit as itself: the
// rear face (no reflections on it) is red lit above the unlit body's 16,
// green and blue near nothing; the roof past its rearmost row (the number
// band) is, on the whole, red (hue within 20 degrees) and well saturated,
// its reflection lines added.  The glow's cream added over the body (hue
// about 45, a beige rear) fails.
void ExpectLitAsPaint(const Seen& s) {
  int seen = 0, red = 0;
  for (const Rgb& p : s.rear) {
    if (p.r < 0) continue;
    ++seen;
    red += p.r >= 24 && p.r > 3 * std::max(p.g, p.b) + 8;
  }
  ASSERT_GE(seen, 5);
  EXPECT_GE(red, seen - 1) << "rear";
  Rgb mean{0, 0, 0};
  int n = 0;
  for (size_t i = 3; i < s.roof.size(); ++i)
    if (s.roof[i].r >= 0) {
      mean.r += s.roof[i].r;
      mean.g += s.roof[i].g;
      mean.b += s.roof[i].b;
      ++n;
    }
  ASSERT_GE(n, 4);
  const HueSat h = HueOf(mean);
  EXPECT_TRUE(h.hue <= 20.0f || h.hue >= 340.0f) << "roof hue " << h.hue;
  EXPECT_GE(h.sat, 0.6f) << "roof saturation";
}

// Whether the "gl" driver opens here (an OpenGL context can be made).
bool GlOpens() {
  QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
  const bool opens = QUARRY_selectdll("!gl") == 1 && QUARRY_open(0) == 1;
  QUARRY_shutdown();
  QUARRY_setdriverfolder(nullptr);
  return opens;
}

std::string Text(const std::vector<Rgb>& px) {
  std::string s;
  for (const Rgb& c : px) s += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
  return s;
}

// The other car's side (its paint (16, 160, 16), turned from the sun, at
// about half strength) shows its paint under the chrome: on all probes but
// one, along the side through the sky's cloud bands, the hue within 30
// degrees of its green and the saturation at least 0.45.  A reflection
// that adds about as much grey as the paint itself shows there (a flat
// side mirroring a white horizon line whole, or bright clouds over it: a
// mint side, all but white where a band crosses it) fails.
void ExpectOtherSideKept(const Seen& s) {
  int seen = 0, kept = 0;
  for (const Rgb& p : s.otherSide) {
    if (p.r < 0) continue;
    ++seen;
    const HueSat h = HueOf(p);
    kept += std::max({p.r, p.g, p.b}) >= 50 && std::fabs(h.hue - 120.0f) <= 30.0f && h.sat >= 0.45f;
  }
  ASSERT_GE(seen, 8);
  EXPECT_GE(kept, seen - 1) << "the other car's side";
}

TEST(CarChromeRun, ChromeReflectsOnTheBodyAndFullChromeMirrorsTheSky) {
  const Seen off = RunRace("CARCHROME = 0\n", Moment::kGrid, {});
  const Seen reflection = RunRace("CARCHROME = 1\n", Moment::kGrid, {});
  const Seen full = RunRace("CARCHROME = 2\n", Moment::kGrid, {});
  int n0 = 0, n1 = 0, n2 = 0;
  const int a = MeanSum(off.roof, &n0), b = MeanSum(reflection.roof, &n1), c = MeanSum(full.roof, &n2);
  SCOPED_TRACE("off " + Text(off.roof) + "\nreflection " + Text(reflection.roof) + "\nfull " + Text(full.roof));
  ASSERT_GE(n0, 6);
  ASSERT_GE(n1, 6);
  ASSERT_GE(n2, 6);
  EXPECT_GT(b, a + 45);
  EXPECT_GT(c, a + 45);
  int differ = 0;
  for (size_t i = 0; i < full.roof.size() && i < reflection.roof.size(); ++i)
    differ += std::abs(full.roof[i].Sum() - reflection.roof[i].Sum()) > 30;
  EXPECT_GE(differ, 3);
  // The paint stays red under its chrome: the reflections are lines and
  // bands over it, not a pale wash over the whole body.  Most of the roof
  // keeps red well above green and blue at every setting.
  for (const Seen* s : {&off, &reflection, &full}) {
    int red = 0;
    for (const Rgb& p : s->roof) red += p.r >= 0 && p.r > 2 * std::max(p.g, p.b) + 10;
    EXPECT_GE(red, 6) << (s == &off ? "off" : s == &reflection ? "reflection" : "full");
  }
}

// Checks that the paint shows on the roof and the rear: on all probes of
// each face but one, the paint's channel (0 red, 2 blue) stands at least
// at 70 (and at most at `most`) and well ahead of the other two.
void ExpectPaintKept(const Seen& s, int lead, int most) {
  for (const std::vector<Rgb>* face : {&s.roof, &s.rear}) {
    int seen = 0, kept = 0;
    // The roof's rearmost row lies on the number band (the other colour).
    for (size_t i = face == &s.roof ? 3 : 0; i < face->size(); ++i) {
      const Rgb& p = (*face)[i];
      if (p.r < 0) continue;
      ++seen;
      const int c[3] = {p.r, p.g, p.b};
      const int own = c[lead], other = std::max(c[(lead + 1) % 3], c[(lead + 2) % 3]);
      kept += own >= 70 && own <= most && own > other * 3 / 2 + 20;
    }
    ASSERT_GE(seen, 5);
    EXPECT_GE(kept, seen - 1) << (face == &s.roof ? "roof" : "rear");
  }
}

// By day the paint shows as itself at every chrome level: on the roof (lit
// by the sun) and on the rear end (turned from it) the paint's own channel
// leads the others and stands at a daylight brightness, not near black and
// not washed out; the chrome's reflections only add to it.  A red car and
// a blue one; beside them on the grid the green computer car's side keeps
// its green.
TEST(CarChromeRun, ByDayThePaintKeepsItsHueAndBrightnessAtEveryChromeLevel) {
  struct Paint {
    const char* name;
    const char* colours;
    int lead;  // 0 red, 2 blue
  };
  const Paint paints[] = {{"red", "-5238768,-15712064,-1,-14671840", 0},
                          {"blue", "-15712064,-5238768,-1,-14671840", 2}};
  for (const Paint& paint : paints)
    for (int chrome = 0; chrome <= 2; ++chrome) {
      const Seen s = RunRace("CARCHROME = " + std::to_string(chrome) + "\nCAR[0].COLORCONFIG = " + paint.colours +
                                 "\n",
                             Moment::kGrid, {});
      SCOPED_TRACE(std::string(paint.name) + " chrome " + std::to_string(chrome) + "\nroof " + Text(s.roof) +
                   "\nrear " + Text(s.rear) + "\nother car's side " + Text(s.otherSide));
      ExpectPaintKept(s, paint.lead, 250);
      ExpectOtherSideKept(s);
    }
}

// In a bend, the car turned from the sun and the sky, the paint still shows
// as itself at every chrome level: a blue car's roof and rear stay blue,
// blue well ahead of green (a mirrored sky or horizon that outweighs the
// paint turns it green or grey).
class CarChromeInABend : public testing::TestWithParam<int> {};

TEST_P(CarChromeInABend, ABlueCarStaysBlue) {
  const int chrome = GetParam();
  const Seen s = RunRace("CARCHROME = " + std::to_string(chrome) +
                             "\nCAR[0].COLORCONFIG = -15712064,-5238768,-1,-14671840\n",
                         Moment::kInABend, {"CAR[0].AIDRIVE=1"});
  SCOPED_TRACE("chrome " + std::to_string(chrome) + "\nroof " + Text(s.roof) + "\nrear " + Text(s.rear));
  ExpectPaintKept(s, 2, 255);
}

// One race a chrome level.
INSTANTIATE_TEST_SUITE_P(EveryChromeLevel, CarChromeInABend, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& i) { return "Chrome" + std::to_string(i.param); });

// The sun's highlight ("SPECULAR", the options' "Graphics.Specular"): on
// the grid the roof mirrors the sun to the chase camera, brighter with it
// on, and still red.
TEST(CarChromeRun, TheSunGlintsOnTheRoofWithTheHighlightOn) {
  const Seen glint = RunRace("CARCHROME = 0\nSPECULAR = 1\n", Moment::kGrid, {});
  const Seen plain = RunRace("CARCHROME = 0\nSPECULAR = 0\n", Moment::kGrid, {});
  EXPECT_TRUE(glint.sunGlint);
  EXPECT_FALSE(plain.sunGlint);
  int n0 = 0, n1 = 0;
  const int lit = MeanSum(glint.roof, &n0), dull = MeanSum(plain.roof, &n1);
  SCOPED_TRACE("glint " + Text(glint.roof) + "\nplain " + Text(plain.roof));
  ASSERT_GE(n0, 6);
  ASSERT_GE(n1, 6);
  EXPECT_GT(lit, dull + 20);
  int red = 0;
  for (const Rgb& p : glint.roof) red += p.r >= 0 && p.r > std::max(p.g, p.b) + 40;
  EXPECT_GE(red, 6);
}

TEST(CarChromeRun, TheNightStadiumsLampsLightThePassingCar) {
  TrackGenModel track;
  ASSERT_TRUE(TrackGen_Make("stadium_night", &track));
  ASSERT_FALSE(track.lamps.empty());
  gLamps = track.lamps;
  const std::string night = "TRACK_NAME = stadium_night\nTIME = 1\nCARCHROME = 2\n";
  const Seen lamps = RunRace(night, Moment::kByALamp, {"CAR[0].AIDRIVE=1", "SPECIALFX=3"});
  const Seen none = RunRace(night, Moment::kByALamp, {"CAR[0].AIDRIVE=1", "SPECIALFX=1"});
  gLamps.clear();
  EXPECT_TRUE(lamps.lampLight);
  EXPECT_FALSE(none.lampLight);
  int n0 = 0, n1 = 0;
  const int lit = MeanSum(lamps.roof, &n0), dark = MeanSum(none.roof, &n1);
  SCOPED_TRACE("lamps " + Text(lamps.roof) + " rear " + Text(lamps.rear) + "\nnone " + Text(none.roof) + " rear " +
               Text(none.rear));
  ASSERT_GE(n0, 6);
  ASSERT_GE(n1, 6);
  // The lamp's pass adds the paint lit by the glow at the pool's rim (some
  // 30 on the mean; a build without the lamp's pass adds nothing).
  EXPECT_GT(lit, dark + 20);
  // The lamp lights the paint, it does not wash it out to the glow's
  // cream.
  ExpectLitAsPaint(lamps);
}

// The "gl" driver lights the passing car as "soft" does: by the lamp the
// roof is the paint lit (its two-texture pass, the paint times the glow).
// Skipped where no OpenGL context can be made.
TEST(CarChromeRun, TheGlDriverLightsTheCarByALampWithItsPaint) {
  if (!GlOpens()) GTEST_SKIP() << "the gl driver cannot open here";
  TrackGenModel track;
  ASSERT_TRUE(TrackGen_Make("stadium_night", &track));
  gLamps = track.lamps;
  const Seen gl = RunRace("TRACK_NAME = stadium_night\nTIME = 1\nCARCHROME = 2\nDRIVER = gl\n", Moment::kByALamp,
                          {"CAR[0].AIDRIVE=1", "SPECIALFX=3"});
  gLamps.clear();
  EXPECT_TRUE(gl.lampLight);
  SCOPED_TRACE("gl " + Text(gl.roof) + " rear " + Text(gl.rear));
  ExpectLitAsPaint(gl);
}

// The "gl" driver shows the paint by day at full chrome as "soft" does:
// the red car's roof and rear and the green car's side beside it keep
// their colours under the reflection and the sky's clouds.  Skipped where
// no OpenGL context can be made.
TEST(CarChromeRun, TheGlDriverKeepsThePaintByDayAtFullChrome) {
  if (!GlOpens()) GTEST_SKIP() << "the gl driver cannot open here";
  const Seen gl = RunRace("CARCHROME = 2\nDRIVER = gl\n", Moment::kGrid, {});
  SCOPED_TRACE("gl roof " + Text(gl.roof) + "\nrear " + Text(gl.rear) + "\nother car's side " + Text(gl.otherSide));
  ExpectPaintKept(gl, 0, 250);
  ExpectOtherSideKept(gl);
}

// Off the road on the outer verge beside a lamp (day, full chrome), the
// lamp's pass (two textures over 40-byte vertices, after the reflection
// and sky passes over 32-byte ones) lights the paint as itself in either
// driver: the roof stays red and its number band blue.  A lamp pass that
// read its paint coordinates from the earlier passes' records laid the
// paint page's other colours over the body: a pale pink roof, a purple
// band.  "gl" is skipped where no OpenGL context can be made.
TEST(CarChromeRun, OnTheVergeByALampTheLampLightsThePaintInEitherDriver) {
  TrackGenModel track;
  ASSERT_TRUE(TrackGen_Make("stadium", &track));
  for (const char* driver : {"soft", "gl"}) {
    if (std::string(driver) == "gl" && !GlOpens()) continue;
    gLamps = track.lamps;
    const Seen s = RunRace(std::string("CARCHROME = 2\nDRIVER = ") + driver + "\n", Moment::kOnTheVergeByALamp, {});
    gLamps.clear();
    SCOPED_TRACE(std::string(driver) + " roof " + Text(s.roof) + "\nrear " + Text(s.rear));
    EXPECT_TRUE(s.lampLight);
    ExpectPaintKept(s, 0, 255);
    // The roof's rearmost row: the number band, blue.
    for (size_t i = 0; i < 3 && i < s.roof.size(); ++i)
      if (s.roof[i].r >= 0) EXPECT_GT(s.roof[i].b, std::max(s.roof[i].r, s.roof[i].g) * 3 / 2 + 20) << i;
  }
}

TEST(CarChromeRun, TheHeadlightsPoolLightsTheRoadAhead) {
  const std::string night = "TRACK_NAME = stadium_night\nTIME = 1\n";
  const Seen pool = RunRace(night + "HEADLIGHTS = 1\n", Moment::kGrid, {"SPECIALFX=3"});
  const Seen beam = RunRace(night + "HEADLIGHTS = 0\n", Moment::kGrid, {"SPECIALFX=3"});
  SCOPED_TRACE("pool " + Text(pool.road) + "\nbeam " + Text(beam.road));
  ASSERT_EQ(pool.road.size(), beam.road.size());
  int brighter = 0, seen = 0;
  for (size_t i = 0; i < pool.road.size(); ++i) {
    if (pool.road[i].r < 0 || beam.road[i].r < 0) continue;
    ++seen;
    brighter += pool.road[i].Sum() > beam.road[i].Sum() + 30;
    EXPECT_GE(pool.road[i].Sum(), beam.road[i].Sum() - 6) << i;
  }
  ASSERT_GE(seen, 8);
  EXPECT_GE(brighter, 3);
  // A pool a driver sees: where it is brightest the road gains well over
  // a faint tint.
  int gain = 0;
  for (size_t i = 0; i < pool.road.size(); ++i)
    if (pool.road[i].r >= 0 && beam.road[i].r >= 0) gain = std::max(gain, pool.road[i].Sum() - beam.road[i].Sum());
  EXPECT_GE(gain, 150);
}

// Both drivers draw the same pool: at night on the grid the road ahead
// through "gl" is lit as "soft" lights it, probe for probe (the pool added
// over the road's own pass; a pass that failed its depth test in stripes
// left bands of unlit road).  Skipped where no OpenGL context can be made.
TEST(CarChromeRun, TheGlDriverDrawsTheHeadlightsPoolAsTheSoftDriverDoes) {
  if (!GlOpens()) GTEST_SKIP() << "the gl driver cannot open here";
  const std::string night = "TRACK_NAME = stadium_night\nTIME = 1\nHEADLIGHTS = 1\n";
  const Seen soft = RunRace(night, Moment::kGrid, {"SPECIALFX=3"});
  const Seen gl = RunRace(night + "DRIVER = gl\n", Moment::kGrid, {"SPECIALFX=3"});
  SCOPED_TRACE("soft " + Text(soft.road) + "\ngl " + Text(gl.road));
  ASSERT_EQ(soft.road.size(), gl.road.size());
  int seen = 0;
  for (size_t i = 0; i < soft.road.size(); ++i) {
    if (soft.road[i].r < 0 || gl.road[i].r < 0) continue;
    ++seen;
    // The drivers filter the projected pool each its own way (up to about
    // 110 apart); a band of unlit road is some 200 darker.
    EXPECT_LE(std::abs(gl.road[i].Sum() - soft.road[i].Sum()), 150) << i;
  }
  EXPECT_GE(seen, 24);
}

}  // namespace
