// The whole program's race frames: "FE=0 LOCKSIM=1 SPECIALFX=3" headless
// on the software driver over the sample data (its stadium sky with the
// dome and the sun), its smallest mode, the car standing on the grid.
// Scripted input takes two screenshots.  At race tick 200, from the chase
// camera: the sky's dome at the top, the car's body at its projected
// centre, the track's grey road ahead of it, the flare of the stadium's lamp
// beyond the outer wall and the steam its emitter gives off.  Then the
// camera key switches to the next preferred camera (the low one beside the
// car) and the script lifts the car a metre: the sample car's body is the
// box of its own ground footprint, so standing on the road it hides its
// shadow from every view.  The second screenshot, taken while the car
// falls, shows the shadow under the body darker than the road beside it.
// With the sample's fixed seed two runs give the same files byte for byte;
// runs without the lamp's flare type and without the steam's particles
// show that the flare and the particles are on the first screenshot, the
// steam never darker than what lies behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/particles.h"
#include "game/common/render/r_drawable.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/bworld.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/world_bundle.h"
#include "support/utility/udata_file.h"
#include "tests/common/sample_race_run.h"
#include "tools/lib/flare_writer.h"
#include "tools/lib/particle_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/trackgen.h"

namespace {

static_assert(TrackGenModel::kLampSteamId == ParticleId("STEM"));

// The smallest mode the software driver offers.
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kShotTick = 200, kCameraTick = 204, kLiftTick = 208, kQuitTick = 220;
constexpr float kLift = 1.0f;
// The preferred cameras: chase A, then the low camera beside the car.
constexpr int32_t kLowCamera = 8;

struct Point {
  float x = -1, y = -1;
};

// Screen places in the frame each screenshot shows (from the main view's
// camera as it drew that frame).
struct Places {
  int32_t stage = 0;
  // First screenshot: the car's centre, the road 25 m ahead of it at the
  // bottom of its body, the lamp's glass (its flare's centre) and points
  // down to a metre and a quarter below it, and the steam's live particles.
  Point car, road, flare;
  std::vector<Point> belowFlare;
  std::vector<Point> steam;
  // Second screenshot: the camera mode, and ground points under the
  // lifted body and beside it that the body does not hide.
  int32_t mode = -1;
  std::vector<Point> underBody, beside;
};
Places gPlaces;

bool OnScreen(const Point& p) { return p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight; }

Point Project(const Vec3& w) {
  Point p;
  if (!testing_support::ProjectInMainView(w, &p.x, &p.y)) return Point{};
  return p;
}

// The steam system of the lamp (the loaded world's article with an emitter
// effect), or null.
const RGenericParticleSystem* LampSteam() {
  const ParticleManager* m = ParticleManager_Get();
  BWorld* world = BWorld_Get();
  if (!m || !world) return nullptr;
  for (WWorldBundle* b : world->Bundles()) {
    if (!b->IsArticleBundle()) continue;
    for (uint32_t i = 0; i < b->Count(); ++i) {
      const UDataEntry* a = b->Article(i);
      for (const UDataEntry* e = a->Items(); e != a->ItemsEnd(); ++e)
        if (e->FamilyTag() == UDATA_TAGS("ef") && e->DataSize() >= 4 && e->ItemData()[0] == 3)
          return dynamic_cast<const RGenericParticleSystem*>(m->FindSystem(
              DrawableEmitter_Key(b->serial, i, static_cast<uint32_t>(e - a->Items()))));
    }
  }
  return nullptr;
}

// Whether the segment from the eye to `p` passes through the car's body box
// (the half extents about its position, a little grown).
bool BodyHides(const Car_tObj& car, const Vec3& eye, const Vec3& p) {
  const Vec3 rows[3] = {CarRow(car.body, 0), CarRow(car.body, 1), CarRow(car.body, 2)};
  const float half[3] = {car.halfExtent.x + 0.05f, car.halfExtent.y + 0.05f, car.halfExtent.z + 0.05f};
  float t0 = 0.0f, t1 = 0.999f;
  for (int k = 0; k < 3; ++k) {
    const float from = Dot(eye - car.position, rows[k]), d = Dot(p - eye, rows[k]);
    if (std::fabs(d) < 1e-6f) {
      if (std::fabs(from) > half[k]) return false;
      continue;
    }
    float a = (-half[k] - from) / d, b = (half[k] - from) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

// Ground points at car-space (x, z) that the body leaves in view, on screen.
std::vector<Point> VisibleGround(const Car_tObj& car, const Vec3& eye, const std::vector<float>& xs,
                                 const std::vector<float>& zs) {
  std::vector<Point> out;
  for (const float x : xs)
    for (const float z : zs) {
      Vec3 g = car.position + CarRow(car.body, 0) * x + CarRow(car.body, 2) * z;
      g.y = TrackLocator::GroundHeightAt(g);
      if (BodyHides(car, eye, g)) continue;
      const Point p = Project(g);
      if (OnScreen(p)) out.push_back(p);
    }
  return out;
}

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick >= kQuitTick) return kActionExit;
  Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!car) return 0;
  switch (gPlaces.stage) {
    case 0: {
      if (gRace.tick < kShotTick) return 0;
      gPlaces.stage = 1;
      // The roof's front half, where the body page's paint band lies (its
      // rear half carries the stripe, the plate and the race number).
      gPlaces.car = Project(car->position + CarRow(car->body, 1) * (1.3f - car->halfExtent.y) +
                            CarRow(car->body, 2) * 1.125f);
      gPlaces.road = Project(car->position + CarRow(car->body, 2) * 25.0f - CarRow(car->body, 1) * car->halfExtent.y);
      TrackGenModel track;
      if (TrackGen_Make("stadium", &track) && !track.lamps.empty()) {
        const Vec3 glass = track.lamps[0] + Vec3{0, TrackGenModel::kLampHeight, 0};
        gPlaces.flare = Project(glass);
        for (int k = 0; k <= 5; ++k) gPlaces.belowFlare.push_back(Project(glass - Vec3{0, 0.25f * k, 0}));
      }
      if (const RGenericParticleSystem* steam = LampSteam())
        for (const Particle* p = steam->Head(); p; p = p->next) gPlaces.steam.push_back(Project({p->x, p->y, p->z}));
      return Controls_InterfaceBit(507);  // the screenshot action
    }
    case 1:
      if (gRace.tick < kCameraTick) return 0;
      gPlaces.stage = 2;
      return Controls_InterfaceBit(517);  // the next preferred camera
    case 2:
      if (gRace.tick < kLiftTick) return 0;
      gPlaces.stage = 3;
      car->position.y += kLift;
      return 0;
    case 3: {
      gPlaces.stage = 4;
      const RaceCameraView* r = RaceCamera_Record(0);
      RaceViews* views = RaceViews_Get();
      if (!r || !views || !views->Main()) return 0;
      gPlaces.mode = r->mode;
      const float* e = views->Main()->matrix.p;
      const Vec3 eye{e[0], e[1], e[2]};
      const float w = car->halfExtent.x, d = car->halfExtent.z;
      // Well inside the footprint, and half a metre to a metre outside it
      // beside and behind the body.
      gPlaces.underBody = VisibleGround(*car, eye, {-0.6f * w, -0.3f * w, 0, 0.3f * w, 0.6f * w},
                                        {-0.75f * d, -0.5f * d, -0.25f * d, 0, 0.25f * d, 0.5f * d, 0.75f * d});
      gPlaces.beside =
          VisibleGround(*car, eye, {-w - 0.5f, -w - 1.0f}, {-0.5f * d, -0.25f * d, 0, 0.25f * d, 0.5f * d});
      const std::vector<Point> behind = VisibleGround(*car, eye, {-0.5f * w, 0, 0.5f * w}, {-d - 0.5f, -d - 1.0f});
      gPlaces.beside.insert(gPlaces.beside.end(), behind.begin(), behind.end());
      return Controls_InterfaceBit(507);
    }
    default:
      return 0;
  }
}

struct Shots {
  std::vector<uint8_t> first, second;  // the two screenshot files
  Places places;
};

// One run; `before` may change the sample folder first.
Shots RunOnce(const std::function<bool(const std::string&)>& before = {}) {
  gPlaces = Places{};
  Shots shots;
  testing_support::SampleRace race;
  race.tag = "raceframe";
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=3"};
  race.cameras = "3, " + std::to_string(kLowCamera) + ", 0, 10";
  race.sampleSky = true;
  race.script = &Script;
  race.before = before;
  race.after = [&](const std::string& dir) {
    auto files = testing_support::Screenshots(dir);
    shots.first = files["Farwind00.tga"];
    shots.second = files["Farwind01.tga"];
  };
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  shots.places = gPlaces;
  // CORVANE_KEEP_SHOT=<prefix> keeps each run's screenshots as
  // <prefix><run>a.tga and <prefix><run>b.tga.
  static int runs = 0;
  ++runs;
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"))
    for (const auto* f : {&shots.first, &shots.second})
      std::ofstream(std::string(keep) + std::to_string(runs) + (f == &shots.first ? "a.tga" : "b.tga"),
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(f->data()), static_cast<std::streamsize>(f->size()));
  return shots;
}

struct Rgb {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

// A pixel of the 16-bit TGA (5-5-5, top row first), in 8-bit channels.
Rgb At(const std::vector<uint8_t>& tga, float fx, float fy) {
  const int x = static_cast<int>(std::lround(fx)), y = static_cast<int>(std::lround(fy));
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || tga.size() < 18u + 2u * kWidth * kHeight)
    return {-1, -1, -1};
  const size_t at = 18 + 2 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x));
  const uint32_t v = tga[at] | uint32_t(tga[at + 1]) << 8;
  return {int((v >> 10) & 31) * 255 / 31, int((v >> 5) & 31) * 255 / 31, int(v & 31) * 255 / 31};
}

int Difference(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The road's grey: its texture under its vertex colour, neither the sky's
// blue nor the verge's green.
bool RoadGrey(const Rgb& c) {
  return c.r > 20 && c.r < 120 && std::abs(c.g - c.r) < 16 && std::abs(c.b - c.r) < 16;
}

std::string Text(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class RaceFrameRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { a_ = new Shots(RunOnce()); }
  static void TearDownTestSuite() {
    delete a_;
    a_ = nullptr;
  }
  static Shots* a_;
};
Shots* RaceFrameRun::a_ = nullptr;

TEST_F(RaceFrameRun, TheChaseViewShowsTheSkysDomeTheCarAndTheRoad) {
  const Shots& a = *a_;
  ASSERT_EQ(a.first.size(), 18u + 2u * kWidth * kHeight);
  ASSERT_GE(a.places.stage, 1);
  const std::vector<uint8_t>& tga = a.first;
  EXPECT_EQ(tga[12] | tga[13] << 8, kWidth);
  EXPECT_EQ(tga[14] | tga[15] << 8, kHeight);
  // The top rows: the dome's blue, darker towards its crown (the plain
  // clear colour behind it is one flat 120, 170, 230).
  for (const float x : {20.0f, 320.0f, 620.0f}) {
    const Rgb top = At(tga, x, 3), lower = At(tga, x, 150);
    SCOPED_TRACE(testing::Message() << "sky at " << x << ": " << Text(top) << " over " << Text(lower));
    EXPECT_GT(top.b, top.r + 100);
    EXPECT_GT(top.g, top.r);
    EXPECT_LT(top.r + 10, lower.r);
  }
  // The body's red on the roof.
  const Rgb c = At(tga, a.places.car.x, a.places.car.y);
  SCOPED_TRACE(testing::Message() << "car at " << a.places.car.x << "," << a.places.car.y << ": " << Text(c));
  EXPECT_GT(c.r, 60);
  EXPECT_GT(c.r, 2 * c.g);
  EXPECT_GT(c.r, 2 * c.b);
  // The track's road ahead of the car.
  const Rgb road = At(tga, a.places.road.x, a.places.road.y);
  SCOPED_TRACE(testing::Message() << "road at " << a.places.road.x << "," << a.places.road.y << ": " << Text(road));
  EXPECT_TRUE(RoadGrey(road));
}

TEST_F(RaceFrameRun, TheLiftedCarsShadowIsDarkerThanTheRoadBesideIt) {
  const Shots& a = *a_;
  ASSERT_EQ(a.second.size(), 18u + 2u * kWidth * kHeight);
  ASSERT_EQ(a.places.stage, 4);
  EXPECT_EQ(a.places.mode, kLowCamera);
  // The road beside and behind the body: its plain grey.
  std::string text;
  int sum = 0, roads = 0;
  for (const Point& p : a.places.beside) {
    const Rgb c = At(a.second, p.x, p.y);
    text += Text(c) + " ";
    if (!RoadGrey(c)) continue;
    sum += c.Sum();
    ++roads;
  }
  SCOPED_TRACE("beside: " + text);
  ASSERT_GE(roads, 3);
  const int road = sum / roads;
  // Under the body: the same grey, darkened.
  ASSERT_GE(a.places.underBody.size(), 3u);
  for (const Point& p : a.places.underBody) {
    const Rgb c = At(a.second, p.x, p.y);
    SCOPED_TRACE(testing::Message() << "under the body at " << p.x << "," << p.y << ": " << Text(c) << " road "
                                    << road);
    EXPECT_LT(std::abs(c.g - c.r) + std::abs(c.b - c.r), 24);  // grey, not the body's paint
    EXPECT_LT(c.Sum() + 45, road);
  }
}

TEST_F(RaceFrameRun, TheLampsFlareAndSteamAreOnScreenAndTheSameOnEveryRun) {
  const Shots& a = *a_;
  ASSERT_EQ(a.first.size(), 18u + 2u * kWidth * kHeight);
  ASSERT_TRUE(OnScreen(a.places.flare));
  std::vector<Point> steam;
  for (const Point& p : a.places.steam)
    if (OnScreen(p)) steam.push_back(p);
  ASSERT_GE(steam.size(), 5u);
  // Without the lamp's flare type its glow about the glass is gone: below
  // the glass (the steam rises above it) the picture is darker.
  const Shots noFlare = RunOnce([](const std::string& dir) {
    std::vector<FlareType> types = FlareWriter_SampleTypes();
    std::erase_if(types, [](const FlareType& t) { return t.key == TrackGenModel::kLampFlareKey; });
    return TOOLS_savebytes(dir + "/flare.dat", FlareWriter_Table(types));
  });
  int glow = 0;
  std::string text;
  for (const Point& p : a.places.belowFlare) {
    const Rgb lit = At(a.first, p.x, p.y), unlit = At(noFlare.first, p.x, p.y);
    glow = std::max(glow, lit.Sum() - unlit.Sum());
    text += Text(lit) + "/" + Text(unlit) + " ";
  }
  EXPECT_GT(glow, 90) << text;
  // Without the steam's particles (its definition allows none) most of
  // the particles' places differ.
  const Shots noSteam = RunOnce([](const std::string& dir) {
    std::vector<ParticleDefinitionEntry> defs = tools::ParticleWriter_SampleWorld();
    for (ParticleDefinitionEntry& d : defs)
      if (d.id == ParticleId("STEM")) d.definition.maximum = 0;
    return TOOLS_savebytes(dir + "/particle.dat", tools::ParticleWriter_Build(defs));
  });
  // The steam is white light added over the sky and the glow: nowhere is
  // the picture darker for it (grey puffs laid over the glow read as a dark
  // disc in a faint ring).
  // Where the glow already leaves the picture white nothing can show.
  int differ = 0, darker = 0, room = 0;
  text.clear();
  for (const Point& p : steam) {
    const Rgb with = At(a.first, p.x, p.y), without = At(noSteam.first, p.x, p.y);
    darker += with.Sum() < without.Sum() - 12;
    text += Text(with) + "/" + Text(without) + " ";
    if (without.Sum() > 700) continue;
    ++room;
    differ += Difference(with, without) > 30;
  }
  EXPECT_GE(room, 5) << text;
  EXPECT_GE(differ * 2, room) << text;
  EXPECT_EQ(darker, 0) << text;
  // The same two screenshots again, byte for byte.
  const Shots b = RunOnce();
  EXPECT_TRUE(b.first == a.first);
  EXPECT_TRUE(b.second == a.second);
}

}  // namespace
