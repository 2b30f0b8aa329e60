// The sample car's moving and deforming parts in the whole program: a
// headless race on the sample data (software driver, chase camera, the
// local car driven by the computer, car detail high) whose set-up gives the
// local car the body style with the spoiler and a damaged rear (as a career
// car carries its damage into the next race).
// The body's rear corners stand pushed in; at speed the spoiler rises out
// of the body, and its wing shows its page: the flyer number's dark digits
// on the left half, the mirrored copy of the wing's paint on the right.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_paint.h"
#include "game/common/render/car_render.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_lod.h"
#include "game/common/render/race_camera.h"
#include "game/common/sim/car.h"
#include "game/common/render/tex_page.h"
#include "game/common/render/tex_pool.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/pack.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/car_writer.h"

namespace {

using shownpixels::ProbeAt;
using shownpixels::Rgb;

struct Seen {
  bool done = false;
  float rearDamage = -1;
  // The body's rear corners (model z > 0) and front corners as drawn.
  float rearZ = 0, frontZ = 0;
  float spoilerPosition = -1, spoilerLength = 0, wingHeight = 0;
  std::vector<Rgb> upperRow, lowerRow;  // across the wing's top, u 0..1
};
Seen gSeen;
int32_t gChased = 0, gFast = 0;
// When the car had been fast for three seconds of race time.
std::chrono::steady_clock::time_point gFastSince;

LODPiece* Piece(R3DCarLOD* lod, bool (*pick)(const LODPiece&)) {
  if (!lod) return nullptr;
  for (LODPiece& p : lod->Pieces())
    if (pick(p) && !p.buffer.empty()) return &p;
  return nullptr;
}
bool IsBody(const LODPiece& p) { return (p.flags & 8) != 0; }
bool IsWing(const LODPiece& p) { return p.channel == tools::kCarSpoilerChannel; }

uint64_t Watch(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gRace.countdownOver) return 0;
  if (gRace.tick > kCountdownOverTick + 60 * 64) return kActionExit;  // never hang
  const RaceCameraView* r = RaceCamera_Record(0);
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!r || !car || !car->model) return 0;
  R3DCar* model = car->model;
  gChased = r->mode == 3 ? gChased + 1 : 0;
  // The spoiler rises above 80 km/h and falls only below 50: three
  // seconds since the car passed 80 without falling under 50, its
  // two-second rise is over.
  const float speed = Length(car->velocity);
  gFast = speed < 13.9f ? 0 : gFast > 0 || speed > 22.3f ? gFast + 1 : 0;
  const auto wall = std::chrono::steady_clock::now();
  if (gChased < 64 || gFast < 3 * 64) {
    gFastSince = wall;
    return 0;
  }
  // The rise runs on the wall clock, the race on its ticks, which a busy
  // machine may draw far apart: the wing is read at its top, or after five
  // seconds of the wall clock.
  {
    const R3DCarState::Channel& rise = model->State().channels[tools::kCarSpoilerChannel];
    if (float(rise.frame) + rise.fraction <= 2.0f && wall - gFastSince < std::chrono::seconds(5)) return 0;
  }
  // The LOD the chase view draws.
  R3DCarLOD* lod = model->Lod(model->LodIndex());
  const LODPiece* body = Piece(lod, IsBody);
  const LODPiece* wing = Piece(lod, IsWing);
  if (!body || !wing) return kActionExit;
  gSeen.rearDamage = model->State().visibleDamage[5];
  gSeen.rearZ = -1e9f;
  gSeen.frontZ = 1e9f;
  for (size_t i = 0; i + 3 < body->buffer.size(); i += 4) {
    gSeen.rearZ = std::fmax(gSeen.rearZ, body->buffer[i + 2]);
    gSeen.frontZ = std::fmin(gSeen.frontZ, body->buffer[i + 2]);
  }
  const R3DCarState::Channel& ch = model->State().channels[tools::kCarSpoilerChannel];
  gSeen.spoilerPosition = float(ch.frame) + ch.fraction;
  gSeen.spoilerLength = ch.length;
  // The wing's top: its first four vertices, (x0, y1, z1) (x1, y1, z1)
  // (x1, y0, z0) (x0, y0, z0); its page's u runs from x1 across, v from
  // the front edge (z0) back.
  const float* v = wing->buffer.data();
  gSeen.wingHeight = v[1];
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), f = CarRow(car->body, 2);
  const float h = car->halfExtent.y;
  const float x0 = v[0], x1 = v[4], z1 = v[2], z0 = v[10], y1 = v[1], y0 = v[9];
  auto onWing = [&](float u, float along) {
    const float x = x1 + (x0 - x1) * u, z = z0 + (z1 - z0) * along, y = y0 + (y1 - y0) * along;
    return car->position - up * h + right * -x + up * y + f * -z;
  };
  // Rows through the flyer's upper half and lower half (page rows 8-31
  // and 32-55 of 64).
  for (int row : {18, 20, 22, 42, 44, 46})
    for (int i = 0; i <= 40; ++i)
      (row < 32 ? gSeen.upperRow : gSeen.lowerRow).push_back(ProbeAt(onWing(0.0125f + 0.024375f * i, row / 64.0f)));
  gSeen.done = true;
  return kActionExit;
}

bool Blue(const Rgb& c) { return c.b > 20 && c.b > 2 * c.r && c.b > c.g; }
bool Dark(const Rgb& c) { return c.r >= 0 && c.Sum() < 40; }

std::string Row(const std::vector<Rgb>& row) {
  std::string s;
  for (const Rgb& p : row) s += std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + " ";
  return s;
}

TEST(CarPartsRun, ADamagedRearStandsInAndTheSpoilerRisesWithItsFlyerAndMirroredPaint) {
  gSeen = Seen{};
  gChased = gFast = 0;
  float sixty = 60.0f;
  int32_t bits = 0;
  std::memcpy(&bits, &sixty, 4);
  testing_support::SampleRace race;
  race.tag = "carparts";
  race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1", "CARDETAIL=2"};
  // The body style with the spoiler; zone 5, the rear, at 60.
  race.feLines = "CAR[0].BODYSTYLE = 1\nCAR[0].DAMAGEZONES = 0, 0, 0, 0, 0, " + std::to_string(bits) + ", 0, 0, 0, 0\n";
  race.script = &Watch;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_TRUE(gSeen.done);
  // The rear corners stand the whole dent in (60 x 0.02 is past 1), the
  // front ones where the box has them.
  EXPECT_EQ(gSeen.rearDamage, 60.0f);
  EXPECT_NEAR(gSeen.rearZ, 2.25f - tools::kBodyDent[2], 1e-4f);
  EXPECT_NEAR(gSeen.frontZ, -2.25f, 1e-4f);
  // The spoiler stands up: its channel past its last frame, the wing in
  // its top frame.
  EXPECT_EQ(gSeen.spoilerLength, 3.0f);
  EXPECT_GT(gSeen.spoilerPosition, 2.0f);
  EXPECT_NEAR(gSeen.wingHeight, 1.3f + tools::kCarSpoilerLift[2], 1e-4f);
  // The wing's page: the left half (u < 0.5) the flyer band with dark
  // digits, the right half its mirrored copy: the band without digits.
  int leftDark = 0, rightBlue = 0, rightDark = 0;
  for (const std::vector<Rgb>* row : {&gSeen.upperRow, &gSeen.lowerRow})
    for (size_t k = 0; k < row->size(); ++k) {
      const Rgb& p = (*row)[k];
      const size_t i = k % 41;
      if (i < 20) leftDark += Dark(p);
      // The right half as far as u 0.72 (the speed readout covers the
      // wing's right end).
      if (i > 20 && i < 29) {
        rightBlue += Blue(p);
        rightDark += Dark(p);
      }
    }
  SCOPED_TRACE("upper " + Row(gSeen.upperRow));
  SCOPED_TRACE("lower " + Row(gSeen.lowerRow));
  EXPECT_GT(leftDark, 2);
  EXPECT_GT(rightBlue, 40);
  EXPECT_EQ(rightDark, 0);
}

// The pop-up headlights: on the grid by day, after the countdown, the pods
// lie shut in the roof; the headlight key (action 13) turns them up over a
// second, their painted backs standing above the roof's front end, where
// the chase camera saw the road beyond the car before.
struct PopUps {
  bool shut = false, up = false;
  float extent = 0;
  Rgb before[2], after[2];
};
PopUps gPopUps;
int32_t gPressedAt = 0;
std::chrono::steady_clock::time_point gPressedWall;

void ProbePods(Rgb out[2]) {
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), f = CarRow(car->body, 2);
  for (int i = 0; i < 2; ++i) {
    const float x = i == 0 ? -tools::kCarPopUpX : tools::kCarPopUpX;
    // Two thirds of the way up a pod's back (its painted top, upright).
    const float y = 1.3f + tools::kCarPopUpLength * 0.67f, z = tools::kCarPopUpHinge + 0.01f;
    out[i] = ProbeAt(car->position - up * car->halfExtent.y + right * -x + up * y + f * -z);
  }
}

uint64_t PressTheHeadlights(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick > kCountdownOverTick + 60 * 64) return kActionExit;  // never hang
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  const RaceCameraView* r = RaceCamera_Record(0);
  // Read once the countdown's figures have left the screen (the car stands
  // on the grid: nothing drives it).
  if (!gRace.countdownOver || gRace.tick < kCountdownOverTick + 128) return 0;
  if (!car || !car->model || !r || r->mode != 3) return 0;
  R3DCar* model = car->model;
  const auto wall = std::chrono::steady_clock::now();
  if (!gPopUps.shut) {
    gPopUps.shut = model->GetFilePosition(tools::kCarPopUpFile).x == 0.0f;
    ProbePods(gPopUps.before);
    gPressedAt = gRace.tick;
    gPressedWall = wall;
    frames[0].action = uint8_t(13 << 3);  // the headlights
    return 0;
  }
  // The rise takes a second of the wall clock: read at its top, or after
  // five seconds.
  gPopUps.extent = model->GetFilePosition(tools::kCarPopUpFile).x;
  if (gPopUps.extent < tools::kCarPopUpExtent && wall - gPressedWall < std::chrono::seconds(5)) return 0;
  if (gRace.tick < gPressedAt + 8) return 0;
  gPopUps.up = true;
  ProbePods(gPopUps.after);
  return kActionExit;
}

bool Red(const Rgb& c) { return c.r > 60 && c.r > 2 * c.g && c.r > 2 * c.b; }

TEST(CarPartsRun, TheHeadlightKeyTurnsThePopUpLightsUp) {
  gPopUps = PopUps{};
  testing_support::SampleRace race;
  race.tag = "popups";
  race.words = {"LOCKSIM=1", "CARDETAIL=2"};
  race.script = &PressTheHeadlights;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_TRUE(gPopUps.shut);
  ASSERT_TRUE(gPopUps.up);
  EXPECT_EQ(gPopUps.extent, tools::kCarPopUpExtent);
  for (int i = 0; i < 2; ++i) {
    const Rgb &b = gPopUps.before[i], &a = gPopUps.after[i];
    SCOPED_TRACE(std::to_string(i) + ": before " + std::to_string(b.r) + "," + std::to_string(b.g) + "," +
                 std::to_string(b.b) + " after " + std::to_string(a.r) + "," + std::to_string(a.g) + "," +
                 std::to_string(a.b));
    EXPECT_FALSE(Red(b));
    EXPECT_TRUE(Red(a));
  }
}

// The open body style (the car list's, ".BODYSTYLE" 2) with its folding
// top up or stowed (".CABRIODOWN"), the computer driving: the top is drawn
// where the set-up put it; with it down the chase camera sees the driver's
// helmet, with it up the top's fabric over it; the driver's right arm
// reaches down to the gear lever as the gears change, and the head leans
// as the car corners.
struct Driven {
  int32_t ticks = 0;
  float topHeight = 0, lowestArm = 1e9f, headLeft = 1e9f, headRight = -1e9f;
  Rgb helmet;
};
Driven gDriven;
int32_t gWatched = 0;
// The glove's lowest height on the wheel is above this, at the lever below
// it; the helmet's middle moves further than this across from side to side.
constexpr float kAtTheLever = 0.8f, kLeant = 0.01f;

float Highest(const LODPiece* p) {
  float y = -1e9f;
  for (size_t i = 0; p && i + 3 < p->buffer.size(); i += 4) y = std::fmax(y, p->buffer[i + 1]);
  return y;
}

uint64_t WatchTheDriver(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gRace.countdownOver) return 0;
  if (gRace.tick > kCountdownOverTick + 45 * 64) return kActionExit;  // never hang
  const RaceCameraView* r = RaceCamera_Record(0);
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!r || !car || !car->model || r->mode != 3) return 0;
  R3DCar* model = car->model;
  R3DCarLOD* lod = model->Lod(model->LodIndex());
  auto channel = [&](uint8_t c) {
    return Piece(lod, c == tools::kCarSoftTopChannel ? +[](const LODPiece& p) { return p.channel == 1; }
                      : c == tools::kCarArmChannel   ? +[](const LODPiece& p) { return p.channel == 4; }
                                                     : +[](const LODPiece& p) { return p.channel == 6; });
  };
  const LODPiece *top = channel(tools::kCarSoftTopChannel), *arm = channel(tools::kCarArmChannel),
                 *head = channel(tools::kCarHeadChannel);
  if (!top || !arm || !head) return kActionExit;
  ++gDriven.ticks;
  gDriven.topHeight = Highest(top);
  for (size_t i = 0; i + 3 < arm->buffer.size(); i += 4) gDriven.lowestArm = std::fmin(gDriven.lowestArm, arm->buffer[i + 1]);
  // The helmet's middle (its first 24 corners, the visor after them).
  float x = 0;
  for (size_t i = 0; i < 24 * 4 && i < head->buffer.size(); i += 4) x += head->buffer[i] / 24.0f;
  gDriven.headLeft = std::fmin(gDriven.headLeft, x);
  gDriven.headRight = std::fmax(gDriven.headRight, x);
  if (++gWatched == 64) {
    // The helmet's crown, a little behind its middle.
    const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), f = CarRow(car->body, 2);
    const float hx = tools::kCarDriverX, hy = tools::kCarDriverNeck + 0.25f, hz = 0.34f;
    gDriven.helmet = ProbeAt(car->position - up * car->halfExtent.y + right * -hx + up * hy + f * -hz);
  }
  // Done once the glove has been at the lever and the head has leant.
  const bool shifted = gDriven.lowestArm < kAtTheLever, leant = gDriven.headRight - gDriven.headLeft > kLeant;
  return gWatched >= 64 && shifted && leant ? kActionExit : 0;
}

TEST(CarPartsRun, TheOpenCarsTopFoldsAndItsDriverShiftsAndLeans) {
  struct Case {
    int down;
    float topHeight;
    bool helmetSeen;
  };
  for (const Case& c : {Case{1, 1.3f + tools::kCarSoftTopStowed, true}, Case{0, tools::kCarSoftTopHeight, false}}) {
    SCOPED_TRACE("roof down " + std::to_string(c.down));
    gDriven = Driven{};
    gWatched = 0;
    testing_support::SampleRace race;
    race.tag = "opencar";
    race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1", "CARDETAIL=2"};
    race.feLines = "CAR[0].BODYSTYLE = 2\nCAR[0].CABRIODOWN = " + std::to_string(c.down) + "\n";
    race.script = &WatchTheDriver;
    ASSERT_EQ(testing_support::RunSampleRace(race), 0);
    ASSERT_GT(gDriven.ticks, 64);
    EXPECT_NEAR(gDriven.topHeight, c.topHeight, 1e-3f);
    const Rgb& h = gDriven.helmet;
    const bool yellow = h.r > 120 && h.g > 100 && h.b < h.g / 2;
    EXPECT_EQ(yellow, c.helmetSeen) << h.r << "," << h.g << "," << h.b;
    EXPECT_LT(gDriven.lowestArm, kAtTheLever);
    EXPECT_GT(gDriven.headRight - gDriven.headLeft, kLeant) << gDriven.headLeft << " to " << gDriven.headRight;
  }
}

// The car's shared banks lie in the sample folder as packed files (LZ,
// Huffman, byte pairs), the common bank's shadow a packed shape in it: the
// race unpacks them all, so the car's pool has its shadow and flare
// textures and the shared pages their shapes.
struct Unpacked {
  bool seen = false, shadow = false, flare = false, shadowPage = false, glassPage = false;
};
Unpacked gUnpacked;

uint64_t LookAtTheBanks(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gRace.countdownOver) return 0;
  TexturePool* pool = CarRender_TexturePool();
  gUnpacked.seen = true;
  gUnpacked.shadow = pool && pool->FindTexture(0, TexPool_Name("SHAD"));
  gUnpacked.flare = pool && pool->FindTexture(0, TexPool_Name("CARG"));
  const TexturePage* shadow = CarPaint_GlobalPage(1);
  const TexturePage* glass = CarPaint_GlobalPage(2);
  gUnpacked.shadowPage = shadow && shadow->texture;
  gUnpacked.glassPage = glass && glass->texture;
  return kActionExit;
}

TEST(PackedSampleFiles, TheRaceUnpacksTheCarsPackedBanksAndShapes) {
  gUnpacked = Unpacked{};
  testing_support::SampleRace race;
  race.tag = "packed";
  race.words = {"LOCKSIM=1"};
  race.before = [](const std::string& dir) {
    for (const char* name : {"carcmn.fsh", "shadow.fsh", "intglass.fsh"}) {
      std::ifstream in(dir + "/cars/" + name, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(PACK_ispacked(bytes.data(), bytes.size())) << name;
    }
    return true;
  };
  race.script = &LookAtTheBanks;
  ASSERT_EQ(testing_support::RunSampleRace(race), 0);
  ASSERT_TRUE(gUnpacked.seen);
  EXPECT_TRUE(gUnpacked.shadow);
  EXPECT_TRUE(gUnpacked.flare);
  EXPECT_TRUE(gUnpacked.shadowPage);
  EXPECT_TRUE(gUnpacked.glassPage);
}

}  // namespace
