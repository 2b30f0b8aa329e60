// The race camera: look-around, near planes, mode selection, the crash
// camera, the main and mirror views, and the chase camera around the
// stadium track of the track generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_services.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/anim.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/wtree.h"
#include "game/common/world/wtree_elem.h"
#include "library/bmgl2/include/camera.h"
#include "kiln/cmn/mem.h"
#include "tests/game/common/hud/hud_fixture.h"
#include "tools/lib/car_testrace.h"

namespace {

using csim::FromRows;
using csim::Row;
using csim::ToWorld;

TEST(RaceCameraLook, AngleEasesThreeDegreesShort) {
  const std::vector<int32_t> want = {0, 22, 39, 51, 60, 67, 72, 76, 79, 81, 83, 84, 85, 86, 87, 87, 87};
  int32_t t = 0;
  std::vector<int32_t> got{t};
  for (size_t i = 1; i < want.size(); ++i) got.push_back(t = RaceCamera_StepLookAngle(t, 90));
  EXPECT_EQ(got, want);
  // The shorter way round: from 10 toward 270 goes down through 0.
  EXPECT_EQ(RaceCamera_StepLookAngle(10, 270), 345);  // a quarter of 100
  // From 350 toward 90 goes up through 360.
  EXPECT_EQ(RaceCamera_StepLookAngle(350, 90), 15);
}

TEST(RaceCameraLook, TargetsFromTheLookFlags) {
  struct Case {
    bool f, r, b, l;
    int32_t target;
  };
  for (const Case& c : {Case{false, false, false, false, 0}, Case{false, true, false, false, 90},
                        Case{false, false, false, true, 270}, Case{false, false, true, false, 180},
                        Case{false, true, true, false, 135}, Case{false, false, true, true, 225},
                        Case{true, true, false, false, 45}, Case{true, false, false, true, 315}})
    EXPECT_EQ(RaceCamera_LookTarget(c.f, c.r, c.b, c.l), c.target) << c.f << c.r << c.b << c.l;
}

TEST(RaceCameraLook, NearPlaneByFieldOfView) {
  EXPECT_FLOAT_EQ(RaceCamera_NearPlane(37.5f), 0.5f);
  EXPECT_FLOAT_EQ(RaceCamera_NearPlane(60.0f), 0.5f);
  EXPECT_FLOAT_EQ(RaceCamera_NearPlane(30.0f), 0.25f);
  EXPECT_FLOAT_EQ(RaceCamera_NearPlane(10.0f), 2.75f);
  EXPECT_FLOAT_EQ(RaceCamera_NearPlane(36.0f), 0.2f);
}

TEST(RaceCameraLook, LookAtBuildsAnUprightFrame) {
  const Mat3 prev = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  const Mat3 m = RaceCamera_LookAt(V3(0, 0, 0), V3(10, 0, 0), prev, 0.0f);
  EXPECT_NEAR(Row(m, 2).x, 1.0f, 1e-6f);
  EXPECT_NEAR(Row(m, 0).z, -1.0f, 1e-6f);  // right of +x is -z
  EXPECT_NEAR(Row(m, 1).y, 1.0f, 1e-6f);
  // Straight down keeps the previous up row (a frame looking down).
  const Mat3 steep = FromRows(V3(1, 0, 0), V3(0, 0, 1), V3(0, -1, 0));
  const Mat3 down = RaceCamera_LookAt(V3(0, 10, 0), V3(0, 0, 0), steep, 0.0f);
  EXPECT_NEAR(Row(down, 0).x, 1.0f, 1e-6f);
  EXPECT_NEAR(Row(down, 2).y, -1.0f, 1e-6f);
  EXPECT_TRUE(std::isfinite(Row(down, 0).x));
  EXPECT_NEAR(Length(Row(down, 0)), 1.0f, 1e-5f);
}

struct CameraRace {
  CameraRace() : race("stadium") {
    race.SetCars(2);
    gGameSetup.cars[0].camera[0] = 3;
    gGameSetup.cars[0].camera[1] = 5;
    gGameSetup.cars[0].camera[2] = 0;
    gGameSetup.cars[0].camera[3] = 10;
    ok = race.Start(false);
    car = race.car(0);
    path = SimPath_Get();
  }
  ~CameraRace() {
    RaceCamera_Free();
    gGameSetup.mirror = 0;
  }
  // The car on node `node`, along the path at `speed`.
  void PutAtNode(int node, float speed) {
    const SimPathNode& n = path->nodes[static_cast<size_t>(node)];
    car->position = n.position + V3(0, 0.7f, 0);
    car->body = FromRows(n.right, n.up, n.forward);
    car->velocity = n.forward * speed;
    car->angularVelocity = V3(0, 0, 0);
    CarSim_UpdateLocator(car);
  }
  tools::CarTestRace race;
  Car_tObj* car = nullptr;
  SimPath* path = nullptr;
  bool ok = false;
};

TEST(RaceCamera, InitThenPreferredCameras) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCameraView* r = RaceCamera_Record(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RaceCamera_Record(1), nullptr);  // one record without split screen
  EXPECT_EQ(RaceCamera_Record(-1), nullptr);
  // Before the start the scene camera (none on this track) gives way to the
  // first preferred camera.
  EXPECT_EQ(r->mode, 3);
  EXPECT_FLOAT_EQ(r->fov, 37.5f);
  EXPECT_FLOAT_EQ(r->nearPlane, 0.5f);
  // 20 and above mean the first preferred camera; the table has 20 rows.
  for (int32_t mode : {20, 25, -1}) {
    RaceCamera_SetMode(0, 7);
    RaceCamera_SetMode(0, mode);
    EXPECT_EQ(r->mode, 3) << mode;
  }
  // A preferred camera outside the table means the first one.
  gGameSetup.cars[0].camera[0] = 40;
  RaceCamera_SetMode(0, 20);
  EXPECT_EQ(r->mode, 2);
  gGameSetup.cars[0].camera[0] = 3;
  // Cycling goes through the preferred cameras 1, 2, 3, 0.
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    RaceCamera_NextCamera(0);
    seen.push_back(r->mode);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 0, 10, 3}));
  // Mode 0 sets the in-car view flag; the flags are the table's one bit up.
  RaceCamera_SetMode(0, 0);
  EXPECT_EQ(r->viewFlags & 0x08, 0x08);
  EXPECT_EQ(r->flags & 0x7e, 0x02 << 1);
  RaceCamera_SetMode(0, 8);
  EXPECT_EQ(r->viewFlags & 0x08, 0);
  EXPECT_EQ(r->flags & 0x7e, 0x3c << 1);
}

TEST(RaceCamera, FixedModeStaysPut) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 16);
  const Vec3 before = RaceCamera_Record(0)->position;
  f.PutAtNode(20, 30.0f);
  for (int i = 0; i < 10; ++i) RaceCamera_Update(nullptr);
  EXPECT_TRUE(RaceCamera_Record(0)->position == before);
}

TEST(RaceCamera, CrashCameraWhileUpsideDown) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 2);
  RaceCameraView* r = RaceCamera_Record(0);
  for (int i = 0; i < 3; ++i) RaceCamera_Update(nullptr);
  EXPECT_EQ(r->crash, 0);
  // Upright 0.5 is not a crash; just below is.
  Mat3 tilted = f.car->body;
  auto tilt = [&](float up) {
    const float s = std::sqrt(1.0f - up * up);
    f.car->body = FromRows(Row(tilted, 0), V3(0, up, 0) + Row(tilted, 0) * s, Row(tilted, 2));
  };
  tilt(0.5f);
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->crash, 0);
  tilt(0.49f);
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->crash, 99);
  // The camera looked along the path: it chose to stay behind (bit 0 clear),
  // and keeps that choice though its own orientation turns round.
  EXPECT_EQ(r->viewFlags & 0x01, 0);
  for (int i : {6, 7, 8}) r->orientation.m[i] = -r->orientation.m[i];
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->viewFlags & 0x01, 0);
  EXPECT_EQ(r->flags & 0x7e, 0x7a);
  // Back up: the chase mode's flags return.
  tilt(0.51f);
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->crash, 0);
  EXPECT_EQ(r->flags & 0x7e, 0x2d << 1);
  // Facing backwards on its first crash frame it looks from ahead.
  tilt(0.2f);
  const SimPathNode& n = f.path->nodes[static_cast<size_t>(f.car->locator.node)];
  for (int c = 0; c < 3; ++c) r->orientation.m[6 + c] = -(&n.forward.x)[c];
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->viewFlags & 0x01, 0x01);
}

TEST(RaceCamera, ChaseViewKeepsItsHorizonWhileTheCarRollsOver) {
  // The car rolls about its forward axis a whole turn, 15 degrees a step,
  // with its lean term at the limit; every chase mode's view keeps its
  // right axis level and its up axis up (the crash camera takes over while
  // the car lies on its side or roof).  The bumper view, which leans with
  // the body, shows that the roll reaches the views.
  CameraRace f;
  ASSERT_TRUE(f.ok);
  for (int32_t mode : {2, 3, 4, 5, 6, 7, 0}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    f.PutAtNode(10, 20.0f);
    const Mat3 level = f.car->body;
    RaceCamera_Init();
    RaceCamera_SetMode(0, mode);
    for (int i = 0; i < 60; ++i) RaceCamera_Update(nullptr);
    float steepest = 0.0f, leastUp = 1.0f;
    for (int step = 1; step <= 24; ++step) {
      const float a = static_cast<float>(step) * 15.0f / 57.29578f;
      const Vec3 right = Row(level, 0) * std::cos(a) + Row(level, 1) * std::sin(a);
      const Vec3 up = Row(level, 1) * std::cos(a) - Row(level, 0) * std::sin(a);
      f.car->body = FromRows(right, up, Row(level, 2));
      f.car->rollTerm = 0.2f;
      for (int i = 0; i < 4; ++i) RaceCamera_Update(nullptr);
      GameRenderView view;
      RaceCamera_UpdateView(&view, GameRenderView::kMain);
      steepest = std::max(steepest, std::fabs(view.matrix.b[1]));
      leastUp = std::min(leastUp, view.matrix.b[4]);
    }
    f.car->body = level;
    f.car->rollTerm = 0.0f;
    if (mode == 0) {
      EXPECT_GT(steepest, 0.99f);
      EXPECT_LT(leastUp, -0.99f);
    } else {
      EXPECT_LT(steepest, 0.02f);
      EXPECT_GT(leastUp, 0.9f);
    }
  }
  RaceCamera_Free();
}

TEST(RaceCamera, MirroredTrackNegatesTheRightRow) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 0);  // bumper: the car's own axes
  RaceCamera_Update(nullptr);
  const Vec3 right = Row(f.car->body, 0);
  struct Case {
    int32_t mirror, kind;
    float sign;  // of the view's right row against the car's
  };
  for (const Case& c : {Case{0, GameRenderView::kMain, 1}, Case{0, GameRenderView::kMirror, 1},
                        Case{1, GameRenderView::kMain, -1}, Case{1, GameRenderView::kMirror, -1}}) {
    gGameSetup.mirror = c.mirror;
    GameRenderView view;
    RaceCamera_UpdateView(&view, c.kind);
    const Vec3 got = V3(view.matrix.b[0], view.matrix.b[1], view.matrix.b[2]);
    // The mirror view turns round (right negated once), then the negation
    // for its own kind undoes it on a normal track.
    EXPECT_NEAR(Dot(got, right), c.sign, 1e-4f) << c.mirror << " " << c.kind;
    EXPECT_FLOAT_EQ(view.nearZ, c.kind == GameRenderView::kMirror ? 0.15f : 0.5f);
  }
}

// Drives the car along the path's nodes in order, the camera stepping
// four times per node; returns the camera positions.
std::vector<Vec3> ChaseLap(CameraRace& f, int32_t mode) {
  f.PutAtNode(0, 30.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, mode);
  std::vector<Vec3> trace;
  const int nodes = static_cast<int>(f.path->nodes.size());
  for (int i = 0; i < nodes; ++i) {
    f.PutAtNode(i, 30.0f);
    for (int k = 0; k < 4; ++k) RaceCamera_Update(nullptr);
    trace.push_back(RaceCamera_Record(0)->position);
  }
  return trace;
}

TEST(RaceCamera, ChaseFollowsBehindAndAboveAroundTheLap) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  ASSERT_GT(f.path->nodes.size(), 20u);
  for (int32_t mode = 2; mode <= 7; ++mode) {
    const std::vector<Vec3> trace = ChaseLap(f, mode);
    for (size_t i = 10; i < trace.size(); ++i) {
      const SimPathNode& n = f.path->nodes[i];
      const Vec3 rel = trace[i] - (n.position + V3(0, 0.7f, 0));
      SCOPED_TRACE(testing::Message() << "mode " << mode << " node " << i);
      EXPECT_LT(Dot(rel, n.forward), -2.0f);   // behind the car
      EXPECT_GT(Dot(rel, n.up), 0.5f);          // above it
      EXPECT_LT(std::fabs(Dot(rel, n.right)), 4.0f);  // within the road's width
    }
    // The same lap again gives the same trace.
    const std::vector<Vec3> again = ChaseLap(f, mode);
    ASSERT_EQ(trace.size(), again.size());
    for (size_t i = 0; i < trace.size(); ++i) EXPECT_TRUE(trace[i] == again[i]) << i;
  }
}

TEST(RaceCamera, ChaseEasesTowardItsOffsetOnTheStraight) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(5, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 2);
  RaceCameraView* r = RaceCamera_Record(0);
  // From 4 behind toward 3.3 behind and 1.15 up: a tenth of the way per step
  // sideways and along, a tenth up while settling.
  const Vec3 start = r->offset;
  RaceCamera_Update(nullptr);
  const Vec3 target = ToWorld(f.car->body, V3(0, 1.15f, -3.3f));
  EXPECT_NEAR(r->offset.x, start.x + (target.x - start.x) * 0.1f, 1e-4f);
  EXPECT_NEAR(r->offset.z, start.z + (target.z - start.z) * 0.1f, 1e-4f);
  EXPECT_NEAR(r->offset.y, start.y + (target.y - start.y) * 0.1f, 1e-4f);
  // Once settled the offset is held at 4.94 or more.
  for (int i = 0; i < 200; ++i) RaceCamera_Update(nullptr);
  EXPECT_EQ(r->settle, 0);
  EXPECT_NEAR(Length(r->offset), 4.94f, 1e-3f);
}

}  // namespace

namespace {

TEST(RaceCamera, GroundRuleLiftsTheViewAboveTheRoad) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 16);
  RaceCameraView* r = RaceCamera_Record(0);
  const float road = TrackLocator::GroundHeightAt(f.car->position);
  for (float below : {2.0f, 0.5f}) {
    r->position = f.car->position + ToWorld(f.car->body, V3(0, 0, -5)) + V3(0, -0.7f - below, 0);
    GameRenderView view;
    RaceCamera_UpdateView(&view, GameRenderView::kMain);
    EXPECT_NEAR(view.matrix.p[1], TrackLocator::GroundHeightAt(r->position) + 1.0f, 1e-3f) << below;
    EXPECT_GT(view.matrix.p[1], road);
  }
  // High above the road it stays where it is.
  r->position.y += 10.0f;
  GameRenderView view;
  RaceCamera_UpdateView(&view, GameRenderView::kMain);
  EXPECT_FLOAT_EQ(view.matrix.p[1], r->position.y);
}

}  // namespace

namespace {

// The orbit camera swings 4.5 units to either side of a car 2 units from
// the stadium's right wall (x = 106 on the straight at x = 100): the view
// stays a unit inside the wall on the car's side.
TEST(RaceCamera, WallRuleKeepsTheOrbitInsideTheWalls) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.car->position = V3(104.0f, 0.7f, 20.0f);
  f.car->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  f.car->velocity = V3(0, 0, 0);
  CarSim_UpdateLocator(f.car);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 10);
  RaceCameraView* r = RaceCamera_Record(0);
  float widest = 0.0f, widestView = 0.0f;
  for (int i = 0; i < 1024; ++i) {
    RaceCamera_Update(nullptr);
    GameRenderView view;
    RaceCamera_UpdateView(&view, GameRenderView::kMain);
    widest = std::max(widest, r->position.x);
    widestView = std::max(widestView, view.matrix.p[0]);
    ASSERT_LE(view.matrix.p[0], 105.0f + 1e-3f) << i;
  }
  EXPECT_GT(widest, 108.0f);       // the orbit itself goes through the wall
  EXPECT_GT(widestView, 104.5f);   // the view comes up against it
}

}  // namespace

namespace {

// ---- The scene camera, shake, trackside glide and zoom ------------------------------------

TEST(RaceCamera, SceneCameraPlaysATrackThenGivesWay) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  const int32_t savedTick = gRace.tick;
  const int32_t savedOver = gRace.raceOver;
  gRace.tick = 0;
  gRace.raceOver = 0;
  CamAnimManager_Destroy();
  CamAnimManager_Create(&gRace.tick, 1.0f / 64.0f);
  CamAnimManager_ResetRotation();
  // One camera track of ten keys 1/28 s apart: 2 up and 5 behind the car,
  // unturned; it ends after about 18 ticks.
  auto rec = std::make_unique<CamAnimManager::TrackRecord>();
  rec->flags = 0;
  for (int k = 0; k < 10; ++k) rec->keys.push_back(AnimKey{{0, 0, 0, 1}, V3(0, 2, -5), V3(1, 1, 1)});
  CamAnimManager_Get()->tracks.push_back(std::move(rec));
  RaceCamera_Init();
  RaceCameraView* r = RaceCamera_Record(0);
  EXPECT_EQ(r->mode, 14);
  const Vec3 want = f.car->position + ToWorld(f.car->body, V3(0, 2, -5));
  EXPECT_NEAR(Length(r->position - want), 0.0f, 1e-3f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Length(Row(r->orientation, i)), 1.0f, 1e-4f);
  // At its end, during the race, the first preferred camera follows.
  gRace.tick = 40;
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->mode, 3);
  // After the race on a track without scene cameras: the orbit camera.
  gRace.tick = 0;
  gRace.raceOver = 1;
  RaceCamera_SetMode(0, 14);
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->mode, 14);
  gRace.tick = 40;
  RaceCamera_Update(nullptr);
  EXPECT_EQ(r->mode, 10);
  CamAnimManager_Destroy();
  gRace.tick = savedTick;
  gRace.raceOver = savedOver;
}

// The rigid camera looks at the car; after the race a shake moves the look
// point, the same from the same seed, never in the chase modes.
TEST(RaceCamera, LookAtShakeAfterTheRaceFollowsTheRendererRandom) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  const int32_t savedOver = gRace.raceOver;
  auto run = [&](int32_t mode, int32_t over, uint32_t seed) {
    f.PutAtNode(10, 20.0f);
    gRace.raceOver = over;
    RaceCamera_Init();
    RaceCamera_SetMode(0, mode);
    RenderRandom_Seed(seed);
    std::vector<Vec3> forwards;
    for (int i = 0; i < 60; ++i) {
      RaceCamera_Update(nullptr);
      GameRenderView view;
      RaceCamera_UpdateView(&view, GameRenderView::kMain);
      forwards.push_back(V3(view.matrix.b[6], view.matrix.b[7], view.matrix.b[8]));
    }
    return forwards;
  };
  const auto calm = run(8, 0, 7);
  const auto shaken = run(8, 1, 7);
  const auto again = run(8, 1, 7);
  float most = 0.0f;
  for (size_t i = 0; i < calm.size(); ++i) {
    EXPECT_TRUE(shaken[i] == again[i]) << i;
    most = std::max(most, Length(shaken[i] - calm[i]));
  }
  EXPECT_GT(most, 1e-4f);
  EXPECT_LT(most, 0.1f);  // at most 0.5 units of shake at 20 units/s, a few units away
  // The chase modes take no shake: other seeds give the same views.
  const auto chase = run(3, 1, 7);
  const auto chaseOther = run(3, 1, 12345);
  for (size_t i = 0; i < chase.size(); ++i) EXPECT_TRUE(chase[i] == chaseOther[i]) << i;
  gRace.raceOver = savedOver;
}

TEST(RaceCamera, TracksideCameraGlidesAheadAndZoomsOnTheCar) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 30.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 11);
  RaceCameraView* r = RaceCamera_Record(0);
  // Placed n + 1 - 1 = 1 node ahead (zoom value 0.9: n = 1), 3 up.
  const SimPathNode& placed = f.path->nodes[11];
  EXPECT_NEAR(Length(r->position - (placed.position + V3(0, 3, 0))), 0.0f, 1e-3f);
  // Each step glides 30 x 0.9 / 64 units toward the next node ahead.
  const Vec3 before = r->position;
  RaceCamera_Update(nullptr);
  EXPECT_NEAR(Length(r->position - before), 30.0f * 0.9f / 64.0f, 1e-3f);
  EXPECT_GT(Dot(r->position - before, placed.forward), 0.0f);
  EXPECT_FLOAT_EQ(r->fov, 37.5f);  // no zoom set: the normal view
  // Following zoom: the field of view keeps the car's size on screen
  // (reference distance 10 at zoom 20: fov = 375 / distance).
  r->zoomFollow = 1;
  r->zoomValue = 20.0f;
  r->zoomReference = 10.0f;
  r->zoomRate = 1.0f;
  f.PutAtNode(8, 30.0f);
  RaceCamera_Update(nullptr);
  const float x = Length(r->position - f.car->position);
  ASSERT_GT(x, 10.0f);
  EXPECT_NEAR(r->fov, 375.0f / x, 1e-3f);
  EXPECT_FLOAT_EQ(r->nearPlane, RaceCamera_NearPlane(r->fov));
  // The car far ahead: the camera jumps ahead of it again.
  f.PutAtNode(40, 30.0f);
  RaceCamera_Update(nullptr);
  EXPECT_LT(Length(r->position - f.car->position), 25.0f);
}

// Every chase mode along a whole lap, as the main view sees it: the view
// stands over the road (a ground face under it, the view above it) and no
// wall lies between it and the car.
TEST(RaceCamera, ChaseViewStaysOverTheRoadInsideTheWallsAroundTheLap) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  WTree* tree = WorldCollision_Tree();
  ASSERT_NE(tree, nullptr);
  const int nodes = static_cast<int>(f.path->nodes.size());
  for (int32_t mode = 2; mode <= 7; ++mode) {
    f.PutAtNode(0, 30.0f);
    RaceCamera_Init();
    RaceCamera_SetMode(0, mode);
    for (int i = 0; i < nodes; ++i) {
      f.PutAtNode(i, 30.0f);
      for (int k = 0; k < 4; ++k) RaceCamera_Update(nullptr);
      GameRenderView view;
      RaceCamera_UpdateView(&view, GameRenderView::kMain);
      const Vec3 p = V3(view.matrix.p[0], view.matrix.p[1], view.matrix.p[2]);
      SCOPED_TRACE(testing::Message() << "mode " << mode << " node " << i);
      const float ground = TrackLocator::GroundHeightAt(p);
      ASSERT_TRUE(std::isfinite(ground));
      EXPECT_GT(p.y, ground + 0.5f);
      const Vec3 seg[2] = {f.car->position, p};
      EXPECT_TRUE(Collision_FindEdgesCrossing(*tree, seg).empty());
    }
  }
}

TEST(RaceCamera, ListenerRecordForTheAudio) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 12.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 0);
  RaceCamera_Update(nullptr);
  RaceCameraListener l;
  ASSERT_TRUE(RaceCamera_Listener(0, &l));
  EXPECT_EQ(l.mode, 0);
  EXPECT_TRUE(l.insideCar);
  EXPECT_TRUE(l.hasVelocity);
  EXPECT_TRUE(l.velocity == f.car->velocity);
  EXPECT_NEAR(Dot(Row(l.orientation, 2), Row(f.car->body, 2)), 1.0f, 1e-4f);
  RaceCamera_SetMode(0, 12);
  ASSERT_TRUE(RaceCamera_Listener(0, &l));
  EXPECT_FALSE(l.hasVelocity);
  EXPECT_FALSE(l.insideCar);
  EXPECT_FALSE(RaceCamera_Listener(1, &l));
}

}  // namespace

namespace {

// The driver's view from the car's own camera point, turned by its camera
// angles (10 degrees about the vertical); without them the table's point.
TEST(RaceCamera, DriversViewTakesTheCarsCameraPointAndAngles) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  f.car->cameraSet = 1;
  f.car->cameraPoint = V3(-0.3f, 0.9f, 0.2f);
  f.car->cameraAngles = V3(0, 10, 0);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 1);
  RaceCameraView* r = RaceCamera_Record(0);
  for (int i = 0; i < 60; ++i) RaceCamera_Update(nullptr);
  const Vec3 want = f.car->position + ToWorld(f.car->body, V3(-0.3f, 0.9f, 0.2f));
  EXPECT_NEAR(Length(r->position - want), 0.0f, 1e-3f);
  EXPECT_NEAR(Dot(Row(r->orientation, 2), Row(f.car->body, 2)), std::cos(10.0f * 3.14159265f / 180.0f),
              1e-4f);
  EXPECT_NEAR(Dot(Row(r->orientation, 1), Row(f.car->body, 1)), 1.0f, 1e-4f);
  f.car->cameraSet = 0;
  RaceCamera_Init();
  RaceCamera_SetMode(0, 1);
  for (int i = 0; i < 60; ++i) RaceCamera_Update(nullptr);
  EXPECT_NEAR(Length(r->position - (f.car->position + ToWorld(f.car->body, V3(0, 0.4f, 0.9f)))),
              0.0f, 1e-3f);
  EXPECT_NEAR(Dot(Row(r->orientation, 2), Row(f.car->body, 2)), 1.0f, 1e-5f);
}

}  // namespace

namespace {

// Solid scenery between the car and the camera brings the view in front of
// it, a unit toward the car; a drive-through object does not.
TEST(RaceCamera, WallRuleComesInFrontOfSolidScenery) {
  struct Case {
    const char* name;
    int32_t drivethru;
    float z;  // of the view
  };
  for (const Case& c : {Case{"solid post", 0, 17.2f + 1.0f}, Case{"drive-through", 1, 15.0f}}) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    WTree* tree = WorldCollision_Tree();
    ASSERT_NE(tree, nullptr);
    tree->InsertAll({new WTreeElem_CylinderObject(ArticleRef{}, V3(103.7f, 0, 17.2f),
                                                  V3(104.3f, 2, 17.8f), c.drivethru, 7, 0.3f)});
    f.car->position = V3(104.0f, 0.7f, 20.0f);
    f.car->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
    f.car->velocity = V3(0, 0, 0);
    CarSim_UpdateLocator(f.car);
    RaceCamera_Init();
    RaceCamera_SetMode(0, 16);  // fixed, avoiding walls
    RaceCamera_Record(0)->position = V3(104.0f, 2.0f, 15.0f);
    GameRenderView view;
    RaceCamera_UpdateView(&view, GameRenderView::kMain);
    EXPECT_NEAR(view.matrix.p[0], 104.0f, 1e-3f) << c.name;
    EXPECT_NEAR(view.matrix.p[2], c.z, 1e-3f) << c.name;
  }
}

}  // namespace

namespace {

// At the lap's end the trackside camera's node wraps to the lap's first
// nodes, and its distance to the car is counted the short way round.
TEST(RaceCamera, TracksideNodeWrapsAtTheLapsEnd) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  const int nodes = static_cast<int>(f.path->nodes.size());
  f.PutAtNode(nodes - 1, 30.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 11);
  RaceCameraView* r = RaceCamera_Record(0);
  EXPECT_EQ(r->trackNode, 0);
  EXPECT_NEAR(Length(r->position - (f.path->nodes[0].position + V3(0, 3, 0))), 0.0f, 1e-3f);
  // The car two nodes on, over the line: the camera glides, no new place.
  f.PutAtNode(1, 30.0f);
  const Vec3 before = r->position;
  RaceCamera_Update(nullptr);
  EXPECT_NEAR(Length(r->position - before), 30.0f * 0.9f / 64.0f, 1e-3f);
  EXPECT_LT(r->trackNode, 3);
}

}  // namespace

namespace {

// A roof 5 up over the straight: the high chase camera (4.9 up) stays a
// unit under it; without the roof it rises above.
TEST(RaceCamera, CeilingKeepsTheChaseCameraUnderARoof) {
  for (bool roofed : {false, true}) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    WTree* tree = WorldCollision_Tree();
    ASSERT_NE(tree, nullptr);
    const float road = TrackLocator::GroundHeightAt(V3(104.0f, 1.0f, 20.0f));
    if (roofed) {
      Vec4* v = tree->AllocVertices(4);
      v[0] = {100, road + 5, 0, 0};
      v[1] = {108, road + 5, 0, 0};
      v[2] = {108, road + 5, 40, 0};
      v[3] = {100, road + 5, 40, 0};
      tree->InsertAll({new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, 0xC000)});
    }
    f.car->position = V3(104.0f, road + 0.7f, 30.0f);
    f.car->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
    f.car->velocity = V3(0, 0, 0);
    CarSim_UpdateLocator(f.car);
    RaceCamera_Init();
    RaceCamera_SetMode(0, 7);
    RaceCameraView* r = RaceCamera_Record(0);
    for (int i = 0; i < 300; ++i) RaceCamera_Update(nullptr);
    if (roofed)
      EXPECT_NEAR(r->position.y, road + 4.0f, 0.05f);
    else
      EXPECT_GT(r->position.y, road + 5.0f);
  }
}

}  // namespace

namespace {

// A paused playback holds the moving cameras where they stand; a single
// step moves them for one update and is then cleared, held camera too.
TEST(RaceCamera, PausedPlaybackMovesOnlyOnASingleStep) {
  for (int32_t mode : {1, 3, 6, 10, 11}) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    f.PutAtNode(10, 30.0f);
    RaceCamera_Init();
    RaceCamera_SetMode(0, mode);
    RaceCameraView* r = RaceCamera_Record(0);
    for (int i = 0; i < 3; ++i) RaceCamera_Update(nullptr);
    gGameSetup.replay = 2;
    Replay_Command(3);  // pause
    ASSERT_TRUE(Replay_PauseToggle());
    f.PutAtNode(12, 30.0f);
    Vec3 before = r->position;
    RaceCamera_Update(nullptr);
    EXPECT_TRUE(r->position == before) << "mode " << mode;
    Replay_SetSingleStep(true);
    RaceCamera_Update(nullptr);
    EXPECT_FALSE(r->position == before) << "mode " << mode;
    EXPECT_FALSE(Replay_SingleStep()) << "mode " << mode;
    before = r->position;
    f.PutAtNode(13, 30.0f);
    RaceCamera_Update(nullptr);
    EXPECT_TRUE(r->position == before) << "mode " << mode;
    // A held camera does not move, but the step still ends with the update.
    r->flags |= kCamHeld;
    Replay_SetSingleStep(true);
    RaceCamera_Update(nullptr);
    EXPECT_FALSE(Replay_SingleStep()) << "mode " << mode;
    Replay_Command(3);  // resume
    gGameSetup.replay = 0;
  }
}

}  // namespace

namespace {

// The trackside camera's glide over a path with a fork: a spur runs into a
// loop whose two ends meet it at one junction.  One node on in the glide's
// direction is the last branch leaving the junction that way.
TEST(RaceCamera, TracksideGlideTakesTheLastBranchAtAFork) {
  auto node = [](float x, float z) {
    SimPathNode n;
    n.position = V3(x, 0, z);
    n.up = V3(0, 1, 0);
    n.forward = V3(0, 0, 1);
    n.right = V3(1, 0, 0);
    return n;
  };
  std::vector<SimPathNode> nodes;
  auto line = [&](float x, float z, float dx, float dz, int count) {
    for (int i = 0; i < count; ++i) nodes.push_back(node(x + dx * 6 * i, z + dz * 6 * i));
  };
  line(0, 0, 1, 0, 10);      // spur: nodes 0..9 up to (54, 0)
  line(60, 0, 1, 0, 20);     // loop: from (60, 0) ...
  line(180, 0, 0, 1, 10);
  line(180, 60, -1, 0, 20);
  line(60, 54, 0, -1, 9);    // ... back down to (60, 6), the last node
  SimPath fork;
  ASSERT_TRUE(fork.Build(nodes, {10, 20, 39}));
  const int last = static_cast<int>(nodes.size()) - 1;
  struct Case {
    int from;       // the camera's and the car's node
    int direction;  // +1 along the node order, -1 against it
    int to;         // the node the glide heads for
  };
  // Backward out of the loop's first node: the loop's end, not the spur's.
  // Forward off the spur and round the loop's end: into the loop.
  const Case cases[] = {{10, -1, last}, {9, 1, 10}, {last, 1, 10}};
  for (const Case& c : cases) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    SimPath* path = SimPath_Get();
    const SimPath saved = *path;
    *path = fork;
    const SimPathNode& at = fork.nodes[static_cast<size_t>(c.from)];
    const float g = static_cast<float>(c.direction);
    f.car->position = at.position + V3(0, 0.7f, 0);
    f.car->body = FromRows(at.right * g, at.up, at.forward * g);
    f.car->velocity = at.forward * (30.0f * g);
    f.car->locator.node = static_cast<int16_t>(c.from);
    RaceCamera_Init();
    RaceCamera_SetMode(0, 11);
    RaceCameraView* r = RaceCamera_Record(0);
    r->position = at.position + V3(0, 3, 0);
    r->trackNode = c.from;
    RaceCamera_Update(nullptr);
    const Vec3 moved = r->position - (at.position + V3(0, 3, 0));
    const Vec3 want = fork.nodes[static_cast<size_t>(c.to)].position - at.position;
    EXPECT_EQ(r->direction, c.direction) << c.from;
    EXPECT_NEAR(Length(moved), 30.0f * 0.9f / 64.0f, 1e-3f) << c.from;
    EXPECT_GT(Dot(moved, want) / (Length(moved) * Length(want)), 0.999f) << c.from;
    *path = saved;
  }
}

}  // namespace

namespace {

// The bumper and the roof camera lean with the car body: the view rolls by
// twice its roll and pitches by its pitch; the driver's view does not.
TEST(RaceCamera, ViewRollsAndPitchesWithTheBody) {
  struct Case {
    int32_t mode;
    float roll, pitch;
    bool leans;
  };
  const Case cases[] = {{0, 0.1f, 0.0f, true},   {0, 0.0f, 0.1f, true}, {0, -0.05f, 0.08f, true},
                        {15, 0.05f, -0.1f, true}, {1, 0.1f, 0.1f, false}};
  for (const Case& c : cases) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    f.PutAtNode(10, 0.0f);
    RaceCamera_Init();
    RaceCamera_SetMode(0, c.mode);
    RaceCamera_Update(nullptr);
    const Mat3 ref = RaceCamera_Record(0)->orientation;
    f.car->rollTerm = c.roll;
    f.car->pitchTerm = c.pitch;
    GameRenderView view;
    RaceCamera_UpdateView(&view, GameRenderView::kMain);
    const float* b = view.matrix.b;
    const Vec3 right = V3(b[0], b[1], b[2]), forward = V3(b[6], b[7], b[8]);
    const float a = c.leans ? 2.0f * c.roll : 0.0f, p = c.leans ? c.pitch : 0.0f;
    EXPECT_NEAR(Dot(right, Row(ref, 0)), std::cos(a), 1e-4f) << c.mode << " " << c.roll;
    EXPECT_NEAR(Dot(right, Row(ref, 1)), std::sin(a), 1e-4f) << c.mode << " " << c.roll;
    EXPECT_NEAR(Dot(forward, Row(ref, 2)), std::cos(p), 1e-4f) << c.mode << " " << c.pitch;
    EXPECT_NEAR(Dot(forward, Row(ref, 1)), std::sin(p) * std::cos(a), 1e-4f) << c.mode << " " << c.pitch;
    // The record keeps its own orientation: a second view leans no further.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(RaceCamera_Record(0)->orientation.m[i], ref.m[i]) << c.mode;
  }
}

}  // namespace

namespace {

// A car far above the road (its ground 10 up): the road under the camera is
// out of reach and does not lift the view, except on the track named
// "castle", where every face counts.
TEST(RaceCamera, GroundRuleReachesEveryFaceOnlyOnCastle) {
  struct Case {
    const char* track;
    bool lifted;
  };
  for (const Case& c : {Case{"stadium", false}, Case{"castle", true}, Case{"castles", false}}) {
    CameraRace f;
    ASSERT_TRUE(f.ok);
    f.PutAtNode(10, 0.0f);
    char saved[sizeof gGameSetup.trackName];
    std::memcpy(saved, gGameSetup.trackName, sizeof saved);
    std::snprintf(gGameSetup.trackName, sizeof gGameSetup.trackName, "%s", c.track);
    RaceCamera_Init();
    std::memcpy(gGameSetup.trackName, saved, sizeof saved);
    RaceCamera_SetMode(0, 16);
    RaceCameraView* r = RaceCamera_Record(0);
    r->position = f.car->position + ToWorld(f.car->body, V3(0, 0, -5)) + V3(0, -2.7f, 0);
    const float ground = TrackLocator::GroundHeightAt(r->position);
    f.car->groundHeight = ground + 10.0f;
    GameRenderView view;
    RaceCamera_UpdateView(&view, GameRenderView::kMain);
    EXPECT_FLOAT_EQ(view.matrix.p[1], c.lifted ? ground + 1.0f : r->position.y) << c.track;
  }
}

}  // namespace

namespace {

// A car put back on the track takes the player's camera along: behind it by
// the mode's offset, turned as the car; another car's reset leaves it.
TEST(RaceCamera, ACarPutBackOnTheTrackTakesItsCameraAlong) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  RaceCamera_SetMode(0, 3);
  RaceCameraView* r = RaceCamera_Record(0);
  const Vec3 away = V3(-500, 40, -500);
  r->position = away;
  f.car->position.x += 3.0f;  // off the path centre
  Car_ResetToTrack(f.car, 2);
  const Vec3 behind = ToWorld(f.car->body, V3(0.0f, 1.35f, -4.5f));
  EXPECT_LT(Length(r->position - (f.car->position + behind)), 0.01f);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r->orientation.m[i], f.car->body.m[i]) << i;
  r->position = away;
  Car_ResetToTrack(f.race.car(1), 2);
  EXPECT_TRUE(r->position == away);
}

// The view's field of view: 1.2 times wider with WIDESCREEN, except the
// driver's view; the mirror view and the driver's view come 0.35 nearer.
TEST(RaceCamera, WideScreenWidensTheFieldOfViewButTheDriversView) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  RaceCamera_Init();
  struct Case {
    int32_t widescreen, mode, kind;
    float fov, nearZ;
  } cases[] = {{0, 3, GameRenderView::kMain, 37.5f, 0.5f},  {1, 3, GameRenderView::kMain, 45.0f, 0.5f},
               {1, 3, GameRenderView::kMirror, 45.0f, 0.15f}, {1, 1, GameRenderView::kMain, 37.5f, 0.15f},
               {0, 1, GameRenderView::kMain, 37.5f, 0.15f},  {1, 0, GameRenderView::kMain, 45.0f, 0.5f}};
  for (const Case& c : cases) {
    gGameSetup.widescreen = c.widescreen;
    RaceCamera_SetMode(0, c.mode);
    RaceCamera_Update(nullptr);
    GameRenderView view;
    RaceCamera_UpdateView(&view, c.kind);
    EXPECT_FLOAT_EQ(view.fov, c.fov) << c.widescreen << " mode " << c.mode << " kind " << c.kind;
    EXPECT_FLOAT_EQ(view.nearZ, c.nearZ) << c.widescreen << " mode " << c.mode << " kind " << c.kind;
  }
  gGameSetup.widescreen = 0;
}

}  // namespace

namespace {

// While a HUD panel is open in the race the camera turns round the car:
// the offset kept at the spin's start, turned by the spin speed (1024 a
// whole turn) each update about the vertical; the in-car views stay; with
// the panel gone the mode's own step takes over again.
TEST(RaceCamera, TheSpinCameraTurnsRoundTheCarWhileAPanelIsOpen) {
  CameraRace f;
  ASSERT_TRUE(f.ok);
  f.PutAtNode(10, 0.0f);
  MEM_initramsize(32u << 20);
  HudFolder hud;
  hud.Make();
  HudManager_Create();
  RaceCamera_Init();
  RaceCamera_SetMode(0, 3);
  for (int i = 0; i < 60; ++i) RaceCamera_Update(nullptr);
  RaceCameraView* r = RaceCamera_Record(0);
  HudManager_ShowQuitPanel();
  ASSERT_TRUE(HudManager_IsPanelOpen());
  RaceCamera_KeepOffset();
  const Vec3 start = r->position - f.car->position;
  RaceCamera_RotateCounterClockwise();
  for (int i = 0; i < 64; ++i) RaceCamera_Update(nullptr);  // 192 of 1024: 67.5 degrees
  const float a = 192.0f / 1024.0f * 6.2831853f;
  const Vec3 want = V3(start.x * std::cos(a) + start.z * std::sin(a), start.y, start.z * std::cos(a) - start.x * std::sin(a));
  EXPECT_LT(Length(r->position - f.car->position - want), 1e-3f);
  RaceCamera_RotateClockwise();
  for (int i = 0; i < 64; ++i) RaceCamera_Update(nullptr);  // back to the start
  EXPECT_LT(Length(r->position - f.car->position - start), 1e-3f);
  RaceCamera_StopRotation();
  const Vec3 held = r->position;
  RaceCamera_Update(nullptr);
  EXPECT_TRUE(r->position == held);
  // The bumper view does not spin.
  RaceCamera_SetMode(0, 0);
  RaceCamera_RotateCounterClockwise();
  const Vec3 bumper = r->position;
  for (int i = 0; i < 8; ++i) RaceCamera_Update(nullptr);
  EXPECT_TRUE(r->position == bumper);
  // The panel closed: the chase step moves the camera again.
  RaceCamera_SetMode(0, 3);
  HudManager_Destroy();
  const Vec3 spun = r->position;
  RaceCamera_Update(nullptr);
  EXPECT_FALSE(r->position == spun);
  hud.Free();
  MEM_shutdown();
}

}  // namespace
