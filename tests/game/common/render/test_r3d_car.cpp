// The car object's moving parts, driver, lights, damage, size rule and
// ground shadow, on fake clocks and without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_race.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_services.h"
#include "game/common/sim/car.h"
#include "game/common/world/wtree.h"
#include "game/common/world/wtree_elem.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"
#include "tests/common/error_capture.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

int64_t gMs = 0;
uint32_t gCycles = 0;
int32_t gTicks = 0;
int64_t FakeMs() { return gMs; }
uint32_t FakeCycles() { return gCycles; }
int32_t FakeTicks() { return gTicks; }

class Car3D : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    gGameSetup.localCar = 0;
    gGameSetup.replay = 0;
    gGameSetup.mirror = 0;
    setup_ = std::make_unique<GameSetupCar>();
    for (int32_t& g : setup_->geomConfig) g = -1;
    car_ = std::make_unique<Car_tObj>();
    car_->setup = setup_.get();
    car_->id = 0x100 | 1;  // not the viewed car
    car_->gear = 2;
    car_->body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    GfxOptions_Get().frontendMode = 0;
    GfxOptions_Get().carDetail = 2;
    gMs = 10000;
    gCycles = 5000;
    gTicks = 0;
    R3DCarClock clock;
    clock.milliseconds = FakeMs;
    clock.cycles = FakeCycles;
    clock.cyclesPerSecond = 1e6;  // a cycle a microsecond
    clock.timerTicks = FakeTicks;
    clock.timerRate = 128;
    R3DCar_SetClock(&clock);
    MethodCache_Create();
    ModelCache_Create();
    InstallPaths_Parse("t0 \n");
    testing_support::clear_errors();
    obj_ = std::make_unique<R3DCar>(car_.get(), 24, 14, 2);
    for (int c = 0; c < 8; ++c) obj_->SetVertexAnimLength(c, 20.0f);
  }
  void TearDown() override {
    obj_.reset();
    gRace = RaceState{};
    R3DCar_SetClock(nullptr);
    ModelCache_Destroy();
    MethodCache_Destroy();
    InstallPaths_Free();
    GfxOptions_Reset();
    gGameSetup = saved_;
  }
  float Channel(int c) {
    const R3DCarState::Channel& ch = obj_->State().channels[c];
    return float(ch.frame) + ch.fraction;
  }
  testing_support::TempDir dir_;
  GameSetupBlock saved_;
  std::unique_ptr<GameSetupCar> setup_;
  std::unique_ptr<Car_tObj> car_;
  std::unique_ptr<R3DCar> obj_;
};

TEST_F(Car3D, IndicatorsBlinkEveryHalfSecondAndTakeTheBrakeLamps) {
  struct Case {
    uint8_t flags;
    uint8_t brake;
    int32_t ticks;  // 64 ticks a half second
    bool l4, l5, l6, l7, l10, l11, l2;
  };
  const Case cases[] = {
      {0x08, 0, 0, false, false, true, false, false, false, false},   // A, even phase
      {0x08, 0, 64, true, false, false, false, true, false, false},   // A, odd phase
      {0x08, 0, 128, false, false, true, false, false, false, false},  // A, even again
      {0x10, 0, 64, false, true, false, false, false, true, false},   // B, odd
      {0x08, 200, 0, false, false, true, false, false, true, true},   // A over the brake
      {0x00, 200, 64, false, false, false, false, true, true, true},  // brake only
  };
  for (const Case& c : cases) {
    car_->lightFlags = c.flags;
    car_->brake = c.brake;
    gTicks = c.ticks;
    obj_->UpdateLights();
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " brake " << int(c.brake) << " ticks " << c.ticks);
    EXPECT_EQ(obj_->GetLightSwitch(4), c.l4);
    EXPECT_EQ(obj_->GetLightSwitch(5), c.l5);
    EXPECT_EQ(obj_->GetLightSwitch(6), c.l6);
    EXPECT_EQ(obj_->GetLightSwitch(7), c.l7);
    EXPECT_EQ(obj_->GetLightSwitch(10), c.l10);
    EXPECT_EQ(obj_->GetLightSwitch(11), c.l11);
    EXPECT_EQ(obj_->GetLightSwitch(2), c.l2);
  }
  // The race-progress state 3 turns both indicators on.
  car_->lightFlags = 0;
  car_->brake = 0;
  car_->race.finishState = 3;
  gTicks = 64;
  obj_->UpdateLights();
  EXPECT_TRUE(obj_->GetLightSwitch(4));
  EXPECT_TRUE(obj_->GetLightSwitch(5));
}

TEST_F(Car3D, ZoneDamageAboveThirtyPutsOutItsLamps) {
  car_->lightFlags = 0x01 | 0x10;  // headlights and indicator B
  car_->brake = 200;
  car_->gear = 0;
  gTicks = 0;  // even phase: light 7 on
  car_->damageZones[4] = 30.0f;
  obj_->UpdateLights();
  EXPECT_TRUE(obj_->GetLightSwitch(3));
  EXPECT_TRUE(obj_->GetLightSwitch(7));
  EXPECT_TRUE(obj_->GetLightSwitch(8));
  car_->damageZones[4] = 31.0f;
  obj_->UpdateLights();
  for (int l : {3, 7, 11}) EXPECT_FALSE(obj_->GetLightSwitch(l)) << l;
  for (int l : {0, 1, 2, 8, 12, 13}) EXPECT_TRUE(obj_->GetLightSwitch(l)) << l;
  car_->damageZones[5] = 50.0f;
  car_->damageZones[8] = 50.0f;
  obj_->UpdateLights();
  for (int l : {8, 12, 13}) EXPECT_FALSE(obj_->GetLightSwitch(l)) << l;
  // Visible damage follows the zones and is marked changed once.
  obj_->UpdateDamage(false);
  EXPECT_FLOAT_EQ(obj_->GetVisibleDamage(4), 31.0f);
  EXPECT_TRUE(obj_->IsDamageChanged(4));
  EXPECT_FALSE(obj_->IsDamageChanged(3));
  obj_->UpdateDamage(false);
  EXPECT_FALSE(obj_->IsDamageChanged(4));
  EXPECT_EQ(obj_->GetVisibleDamage(10), 0.0f);  // no zone 10
}

TEST_F(Car3D, TheSpoilerRisesAbove80AndFallsOnlyBelow50) {
  obj_->SetVertexAnimLength(2, 10.0f);
  car_->velocity = Vec3{0, 0, 20.0f};  // between the two: nothing moves
  obj_->UpdateAnimation();
  EXPECT_EQ(Channel(2), 0.0f);
  car_->velocity = Vec3{0, 0, 22.3f};
  obj_->UpdateAnimation();
  gMs += 1000;
  obj_->UpdateAnimation();
  EXPECT_NEAR(Channel(2), 5.0f, 1e-4);  // half way over two seconds
  gMs += 1000;
  car_->velocity = Vec3{0, 0, 15.0f};
  obj_->UpdateAnimation();
  EXPECT_NEAR(Channel(2), 10.0f, 1e-4);
  gMs += 3000;
  obj_->UpdateAnimation();
  EXPECT_NEAR(Channel(2), 10.0f, 1e-4);  // 54 km/h: still up
  car_->velocity = Vec3{0, 0, 13.8f};
  obj_->UpdateAnimation();
  gMs += 500;
  obj_->UpdateAnimation();
  EXPECT_NEAR(Channel(2), 7.5f, 1e-4);
}

TEST_F(Car3D, AGearChangePlaysItsArmSequenceOnTheCycleClock) {
  // Standing in first gear with the wheel centred: hands and arm at 4.5.
  obj_->UpdateAnimation();
  EXPECT_FLOAT_EQ(Channel(5), 4.5f);
  EXPECT_FLOAT_EQ(Channel(4), 4.5f);
  // A shift timer of 8: G[4] = 4 12 14 15 14 12 4 over 8 x 2000 / 32 = 500 ms.
  car_->shiftTimer = 8;
  obj_->UpdateAnimation();
  const KeyframeSequence& q = obj_->Sequence(4);
  ASSERT_FALSE(q.Idle());
  EXPECT_EQ(q.count, 7u);
  EXPECT_EQ(q.duration, 500000u);
  EXPECT_EQ(obj_->State().channels[4].frame, 4);
  EXPECT_EQ(obj_->State().channels[4].next, 12);
  car_->shiftTimer = 0;
  gCycles += 250000;  // half way: position 3 of 6
  obj_->UpdateAnimation();
  EXPECT_EQ(q.frameA, 14u);  // table[round(2.5) = 2]
  EXPECT_EQ(q.frameB, 14u);  // table[round(3.5) = 4]
  EXPECT_EQ(obj_->State().channels[4].frame, 14);
  gCycles += 250000;  // over: idle, the arm back on the wheel
  obj_->UpdateAnimation();
  EXPECT_TRUE(obj_->Sequence(4).Idle());
  EXPECT_FLOAT_EQ(Channel(4), 4.5f);
  // Into reverse: the head plays R_on[2] = 2 6 7, then rests at 7.
  car_->gear = 0;
  obj_->UpdateAnimation();
  EXPECT_FALSE(obj_->Sequence(6).Idle());
  EXPECT_EQ(obj_->State().channels[6].frame, 2);
  gCycles += 250000;
  obj_->UpdateAnimation();
  EXPECT_FLOAT_EQ(Channel(6), 7.0f);
}

TEST_F(Car3D, NoGearChangeIsPlayedWhileTheRaceOrTheReplayIsPaused) {
  struct Case {
    int32_t racePaused, replayPaused;
    bool plays;
  };
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "paused " << c.racePaused << " replay paused " << c.replayPaused);
    obj_->Sequence(4) = KeyframeSequence{};
    gRace.paused = c.racePaused;
    gRace.replayPauseApplied = c.replayPaused;
    car_->shiftTimer = 8;
    obj_->UpdateAnimation();
    EXPECT_EQ(!obj_->Sequence(4).Idle(), c.plays);
    EXPECT_EQ(Channel(4), c.plays ? 4.0f : 4.5f);  // G[4] starts at frame 4; else the hands' 4.5
  }
}

TEST_F(Car3D, TheArmReachesForTheSirenWhenItsRequestChanges) {
  // The request is seen only while the arm is free: a gear change first.
  car_->shiftTimer = 8;
  car_->sirenRequest = 1;
  obj_->UpdateAnimation();
  EXPECT_EQ(obj_->Sequence(4).count, 7u);  // G[4]
  car_->shiftTimer = 0;
  gCycles += 500000;  // the shift is over: S_on[4] = 4 16 19 over 125 ms
  obj_->UpdateAnimation();
  const KeyframeSequence& q = obj_->Sequence(4);
  ASSERT_FALSE(q.Idle());
  EXPECT_EQ(q.count, 3u);
  EXPECT_EQ(q.duration, 125000u);
  EXPECT_EQ(q.table[0], 4u);
  EXPECT_EQ(q.table[2], 19u);
  gCycles += 125000;
  obj_->UpdateAnimation();
  EXPECT_TRUE(obj_->Sequence(4).Idle());
  EXPECT_FLOAT_EQ(Channel(4), 19.0f);  // the hand stays on the switch
  obj_->UpdateAnimation();
  EXPECT_TRUE(obj_->Sequence(4).Idle());  // no change: nothing plays again
  car_->sirenRequest = 0;  // S_off[4] = 19 16 4, then back on the wheel
  obj_->UpdateAnimation();
  ASSERT_FALSE(obj_->Sequence(4).Idle());
  EXPECT_EQ(obj_->Sequence(4).table[0], 19u);
  gCycles += 125000;
  obj_->UpdateAnimation();
  EXPECT_FLOAT_EQ(Channel(4), 4.5f);
}

TEST_F(Car3D, AReplayPlayedBackSteersTheFrontWheelsFromItsOwnAngles) {
  car_->wheels[0].displayedSteer = 21.6f;
  car_->wheels[1].displayedSteer = 10.8f;
  car_->replaySteer[0] = -43.2f;
  car_->replaySteer[1] = -21.6f;
  struct Case {
    int32_t replay;
    float y1, y2;
  };
  const Case cases[] = {{0, 0.1f, 0.05f}, {1, 0.1f, 0.05f}, {2, -0.2f, -0.1f}, {3, -0.2f, -0.1f}};
  for (const Case& c : cases) {
    gGameSetup.replay = c.replay;
    obj_->UpdateAnimation();
    EXPECT_NEAR(obj_->GetFilePosition(1).y, c.y1, 1e-5) << c.replay;
    EXPECT_NEAR(obj_->GetFilePosition(2).y, c.y2, 1e-5) << c.replay;
  }
}

TEST_F(Car3D, WithCarDetailZeroTheDriverSitsStill) {
  GfxOptions_Get().carDetail = 0;
  car_->shiftTimer = 8;
  car_->gear = 0;
  obj_->UpdateAnimation();
  EXPECT_FLOAT_EQ(Channel(4), 4.5f);
  EXPECT_FLOAT_EQ(Channel(5), 4.5f);
  EXPECT_FLOAT_EQ(Channel(6), 5.0f);
  EXPECT_TRUE(obj_->Sequence(4).Idle());
  EXPECT_TRUE(obj_->Sequence(6).Idle());
}

TEST_F(Car3D, WheelsSpinAndSteerThroughTheirFiles) {
  car_->wheels[0].displayedSteer = 21.6f;
  car_->wheels[1].displayedSteer = 21.6f;
  car_->wheels[2].spinPhase = 0.25f;
  obj_->UpdateAnimation();
  EXPECT_NEAR(obj_->GetFilePosition(1).y, 0.1f, 1e-5);
  EXPECT_NEAR(obj_->GetFilePosition(5).z, 0.19565217f, 1e-6);  // 0.2 held to the limit
  EXPECT_FLOAT_EQ(obj_->GetFilePosition(3).x, -0.25f);
  EXPECT_FLOAT_EQ(obj_->GetFilePosition(20).x, 0.0f);  // follows wheel 3 without spin
  gGameSetup.mirror = 1;
  obj_->UpdateAnimation();
  EXPECT_NEAR(obj_->GetFilePosition(1).y, -0.1f, 1e-5);
}

TEST_F(Car3D, TheHoodMovesOverASecondAndIgnoresCommandsWhileMoving) {
  obj_->hoodExtent = 0.2f;
  obj_->OpenHood();
  gMs += 500;
  obj_->CloseHood();  // still moving: ignored
  obj_->UpdateAnimation();
  EXPECT_NEAR(obj_->GetFilePosition(R3DCar::kHood).x, 0.1f, 1e-6);
  gMs += 500;
  obj_->UpdateAnimation();
  EXPECT_NEAR(obj_->GetFilePosition(R3DCar::kHood).x, 0.2f, 1e-6);
  obj_->CloseHood();
  gMs += 1000;
  obj_->UpdateAnimation();
  EXPECT_EQ(obj_->GetFilePosition(R3DCar::kHood).x, 0.0f);
}

TEST_F(Car3D, ASmallProjectionIsNotDrawnAndTheWidthComesFromTheDisplay) {
  struct Case {
    float k;
    int32_t detail;
    int32_t index;
  };
  // 4 LODs left after a bias of 3: index 3 + round(L (L + 1) / 2 - 0.5)
  // with L = 3 (1 - 0.09765625 sqrt K), at most 6 (5 at detail 2).
  const Case cases[] = {{3.0f, 1, -1}, {2.0f, 1, -1}, {3.01f, 1, 6}, {3.01f, 2, 5},
                        {30.0f, 1, 4}, {100.0f, 1, 3}, {1e6f, 1, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(R3DCar::LodIndexForSize(c.k, 7 - 3, 3, false, c.detail), c.index) << c.k << " " << c.detail;
  EXPECT_EQ(R3DCar::LodIndexForSize(std::nanf(""), 4, 3, false, 1), -1);
  // Two 60-pixel spans on a 640-wide display; half that on 1280; a display
  // of unknown width counts as 640 rather than dividing by 0.
  const float screen[12] = {0, 0, 0, 1, 60, 0, 0, 1, 60, 60, 0, 1};
  const float k640 = R3DCar::ProjectedSize(screen, 640);
  EXPECT_NEAR(k640, 120.0f, 6.0f);
  EXPECT_FLOAT_EQ(R3DCar::ProjectedSize(screen, 1280), k640 / 2);
  EXPECT_FLOAT_EQ(R3DCar::ProjectedSize(screen, 0), k640);
}

TEST_F(Car3D, TheShadowGridShrinksWithDistance) {
  struct Case {
    float d2;
    bool replay;
    int32_t n;
  };
  const Case cases[] = {{25, false, 6},  {300, false, 3},  {449, false, 2}, {500, false, 1},
                        {600, false, 1}, {1e9f, false, 1}, {1e9f, true, 6}, {0, false, 6}};
  for (const Case& c : cases) EXPECT_EQ(R3DCar::ShadowGridSize(c.d2, c.replay), c.n) << c.d2;
  // Without a track the grid lies flat at the car's height, spanning the
  // footprint's corners.
  car_->position = Vec3{10, 2, 20};
  car_->halfExtent = Vec3{1, 0.5f, 2};
  float corners[4][4] = {};
  obj_->GetShadowCorners(corners, false);
  EXPECT_FLOAT_EQ(corners[0][0], 9.0f);
  EXPECT_FLOAT_EQ(corners[0][2], 18.0f);
  EXPECT_FLOAT_EQ(corners[2][0], 11.0f);
  EXPECT_FLOAT_EQ(corners[2][2], 22.0f);
  obj_->BuildShadowGrid(3);
  ASSERT_EQ(obj_->ShadowGrid(), 3);
  struct Point {
    int32_t i, j;
    float x, z;
  };
  const Point points[] = {{0, 0, 9, 18}, {3, 0, 11, 18}, {3, 3, 11, 22}, {0, 3, 9, 22}, {1, 2, 9 + 2.0f / 3, 18 + 8.0f / 3}};
  for (const Point& p : points) {
    const Vec3& g = obj_->ShadowPoint(p.i, p.j);
    EXPECT_NEAR(g.x, p.x, 1e-5) << p.i << "," << p.j;
    EXPECT_NEAR(g.z, p.z, 1e-5) << p.i << "," << p.j;
    EXPECT_FLOAT_EQ(g.y, 2.0f) << p.i << "," << p.j;  // the car's level plane
  }
  obj_->BuildShadowGrid(50);  // never past the 7 x 7 points
  EXPECT_EQ(obj_->ShadowGrid(), R3DCar::kShadowMaxGrid);
}

// A flat piece (x -10..0) and a slope rising 0.5 a unit (x 0..10), both
// z -10..10, as the world's tree for one test.
struct OutlineTrack {
  std::unique_ptr<WTree> tree = std::make_unique<WTree>(8192, 15);
  OutlineTrack() {
    Vec4* v = tree->AllocVertices(8);
    const float pts[8][3] = {{-10, 0, -10}, {0, 0, -10}, {0, 0, 10}, {-10, 0, 10},
                             {0, 0, -10},   {10, 5, -10}, {10, 5, 10}, {0, 0, 10}};
    for (int i = 0; i < 8; ++i) v[i] = Vec4{pts[i][0], pts[i][1], pts[i][2], 1};
    tree->InsertAll({new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, 1),
                     new WTreeElem_Quad(&v[4], &v[5], &v[6], &v[7], 0, 0, 0, 0, 1)});
    WorldCollision_SetTree(tree.get());
  }
  ~OutlineTrack() {
    WorldCollision_SetTree(nullptr);
    tree.reset();
  }
};

TEST_F(Car3D, TheBoxOutlineGivesTheGroundQuadsOfTheFacesTurnedUpward) {
  OutlineTrack track;
  car_->halfExtent = Vec3{1, 0.5f, 2};
  const float r = 0.70710678f;
  struct Case {
    const char* what;
    Mat3 body;
    Vec3 position;
    // Where each quad lies: its centre's x and z offsets from the car
    // (the top or bottom face: 0, 0), in any order.
    std::vector<std::pair<float, float>> quads;
  };
  const Case cases[] = {
      {"level", Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, Vec3{-5, 0.5f, 0}, {{1, 0}, {0, 0}, {0, 2}}},
      // Turned round: the faces selected are the car's left, top and back.
      {"turned", Mat3{{-1, 0, 0, 0, 1, 0, 0, 0, -1}}, Vec3{-5, 0.5f, 0}, {{1, 0}, {0, 0}, {0, 2}}},
      // On its roof: the floor now faces up.
      {"upside down", Mat3{{-1, 0, 0, 0, -1, 0, 0, 0, 1}}, Vec3{-5, 0.5f, 0}, {{1, 0}, {0, 0}, {0, 2}}},
      // A quarter-eighth turn: the sides' normals sum to exactly 0 and are left out.
      {"45 degrees", Mat3{{r, 0, -r, 0, 1, 0, r, 0, r}}, Vec3{-5, 0.5f, 0}, {{0, 0}, {2 * r, 2 * r}}},
      {"on the slope", Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, Vec3{5, 4, 0}, {{1, 0}, {0, 0}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    car_->body = c.body;
    car_->position = c.position;
    float out[R3DCar::kBoxOutlinePoints][4];
    for (auto& p : out) p[0] = p[1] = p[2] = p[3] = 1234.0f;
    const int32_t n = obj_->GetBoxOutline(out);
    ASSERT_EQ(n, int32_t(4 * c.quads.size()));
    for (int32_t i = n; i < R3DCar::kBoxOutlinePoints; ++i) EXPECT_EQ(out[i][0], 1234.0f) << i;
    std::vector<bool> found(c.quads.size(), false);
    for (int32_t q = 0; q < n / 4; ++q) {
      float cx = 0, cz = 0;
      for (int k = 0; k < 4; ++k) {
        const float* p = out[4 * q + k];
        // Dropped onto the piece under it: the flat piece at 0, the slope at x / 2.
        EXPECT_NEAR(p[1], p[0] > 0 ? p[0] * 0.5f : 0.0f, 1e-4) << q << "," << k;
        EXPECT_EQ(p[3], 1.0f);
        cx += p[0] * 0.25f;
        cz += p[2] * 0.25f;
      }
      bool matched = false;
      for (size_t e = 0; e < c.quads.size(); ++e)
        if (!found[e] && std::fabs(cx - c.position.x - c.quads[e].first) < 1e-4f &&
            std::fabs(cz - c.position.z - c.quads[e].second) < 1e-4f)
          found[e] = matched = true;
      EXPECT_TRUE(matched) << "quad " << q << " centred at " << cx << ", " << cz;
    }
  }
  // A corner off the track lies level with the car.
  car_->body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  car_->position = Vec3{-9.5f, 0.5f, 0};
  float out[R3DCar::kBoxOutlinePoints][4];
  ASSERT_EQ(obj_->GetBoxOutline(out), 12);
  for (int32_t i = 0; i < 12; ++i) {
    if (out[i][0] < -10.0f) {
      EXPECT_FLOAT_EQ(out[i][1], 0.5f);
    }
  }
  // The frontend: the four bottom corners at y = 0, the car turned a quarter.
  GfxOptions_Get().frontendMode = 1;
  car_->body = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
  car_->position = Vec3{3, 7, 4};
  for (auto& p : out) p[0] = 1234.0f;
  ASSERT_EQ(obj_->GetBoxOutline(out), 4);
  const float want[4][2] = {{1, 5}, {1, 3}, {5, 3}, {5, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(out[i][0], want[i][0]) << i;
    EXPECT_EQ(out[i][1], 0.0f) << i;
    EXPECT_FLOAT_EQ(out[i][2], want[i][1]) << i;
    EXPECT_EQ(out[i][3], 1.0f) << i;
  }
  EXPECT_EQ(out[4][0], 1234.0f);
}

TEST_F(Car3D, HostileSwitchNumbersInTheSettingsAreIgnored) {
  const std::string base = (dir_ / "car").string();
  ASSERT_TRUE(TOOLS_savebytes(base + ".crp", tools::ReferenceCarModelPack()));
  std::ofstream(base + ".tpg") << "[header]\n\n[style1]\ncount = 4\ngeometry1 = 500\ntype1 = 9\n"
                                  "geometry2 = -7\ntexture2 = 100\ntype2 = 9\ngeometry3 = 5\ntype3 = 3\n"
                                  "texture4 = -200\ntype4 = 9\n\n[file3.body]\ncount = 1\ngeometry1 = 9999\n"
                                  "type1 = 0\n\n[file3.strp]\ncount = 1\ngeometry1 = 5\ntype1 = 3\n"
                                  "\n[file4.whel]\ntestdrive = 1\n";
  ASSERT_TRUE(obj_->Load(base.c_str()));
  obj_->SetStyle(0);
  const int32_t* sw = obj_->State().switches;
  EXPECT_EQ(sw[5], 3);
  for (int i = 0; i < R3DCarState::kSwitches; ++i) {
    if (i == 5 || i == 10) continue;
    EXPECT_EQ(sw[i], 0) << i;
  }
  EXPECT_FALSE(obj_->IsPieceVisible(2, 0x79646F62u));  // "body": a switch past the table matches nothing
  EXPECT_TRUE(obj_->IsPieceVisible(2, 0x70727473u));   // "strp": switch 5 holds 3
  EXPECT_FALSE(obj_->IsPieceVisible(3, 0x6C656877u));  // "whel": only on the test drive
  EXPECT_TRUE(obj_->IsPieceVisible(7, 0x6C656877u));   // no section: visible
  // A query leaves the set-up alone.
  const GameSetupBlock before = gGameSetup;
  obj_->IsPieceVisible(3, 0x6C656877u);
  EXPECT_EQ(std::memcmp(before.trackName, gGameSetup.trackName, sizeof before.trackName), 0);
  EXPECT_EQ(before.feGameType, gGameSetup.feGameType);
  // Channel numbers outside 0-7 are ignored.
  obj_->SetVertexAnimPosition(9, 3.0f);
  obj_->SetVertexAnimLength(-1, 3.0f);
  EXPECT_EQ(obj_->GetVertexAnimLength(9), 0.0f);
  EXPECT_FALSE(obj_->IsVertexAnimChanged(8));
}

// The sample car's doors swing on the door files: LOD 1 holds the left
// door's pieces (kind 6) and the right's (kind 7).  LOD 1 is the LOD a
// traffic car takes its box from, a racer's is LOD 5: the doors keep to
// the body's width (LOD 1's sides stand in under them), so both boxes are
// the body's, 1.8 wide.
TEST_F(Car3D, TheSampleCarsDoorsSwingOnTheDoorFilesWithinTheBodysWidth) {
  const std::string base = (dir_ / "car").string();
  ASSERT_TRUE(TOOLS_savebytes(base + ".crp", tools::ReferenceCarModelPack()));
  std::ofstream(base + ".tpg") << "[header]\n";
  for (const bool traffic : {false, true}) {
    SCOPED_TRACE(traffic);
    car_->kind = traffic ? kCarTraffic : 0;
    ASSERT_TRUE(obj_->Load(base.c_str()));
    EXPECT_NEAR(car_->halfExtent.x, 0.9f, 1e-5f);
    EXPECT_NEAR(car_->halfExtent.y, 0.65f, 1e-5f);
    EXPECT_NEAR(car_->halfExtent.z, 2.25f, 1e-5f);
    for (int32_t lod = 0; lod < obj_->LodCount(); ++lod) {
      int32_t kinds[256] = {};
      for (const LODPiece& p : obj_->Lod(lod)->Pieces()) ++kinds[p.animKind];
      EXPECT_EQ(kinds[6], lod == 0 ? 2 : 0) << lod;
      EXPECT_EQ(kinds[7], lod == 0 ? 2 : 0) << lod;
    }
  }
}

// In the menus a car's test-drive pieces follow the game type the menus
// show and the current mission's track (the skid pad for a test drive),
// not the set-up's game type of the last race; the queries come from the
// menus.  Rows: set-up game type, menus' game type, mission track, then
// whether the "testdrive = 1" and "testdrive = 0" pieces show.
TEST_F(Car3D, TheMenusCarsTakeTheShownGameTypeAndTheMissionsTrack) {
  const std::string base = (dir_ / "car").string();
  ASSERT_TRUE(TOOLS_savebytes(base + ".crp", tools::ReferenceCarModelPack()));
  std::ofstream(base + ".tpg") << "[header]\n\n[file4.whel]\ntestdrive = 1\n\n[file4.cone]\ntestdrive = 0\n";
  ASSERT_TRUE(obj_->Load(base.c_str()));
  static int32_t menuType = 0;
  static const char* missionTrack = nullptr;
  const R3DCarFrontendQueries queries{[] { return menuType; }, [] { return missionTrack; }};
  const struct {
    int32_t setupType, menuType;
    const char* mission;
    bool testDrive, other;
  } rows[] = {
      {0, 9, "SkidPad", true, false},   // the mission on the skid pad: its test-drive pieces
      {9, 0, "skidpad", false, true},   // a stale set-up type: the menus show a single race
      {0, 9, "stadium", false, true},   // a mission elsewhere
      {0, 9, nullptr, false, true},     // no current mission: no track
      {0, 4, "skidpad", false, true},   // the mission's track only for game type 9
  };
  GfxOptions_Get().frontendMode = 1;
  R3DCar_SetFrontendQueries(&queries);
  const GameSetupBlock before = gGameSetup;
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.setupType << " " << r.menuType << " " << (r.mission ? r.mission : "-"));
    gGameSetup.feGameType = r.setupType;
    menuType = r.menuType;
    missionTrack = r.mission;
    EXPECT_EQ(obj_->IsPieceVisible(3, 0x6C656877u), r.testDrive);  // "whel"
    EXPECT_EQ(obj_->IsPieceVisible(3, 0x656E6F63u), r.other);      // "cone"
    EXPECT_EQ(std::memcmp(before.trackName, gGameSetup.trackName, sizeof before.trackName), 0);
  }
  R3DCar_SetFrontendQueries(nullptr);
  gGameSetup.feGameType = before.feGameType;
  // Without the queries the set-up's type holds and there is no track.
  gGameSetup.feGameType = 9;
  EXPECT_FALSE(obj_->IsPieceVisible(3, 0x6C656877u));
  EXPECT_TRUE(obj_->IsPieceVisible(3, 0x656E6F63u));
  gGameSetup.feGameType = before.feGameType;
  GfxOptions_Get().frontendMode = 0;
}

// ---- the shadow in a frame ----------------------------------------------------------------

class CarShadowFrame : public RenderContextTest {
 protected:
  void TearDown() override {
    obj_.reset();
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    CarRender_Shutdown();
    InstallPaths_Free();
    RenderContextTest::TearDown();
  }
  // The shadow of a car 12 units ahead and 2 below the eye, drawn into a
  // white view; the 16-bit pixels read back.
  std::vector<uint16_t> Draw(bool shadow) {
    if (view_) ctx_->EndView();
    obj_->shadowFlag = shadow;
    ctx_->BeginView(view_);
    obj_->DrawShadow();
    std::vector<uint16_t> px(640 * 480);
    EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    return px;
  }
  testing_support::TempDir dir_{"carshadow"};
  GameRenderView* view_ = nullptr;
  Car_tObj car_{};
  GameSetupCar setup_{};
  std::unique_ptr<R3DCar> obj_;
};

TEST_F(CarShadowFrame, TheGroundShadowDarkensTheGroundUnderTheCar) {
  BMGL_installdisplay();
  ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
  ASSERT_TRUE(ctx_->Open());
  const std::string folder = dir_.str() + "/";
  ASSERT_TRUE(TOOLS_savebytes(folder + "carcmn.fsh", tools::CarCommonBank()));
  std::string lines;
  for (int i = 0; i < 60; ++i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "D%02d", i);
    lines += std::string(tag) + (i == 24 ? folder : "") + "\n";
  }
  InstallPaths_Parse(lines);
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  CarRender_Init();
  ASSERT_NE(CarRender_TexturePool(), nullptr);
  ctx_->UploadTextures(true);
  view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, 0xFFFFFFFFu, 1, 100);
  car_.setup = &setup_;
  car_.id = 0x100 | 1;
  car_.position = Vec3{0, -2, 12};
  car_.halfExtent = Vec3{2, 0.5f, 4};
  car_.body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  gGameSetup.replay = 0;  // a replay keeps the finest grid
  obj_ = std::make_unique<R3DCar>(&car_, 24, 14, 2);
  const std::vector<uint16_t> none = Draw(false);
  const std::vector<uint16_t> drawn = Draw(true);
  // 148 units squared away: a 5 x 5 grid over the footprint.
  EXPECT_EQ(obj_->ShadowGrid(), 5);
  auto darker = [](const std::vector<uint16_t>& px) {
    int n = 0;
    for (uint16_t p : px) n += p != 0xFFFF;
    return n;
  };
  EXPECT_EQ(darker(none), 0);
  EXPECT_GT(darker(drawn), 200);
  // Below the eye only: the upper half stays clear.
  for (int i = 0; i < 640 * 200; ++i) ASSERT_EQ(drawn[size_t(i)], 0xFFFF) << i;
}

}  // namespace
